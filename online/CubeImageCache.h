#pragma once

#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <functional>
#include <map>

namespace torvelin::packs
{

// The packs' cube pictures of this process: read once from "cache/cubes" in the data folder, or
// else downloaded once from the service, while a placeholder cube is drawn. Message thread only.
class CubeImageCache
{
public:
    // Run after each downloaded picture was stored. One hook: setting it replaces the last one.
    std::function<void()> onLoaded;

    // By pack id (exact): a valid image is the pack's picture; a null one marks an id already
    // looked up that has no picture (yet).
    std::map<juce::String, juce::Image> images;

    // The picture to draw for an id (null for the placeholder). The first look-up of an id reads
    // its cache file or starts its download.
    juce::Image lookUp (const juce::String& packId);

    // At most this many picture downloads run at once; the others wait in the order asked.
    static constexpr int maxDownloads = 4;
    int downloadsRunning() const { return running; }

private:
    struct Wanted
    {
        juce::String id;
        juce::File file;
    };

    void startDownloads();
    void downloaded (const juce::String& id, const juce::File& file, const juce::MemoryBlock& bytes);

    std::deque<Wanted> queue;
    int running = 0;
    int generation = 0; // answers of downloads started before a test's reset are dropped
    friend void resetCubeImagesForTesting();
};

CubeImageCache& cubeImageCache();

// A pack's cache file in "cache/cubes": the id + ".png" when the id is already a legal file name;
// otherwise the legal name cut to 119 characters, "-", the 8 hexadecimal digits of the FNV-1a hash
// of the id's UTF-8 bytes and ".png", so no two ids share a file. Invalid when no such file may be.
juce::File cubeCacheFile (const juce::String& packId);

// The size a PNG, GIF or JPEG picture declares in its header, before anything is decoded; empty
// for anything else or a header that is cut short.
juce::Rectangle<int> declaredPictureSize (const void* data, size_t size);

// Decodes a cube picture: only PNG, GIF or JPEG declaring at most 2,048 x 2,048 pixels (cubes are
// drawn at most 360 px wide), so a small file claiming a huge size never makes the decoder ask for
// gigabytes. Null when refused or not a picture.
juce::Image decodeCubePicture (const void* data, size_t size);

// Draws the cube of a pack bobbing above its shadow in the area: its picture when one is known, a
// placeholder cube in the pack's colour meanwhile. time + phase in seconds (one bob per 3.6 s).
void drawPackCube (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& packId, juce::Colour colour,
                   float time, float phase);

// Tests only: forgets every picture of the process and the downloads waiting.
void resetCubeImagesForTesting();

} // namespace torvelin::packs
