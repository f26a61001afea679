/*
 * Supplies pack cube pictures and draws them bobbing above a shadow. drawPackCube asks lookUp
 * during painting; an unknown id is first read from its cache file, and if that gives no picture
 * it joins a queue and the placeholder is drawn. Finished downloads are decoded, written to disk,
 * put into the images map and announced through onLoaded, so that a later paint finds them. File
 * bytes and downloaded bytes both pass the declared-size check before any decoding. The map, queue
 * and running count have no lock and rely on a single calling thread.
 */
#include "online/CubeImageCache.h"

#include "online/PictureDecode.h"
#include "online/WebService.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/UserFileIO.h"

#include <cstring>
#include <limits>

namespace torvelin::packs
{

namespace
{
    constexpr int pictureTimeoutMs = 8000;
    constexpr juce::int64 pictureByteLimit = 3145728;
    constexpr int largestSide = 2048;

    juce::uint32 fnv1a (const juce::String& text)
    {
        juce::uint32 hash = 2166136261u;
        for (auto p = text.toRawUTF8(); *p != 0; ++p)
        {
            // The cast keeps bytes above 127 from being sign-extended into the upper bits of the
            // hash.
            hash ^= (juce::uint8) *p;
            hash *= 16777619u;
        }
        return hash;
    }

    int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }
    // The first byte is widened before the shift, so a value with its top bit set stays positive
    // instead of overflowing an int.
    juce::int64 bigEndian32 (const juce::uint8* p) { return ((juce::int64) p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

    juce::Rectangle<int> jpegFrameSize (const juce::uint8* d, size_t size)
    {
        size_t i = 2;
        // Each turn needs four readable bytes: the marker pair and the two-byte segment length.
        // Scanning starts at 2, behind the two start bytes the caller has already checked.
        while (i + 4 <= size)
        {
            if (d[i] != 0xff)
                return {};
            const int marker = d[i + 1];
            if (marker == 0xff)
            {
                ++i; // fill byte
                continue;
            }
            if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            {
                i += 2; // markers without a segment
                continue;
            }
            if (marker == 0xd9 || marker == 0xda)
                return {}; // end of image or scan data before any frame header
            const size_t length = (size_t) bigEndian16 (d + i + 2);
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame)
            {
                // The frame segment holds marker (2 bytes), length (2), precision (1), height (2)
                // and width (2), so nine bytes must be present. The length counts itself but not
                // the marker, hence at least 7. Height comes before width, so the two reads are
                // swapped for the rectangle.
                if (i + 9 > size || length < 7)
                    return {};
                return { 0, 0, bigEndian16 (d + i + 7), bigEndian16 (d + i + 5) };
            }
            if (length < 2)
                return {};
            // The length leaves out the two marker bytes: a segment at 2 with length 16 is
            // followed by the next marker at 20.
            i += 2 + length;
        }
        return {};
    }
}

juce::Rectangle<int> declaredPictureSize (const void* data, size_t size)
{
    const auto* d = static_cast<const juce::uint8*> (data);
    if (d == nullptr)
        return {};

    static const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (size >= 24 && std::memcmp (d, png, 8) == 0 && std::memcmp (d + 12, "IHDR", 4) == 0)
    {
        const auto w = bigEndian32 (d + 16), h = bigEndian32 (d + 20);
        // Values that do not fit an int are reported as the largest int, not as an empty size, and
        // decodeCubePicture then refuses them by its upper limit.
        if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
            return { 0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max() };
        return { 0, 0, (int) w, (int) h };
    }
    // GIF stores its sizes low byte first: the bytes 40 01 (hexadecimal) mean 320.
    if (size >= 10 && (std::memcmp (d, "GIF87a", 6) == 0 || std::memcmp (d, "GIF89a", 6) == 0))
        return { 0, 0, d[6] | (d[7] << 8), d[8] | (d[9] << 8) };
    if (size >= 4 && d[0] == 0xff && d[1] == 0xd8)
        return jpegFrameSize (d, size);
    return {};
}

juce::Image decodeCubePicture (const void* data, size_t size)
{
    const auto declared = declaredPictureSize (data, size);
    // Unrecognised data arrives here as an empty rectangle, so this one test refuses both unknown
    // formats and sizes beyond the limit. A side of exactly 2048 still passes.
    if (declared.getWidth() <= 0 || declared.getHeight() <= 0 || declared.getWidth() > largestSide
        || declared.getHeight() > largestSide)
        return {};
    return decodePictureSafely (data, size);
}

juce::File cubeCacheFile (const juce::String& packId)
{
    const auto folder = dataFolder().getChildFile ("cache").getChildFile ("cubes");
    const auto legal = juce::File::createLegalFileName (packId);
    if (legal == packId)
        return childPath (folder, packId + ".png");
    return childPath (folder, legal.substring (0, 119) + "-" + juce::String::toHexString ((juce::int64) fnv1a (packId)).paddedLeft ('0', 8)
                                  + ".png");
}

CubeImageCache& cubeImageCache()
{
    static CubeImageCache cache;
    return cache;
}

juce::Image CubeImageCache::lookUp (const juce::String& packId)
{
    // A stored null image also counts as found, so a failed download is not asked for again at
    // every paint.
    if (auto found = images.find (packId); found != images.end())
        return found->second;

    // Marked first: an id is looked up (and asked for) once per process.
    auto& entry = images[packId];
    const auto file = cubeCacheFile (packId);
    if (file.existsAsFile())
    {
        juce::MemoryBlock bytes;
        // An oversized, unreadable or undecodable file leaves the entry null and falls through to
        // the download, whose result replaces the file.
        if (file.getSize() <= pictureByteLimit && file.loadFileAsData (bytes))
            entry = decodeCubePicture (bytes.getData(), bytes.getSize());
        if (entry.isValid())
            return entry;
    }
    queue.push_back ({ packId, file });
    startDownloads();
    return {};
}

void CubeImageCache::startDownloads()
{
    while (running < maxDownloads && ! queue.empty())
    {
        auto wanted = std::move (queue.front());
        queue.pop_front();
        ++running;
        const auto path = "/packs/cubes/" + juce::URL::addEscapeChars (wanted.id, false) + ".png";
        struct Got
        {
            juce::MemoryBlock bytes;
        };
        web::launch<Got> ([path] { return Got { web::getBytesFromService (path, pictureTimeoutMs, pictureByteLimit).bytes }; },
                          [this, wanted, started = generation] (Got got) {
                              // A reset has already set running to zero. Counting an older answer
                              // down would make it -1 and let five downloads run at once, so this
                              // test must come before the decrement.
                              if (started != generation)
                                  return;
                              --running;
                              // Undecodable bytes make downloaded return early, but the slot is
                              // already free and the next queued id still starts.
                              downloaded (wanted.id, wanted.file, got.bytes);
                              startDownloads();
                          },
                          Got());
    }
}

void CubeImageCache::downloaded (const juce::String& id, const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Decoding comes first so that only bytes that gave a picture reach the disk. They are written
    // as received, so a ".png" cache file may hold a GIF or JPEG; reading goes by content, not by
    // extension.
    auto picture = decodeCubePicture (bytes.getData(), bytes.getSize());
    if (! picture.isValid())
        return;
    // A cache that cannot be written still shows the picture in this process.
    if (file != juce::File() && file.getParentDirectory().createDirectory())
        file.replaceWithData (bytes.getData(), bytes.getSize());
    // Stored before onLoaded runs, because the repaint it triggers looks the picture up here.
    images[id] = picture;
    if (onLoaded)
        onLoaded();
}

void resetCubeImagesForTesting()
{
    auto& cache = cubeImageCache();
    cache.images.clear();
    cache.queue.clear();
    cache.running = 0;
    cache.onLoaded = nullptr;
    ++cache.generation;
}

void drawPackCube (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& packId, juce::Colour colour,
                   float time, float phase)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Swings between 0 (at rest) and 2 (highest). For an area 118 high the cube rises by up to
    // 0.05 * 118 = 5.9 pixels, which takes it above the area's top edge.
    const float e = 1.0f + std::sin ((time + phase) * juce::MathConstants<float>::twoPi / 3.6f);

    // The shadow stays where the cube rests and narrows as it rises.
    const float v = (0.46f - 0.02f * e) * w;
    if (v > 0.0f && h > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x8c000000u), x + w / 2.0f, y + 0.94f * h, juce::Colour (0x00000000u),
                                                 x + w / 2.0f + v / 2.0f, y + 0.94f * h, true));
        g.fillEllipse (x + w / 2.0f - v / 2.0f, y + 0.9f * h, v, 0.08f * h);
    }
    const float top = y - 0.025f * h * e;

    const auto picture = cubeImageCache().lookUp (packId);
    if (picture.isValid())
    {
        // At most nine tenths of the height, which leaves the strip below for the shadow.
        const float s = juce::jmin (0.9f * h, w);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const juce::Rectangle<float> square (x + (w - s) / 2.0f, top, s, s);
        g.drawImageTransformed (picture, juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                             .getTransformToFit (picture.getBounds().toFloat(), square));
        return;
    }

    const float side = 0.55f * w;
    const float px = x + (w - side) / 2.0f, py = top + (h - side) / 2.0f;
    g.setColour (juce::Colour (0xff0c0c0eu));
    g.fillRoundedRectangle (px, py, side, side, 0.08f * side);
    const float pitch = (side - 8.0f) / 3.0f;
    // Moves a channel towards white by shrinking its distance from 255: 0 becomes 27, and 255
    // stays 255.
    auto tint = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) / 1.12f); };
    const juce::Colour edge (tint (colour.getRed()), tint (colour.getGreen()), tint (colour.getBlue()), colour.getAlpha());
    for (int i = 0; i < 9; ++i)
    {
        // Even indices are the corners and the centre of the 3 x 3 face; the four tiles between
        // them get the lighter tint.
        g.setColour (i % 2 == 0 ? colour : edge);
        g.fillRoundedRectangle (px + 4.0f + (float) (i % 3) * pitch + 1.5f, py + 4.0f + (float) (i / 3) * pitch + 1.5f, pitch - 3.0f,
                                pitch - 3.0f, 3.0f);
    }
}

} // namespace torvelin::packs
