// The cube pictures: one look-up and one request per id and process, the cache files and their
// names, refused picture bombs, at most four downloads at once, and the drawn cube and placeholder.
#include "support/ImageProbe.h"
#include "support/OnlineRig.h"

#include "online/CubeImageCache.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace torvelin;
using test::LoopbackServer;

// Encodes a square of one colour. The same colour and size must give the same bytes each time,
// because a stored cache file is compared with a second call's result.
juce::MemoryBlock pngOf (juce::Colour colour, int size = 32)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A PNG signature and an IHDR chunk declaring width x height, and nothing after it.
juce::MemoryBlock pngHeader (juce::uint32 width, juce::uint32 height)
{
    // The result is 33 bytes: 8 of signature, 4 of length, 4 of type, 8 of width and height, and 9
    // more. Tests that pass a length by hand count on this.
    juce::MemoryOutputStream out;
    const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    out.write (signature, 8);
    // The IHDR data length: 4 bytes of width, 4 of height and 5 of format fields. The type and the
    // checksum are not counted.
    out.writeIntBigEndian (13);
    out.write ("IHDR", 4);
    out.writeIntBigEndian ((int) width);
    out.writeIntBigEndian ((int) height);
    // Five format fields (8 bits per channel, RGBA, then three zeros), followed by four zero bytes
    // in the place of the chunk's checksum.
    const juce::uint8 rest[] = { 8, 6, 0, 0, 0, 0, 0, 0, 0 };
    out.write (rest, sizeof (rest));
    return out.getMemoryBlock();
}

// Each body is labelled image/png, even the HTML one, so a refusal has to come from the status or
// the bytes and not from the content type.
LoopbackServer::Route picture (const juce::MemoryBlock& bytes, int status = 200, int delayMs = 0)
{
    LoopbackServer::Route r;
    r.status = status;
    r.binaryBody = bytes;
    r.contentType = "image/png";
    r.delayMs = delayMs;
    return r;
}

// Painting is what starts a look-up, so the tests call this for its effect on the cache and throw
// the image away.
void drawCube (const juce::String& id)
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    packs::drawPackCube (g, { 0, 0, 100, 100 }, id, juce::Colours::red, 0.0f, 0.0f);
}

TEST (CubePictures, OneIdDrawnTwiceAsksOnceAndTheHookRepaintsTheLastSetter)
{
    test::ScopedService service;
    // The 150 ms delay keeps the answer outstanding while both draws and the placeholder check
    // run.
    service.server.route ("/packs/cubes/p1.png", picture (pngOf (juce::Colours::blue), 200, 150));
    auto& cache = packs::cubeImageCache();
    int first = 0, second = 0;
    cache.onLoaded = [&] { ++first; };
    // Assigning the hook again replaces the first callback, so only the second counter may move.
    cache.onLoaded = [&] { ++second; };
    drawCube ("p1");
    drawCube ("p1");
    // An entry with an invalid image means the id was looked up but has no picture yet. The at()
    // call would throw if the draw had left no entry.
    EXPECT_FALSE (cache.images.at ("p1").isValid()) << "the placeholder meanwhile";
    ASSERT_TRUE (service.waitFor ([&] { return second == 1; }));
    EXPECT_EQ (first, 0);
    EXPECT_TRUE (cache.images.at ("p1").isValid());
    EXPECT_EQ (service.server.requestCount(), 1);
    EXPECT_TRUE (packs::cubeCacheFile ("p1").existsAsFile());
    EXPECT_TRUE (packs::cubeCacheFile ("p1").isAChildOf (dataFolder().getChildFile ("cache").getChildFile ("cubes")));
}

TEST (CubePictures, BadAnswersLeaveThePlaceholderAndWriteNothing)
{
    // 17 is the text's length without its terminating zero: 6 + 4 + 7.
    auto html = juce::MemoryBlock ("<html>nope</html>", 17);
    auto cut = pngOf (juce::Colours::blue, 64);
    cut.setSize (cut.getSize() / 2);
    struct Case { const char* name; LoopbackServer::Route route; };
    // The 404 carries a good picture, so only its status can refuse it. 2049 is one more than the
    // 2048 side that DeclaredSizesAreReadBeforeDecoding accepts, and the height of 16 keeps the
    // area small, so the side itself is what counts.
    const Case cases[] = { { "html", picture (html) }, { "cut", picture (cut) }, { "404", picture (pngOf (juce::Colours::blue), 404) },
                           { "bomb", picture (pngHeader (30000, 30000)) }, { "wide", picture (pngHeader (2049, 16)) } };
    for (const auto& c : cases)
    {
        // A new service for each case starts the request count at zero, and the checks need p1 to
        // be unknown to the cache again.
        test::ScopedService service;
        service.server.route ("/packs/cubes/p1.png", c.route);
        int loaded = 0;
        packs::cubeImageCache().onLoaded = [&] { ++loaded; };
        drawCube ("p1");
        service.waitUntilIdle();
        EXPECT_EQ (service.server.requestCount(), 1) << c.name;
        EXPECT_FALSE (packs::cubeImageCache().images.at ("p1").isValid()) << c.name;
        EXPECT_EQ (loaded, 0) << c.name;
        // Looks at the whole cache folder and not just the file: a refused answer must not even
        // create the directories.
        EXPECT_FALSE (dataFolder().getChildFile ("cache").exists()) << c.name;
        // The invalid entry from the first draw stays in the map and has to stop a second request.
        drawCube ("p1");
        service.waitUntilIdle();
        EXPECT_EQ (service.server.requestCount(), 1) << c.name << ": not asked again in the process";

        // The next process asks again.
        packs::resetCubeImagesForTesting();
        drawCube ("p1");
        service.waitUntilIdle();
        // The reset forgets the failed look-up and no file was stored, so the same draw must reach
        // the server once more.
        EXPECT_EQ (service.server.requestCount(), 2) << c.name;
    }
}

TEST (CubePictures, CacheFilesAreUsedCheckedAndReplaced)
{
    test::ScopedService service;
    // The server offers green while the file on disk is blue, so a pixel's colour tells which
    // source was used.
    service.server.route ("/packs/cubes/old.png", picture (pngOf (juce::Colours::green)));
    service.server.route ("/packs/cubes/broken.png", picture (pngOf (juce::Colours::green)));
    service.server.route ("/packs/cubes/bomb.png", picture (pngOf (juce::Colours::green)));
    const auto old = packs::cubeCacheFile ("old");
    // The folder has to exist before the test can plant its files, as nothing has been downloaded
    // yet to create it.
    ASSERT_TRUE (old.getParentDirectory().createDirectory());
    const auto blue = pngOf (juce::Colours::blue);
    ASSERT_TRUE (old.replaceWithData (blue.getData(), blue.getSize()));
    drawCube ("old");
    // Nothing waits between the draw and this check, so a good cache file must be read within the
    // draw call itself.
    EXPECT_TRUE (packs::cubeImageCache().images.at ("old").isValid()) << "drawn on the first paint";
    EXPECT_EQ (packs::cubeImageCache().images.at ("old").getPixelAt (5, 5), juce::Colours::blue);

    // A file that is no picture, or a bomb header, is downloaded again and replaced.
    ASSERT_TRUE (packs::cubeCacheFile ("broken").replaceWithText ("not a picture"));
    // This header is well formed but declares 30000 x 30000, so the file must be turned down for
    // its size and not for a bad signature.
    const auto bomb = pngHeader (30000, 30000);
    ASSERT_TRUE (packs::cubeCacheFile ("bomb").replaceWithData (bomb.getData(), bomb.getSize()));
    drawCube ("broken");
    drawCube ("bomb");
    ASSERT_TRUE (service.waitFor ([] { return packs::cubeImageCache().images.at ("broken").isValid()
                                              && packs::cubeImageCache().images.at ("bomb").isValid(); }));
    // One request each for broken and bomb. A third would mean that old was fetched despite its
    // good file.
    EXPECT_EQ (service.server.requestCount(), 2);
    juce::MemoryBlock stored;
    // Read straight after the wait, so the file must already be replaced by the time the image
    // becomes valid.
    ASSERT_TRUE (packs::cubeCacheFile ("broken").loadFileAsData (stored));
    // The stored bytes equal the served ones: the download is kept as it came and not encoded
    // again.
    EXPECT_EQ (stored, pngOf (juce::Colours::green));
}

TEST (CubePictures, AFolderThatCannotBeWrittenStillShowsThePicture)
{
    test::ScopedService service;
    service.server.route ("/packs/cubes/p1.png", picture (pngOf (juce::Colours::blue)));
    ASSERT_TRUE (dataFolder().createDirectory());
    // A plain file named cache makes it impossible to create cache/cubes below it, which forces
    // the write to fail on any platform.
    ASSERT_TRUE (dataFolder().getChildFile ("cache").replaceWithText ("a file where the folder should be"));
    int loaded = 0;
    packs::cubeImageCache().onLoaded = [&] { ++loaded; };
    drawCube ("p1");
    // The hook must fire although storing failed, since the repaint depends on the picture in
    // memory and not on the file.
    ASSERT_TRUE (service.waitFor ([&] { return loaded == 1; }));
    EXPECT_TRUE (packs::cubeImageCache().images.at ("p1").isValid());
}

TEST (CubePictures, NamesAndAddresses)
{
    test::ScopedService service;
    // No route is set up, because only the address of the request matters here and not its answer.
    drawCube ("a/b:c");
    ASSERT_TRUE (service.waitForRequests (1));
    // The slash and the colon are escaped, so the whole id stays one path segment.
    EXPECT_EQ (service.server.requests()[0].target, "/packs/cubes/a%2Fb%3Ac.png");

    const auto cubes = dataFolder().getChildFile ("cache").getChildFile ("cubes");
    // Legal ids keep their names (caches written before stay valid); others get a hash, so ids
    // that make the same legal name never share a file.
    EXPECT_EQ (packs::cubeCacheFile ("ab"), cubes.getChildFile ("ab.png"));
    // Dropping the slash from a/b would give ab, the name of another legal id. The hash keeps the
    // two files apart.
    EXPECT_NE (packs::cubeCacheFile ("a/b"), packs::cubeCacheFile ("ab"));
    EXPECT_TRUE (packs::cubeCacheFile ("a/b").getFileName().startsWith ("ab-"));
    // "ab-" is 3 characters, the hash 8 and ".png" 4, 15 in all.
    EXPECT_EQ (packs::cubeCacheFile ("a/b").getFileName().length(), 3 + 8 + 4);
    // The two ids differ only in their last character, far behind the point where the name is cut,
    // so the hash must be taken from the full id.
    const auto longA = juce::String::repeatedString ("x", 140) + "?1", longB = juce::String::repeatedString ("x", 140) + "?2";
    EXPECT_NE (packs::cubeCacheFile (longA), packs::cubeCacheFile (longB));
    // The readable part is cut to 119 characters, then come the dash, the 8 of the hash and the
    // extension: 132 in all.
    EXPECT_EQ (packs::cubeCacheFile (longA).getFileName().length(), 119 + 1 + 8 + 4);
    for (const auto& id : { juce::String ("~"), juce::String ("../up"), juce::String (".."), juce::String ("a/../../b") })
    {
        const auto file = packs::cubeCacheFile (id);
        // An empty File is an accepted answer for these ids. Any other result must lie directly in
        // the cubes folder, so dots and slashes in an id can't climb out of it.
        if (file != juce::File())
        {
            EXPECT_EQ (file.getParentDirectory(), cubes) << id;
        }
    }
    // Here an empty File is not enough. JUCE takes a leading ~ as an absolute path outside
    // Windows, so the raw id can't serve as the name.
    EXPECT_EQ (packs::cubeCacheFile ("~").getParentDirectory(), cubes);
}

TEST (CubePictures, DeclaredSizesAreReadBeforeDecoding)
{
    EXPECT_EQ (packs::declaredPictureSize (pngHeader (30000, 30000).getData(), 33), juce::Rectangle<int> (0, 0, 30000, 30000));
    const auto bomb = pngHeader (30000, 30000);
    EXPECT_FALSE (packs::decodeCubePicture (bomb.getData(), bomb.getSize()).isValid());
    // 2048 on both sides is still accepted, the counterpart of the refused width of 2049.
    const auto ok = pngOf (juce::Colours::red, 2048);
    EXPECT_TRUE (packs::decodeCubePicture (ok.getData(), ok.getSize()).isValid());

    // Unequal sides reveal a swap of width and height.
    juce::Image image (juce::Image::RGB, 40, 30, true);
    for (auto* format : { static_cast<juce::ImageFileFormat*> (new juce::JPEGImageFormat()),
                          static_cast<juce::ImageFileFormat*> (new juce::PNGImageFormat()) })
    {
        // Takes ownership at once, so this pass's format is freed even when an ASSERT leaves the
        // test early.
        std::unique_ptr<juce::ImageFileFormat> owned (format);
        juce::MemoryOutputStream out;
        ASSERT_TRUE (format->writeImageToStream (image, out));
        EXPECT_EQ (packs::declaredPictureSize (out.getData(), out.getDataSize()), juce::Rectangle<int> (0, 0, 40, 30)) << format->getFormatName();
    }
    // GIF stores its sizes with the low byte first: 0x30, 0x75 reads as 0x7530, which is 30000.
    const juce::uint8 gif[] = { 'G', 'I', 'F', '8', '9', 'a', 0x30, 0x75, 0x30, 0x75, 0, 0, 0 };
    EXPECT_EQ (packs::declaredPictureSize (gif, sizeof (gif)), juce::Rectangle<int> (0, 0, 30000, 30000));
    EXPECT_FALSE (packs::decodeCubePicture (gif, sizeof (gif)).isValid());
    // The length is passed as 6 because the zero bytes would end a C string early. A format whose
    // size isn't read gives an empty rectangle.
    const char* bmp = "BM\x36\x00\x00\x00";
    EXPECT_TRUE (packs::declaredPictureSize (bmp, 6).isEmpty());
    EXPECT_TRUE (packs::declaredPictureSize (nullptr, 0).isEmpty());
    // The width fills bytes 16 to 19 and the height begins at byte 20, so 20 bytes hold no height.
    EXPECT_TRUE (packs::declaredPictureSize (bomb.getData(), 20).isEmpty()) << "cut short";
}

TEST (CubePictures, DamagedPicturesDecodeToNothingInsteadOfCrashing)
{
    // A picture with some texture, so its compressed data is not all alike.
    juce::Image image (juce::Image::ARGB, 64, 48, true);
    // The fixed seed gives the same pixels, and so the same damage, on each run.
    juce::Random random (7);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0x80000000u));
    for (auto* format : { static_cast<juce::ImageFileFormat*> (new juce::PNGImageFormat()),
                          static_cast<juce::ImageFileFormat*> (new juce::JPEGImageFormat()) })
    {
        std::unique_ptr<juce::ImageFileFormat> owned (format);
        juce::MemoryOutputStream out;
        ASSERT_TRUE (format->writeImageToStream (image, out));
        const auto whole = out.getMemoryBlock();
        const auto decoded = packs::decodeCubePicture (whole.getData(), whole.getSize());
        ASSERT_TRUE (decoded.isValid()) << format->getFormatName();
        EXPECT_EQ (decoded.getWidth(), 64);
        EXPECT_EQ (decoded.getHeight(), 48);
        // JPEG is lossy and has no alpha, so an exact pixel can be expected from PNG only.
        if (format->getFormatName() == "PNG")
        {
            EXPECT_EQ (decoded.getPixelAt (10, 10), image.getPixelAt (10, 10));
        }

        // Cuts in the middle, near the end and near the start. In a PNG the closing IEND chunk is
        // 12 bytes, so losing 13 also damages the chunk before it, while 40 keeps just 7 bytes
        // past the header.
        for (const size_t keep : { whole.getSize() / 2, whole.getSize() - 13, (size_t) 40 })
        {
            auto cut = whole;
            cut.setSize (keep);
            packs::decodeCubePicture (cut.getData(), cut.getSize()); // no crash; JPEG may show what it read
        }
        // A byte flipped inside the compressed data.
        auto flipped = whole;
        // XOR with a nonzero value changes the byte whatever it was.
        static_cast<juce::uint8*> (flipped.getData())[whole.getSize() / 2] ^= 0x5a;
        packs::decodeCubePicture (flipped.getData(), flipped.getSize());

        if (format->getFormatName() == "PNG")
        {
            auto cut = whole;
            cut.setSize (whole.getSize() / 2);
            EXPECT_FALSE (packs::decodeCubePicture (cut.getData(), cut.getSize()).isValid());
            EXPECT_FALSE (packs::decodeCubePicture (flipped.getData(), flipped.getSize()).isValid()) << "its checksum fails";
        }
    }
}

TEST (CubePictures, AtMostFourDownloadsAtOnceAndAllArrive)
{
    test::ScopedService service;
    // Even ids answer after 500 ms and odd ones after 100, so downloads end out of order and slots
    // are refilled while others still run.
    for (int i = 0; i < 40; ++i)
        service.server.route ("/packs/cubes/t" + juce::String (i) + ".png", picture (pngOf (juce::Colours::blue, 8), 200, 500 - 400 * (i % 2)));
    for (int i = 0; i < 40; ++i)
        drawCube ("t" + juce::String (i));
    // The first sample comes right after all 40 draws, when the queue is fullest. The wait below
    // goes on sampling.
    int mostRunning = packs::cubeImageCache().downloadsRunning();
    EXPECT_LE (mostRunning, 4);
    // The delays add up to 12 s, which is at least 3 s over four slots, and the time limit has to
    // leave room for that.
    ASSERT_TRUE (service.waitFor ([&mostRunning] {
        mostRunning = std::max (mostRunning, packs::cubeImageCache().downloadsRunning());
        for (int i = 0; i < 40; ++i)
            if (! packs::cubeImageCache().images.at ("t" + juce::String (i)).isValid())
                return false;
        return true;
    }, 30000));
    EXPECT_EQ (service.server.requestCount(), 40);
    EXPECT_LE (mostRunning, 4);
    // The server sees them overlap. It counts an answer until its thread is done with the socket,
    // which may trail the client's completion (under Wine by a scheduling slice), so its figure can
    // pass the client's by the answers that were just ending.
    EXPECT_GE (service.server.mostAtOnce(), 2);
    // Four running plus up to four answers that are just ending.
    EXPECT_LE (service.server.mostAtOnce(), 8);
}

TEST (CubePictures, BobShadowAndPlaceholder)
{
    test::ScopedDataFolder data;
    packs::cubeImageCache().images["still"] = {}; // looked up already: the placeholder, no request
    auto draw = [] (float time, juce::Colour colour) {
        return test::drawn (200, 200, [&] (juce::Graphics& g) { packs::drawPackCube (g, { 0, 0, 200, 200 }, "still", colour, time, 0.0f); });
    };
    // 0.3 and 3.9 are one period apart, so the two drawings must match pixel for pixel.
    EXPECT_TRUE (test::samePixels (draw (0.3f, juce::Colours::red), draw (3.9f, juce::Colours::red))) << "one bob per 3.6 s";

    // e = 2 at time 0.9: the placeholder (side 110) sits 0.05 h = 10 px up from (45, 45).
    const auto top = draw (0.9f, juce::Colour (0xff000000u));
    // Sticker 1 (an edge) in the lighter tint, sticker 0 (a corner) in the colour itself.
    const float pitch = (110.0f - 8.0f) / 3.0f;
    // Aims at the middle of the sticker: x = 45 + 4 + 34 + 1.5 + 17 = 101.5, cut to 101, and y =
    // 35 + 4 + 1.5 + 17 = 57.5, cut to 57.
    const int edgeX = (int) (45.0f + 4.0f + pitch + 1.5f + pitch / 2.0f), edgeY = (int) (35.0f + 4.0f + 1.5f + pitch / 2.0f);
    EXPECT_EQ (top.getPixelAt (edgeX, edgeY), juce::Colour (0xff1b1b1bu));
    EXPECT_EQ (top.getPixelAt ((int) (45.0f + 5.5f + pitch / 2.0f), edgeY), juce::Colour (0xff000000u));
    // The shadow at its narrowest, 0.42 w = 84 px, centred under the cube at y 0.94 h.
    int left = 200, right = -1;
    // Row 188 is 0.94 of 200. The raised cube ends at 35 + 110 = 145, so only the shadow can
    // colour this row.
    for (int x = 0; x < 200; ++x)
        if (top.getPixelAt (x, 188).getAlpha() > 0)
        {
            left = std::min (left, x);
            right = std::max (right, x);
        }
    // The tolerance covers the soft ends of the ellipse, where any alpha above zero counts as
    // shadow.
    EXPECT_NEAR (right - left + 1, 84, 3);
    EXPECT_NEAR ((left + right) / 2.0, 100.0, 1.5);
}

} // namespace
