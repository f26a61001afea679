/*
 * Turns a WAV source into a plain RIFF stream that holds only its format and its sound. The way in
 * is openWavSoundStream: it lets findWavSoundChunks walk the chunk headers and fill a
 * WavSoundChunks, then hands the source and that result to a WavSoundStream. The stream builds its
 * header once and afterwards serves reads from two places, the header block in memory and the data
 * range of the source. Its position counts in the plain file, not in the source.
 */
#include "processor/WavSoundChunks.h"

#include <cstring>

namespace torvelin
{

juce::MemoryBlock WavSoundChunks::header() const
{
    const auto fmtSize = (int) format.getSize();
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 16-byte format and 1000 data bytes give 4
    // + 8 + 16 + 0 + 8 + 1000 = 1036.
    out.writeInt ((int) (4 + 8 + fmtSize + (fmtSize & 1) + 8 + dataSize));
    out.write ("WAVEfmt ", 8);
    out.writeInt (fmtSize);
    out.write (format.getData(), (size_t) fmtSize);
    if (fmtSize & 1)
        out.writeByte (0);
    out.write ("data", 4);
    out.writeInt ((int) dataSize);
    return out.getMemoryBlock();
}

bool findWavSoundChunks (juce::InputStream& source, WavSoundChunks& chunks)
{
    const auto total = source.getTotalLength();
    char head[12];
    if (total < 12 || ! source.setPosition (0) || source.read (head, 12) != 12 || std::memcmp (head + 8, "WAVE", 4) != 0
        || (std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0 && std::memcmp (head, "BW64", 4) != 0))
        return false;

    bool haveFormat = false, haveData = false;
    // The walk stops at the first data chunk, so a format chunk must come before it.
    for (juce::int64 at = 12; at + 8 <= total && ! haveData;)
    {
        char id[8];
        if (! source.setPosition (at) || source.read (id, 8) != 8)
            return false;
        const juce::int64 declared = (juce::int64) juce::ByteOrder::littleEndianInt (id + 4);
        // A size beyond the end is cut to the bytes present: with the body at 44 of a 1000-byte
        // file, 5000 becomes 956.
        const juce::int64 size = juce::jmin (declared, total - (at + 8));
        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            if (size < 16 || size > 65536)
                return false;
            chunks.format.setSize ((size_t) size);
            if (source.read (chunks.format.getData(), (int) size) != (int) size)
                return false;
            haveFormat = true;
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            chunks.dataStart = at + 8;
            chunks.dataSize = size; // an RF64 size word (0xffffffff) reads as everything that follows
            haveData = true;
        }
        // Chunk bodies are padded to even length, so a size of 17 advances by 26. The step is at
        // least 8, which ends the loop even on empty chunks.
        at += 8 + size + (size & 1);
    }

    // haveFormat is tested first, since the channel count is read from bytes 2 and 3 of the format
    // body.
    return haveFormat && haveData && chunks.dataSize <= 0x7fff0000
           && juce::ByteOrder::littleEndianShort (static_cast<const char*> (chunks.format.getData()) + 2) <= maxWavFileChannels;
}

namespace
{
    class WavSoundStream : public juce::InputStream
    {
    public:
        WavSoundStream (std::unique_ptr<juce::InputStream> s, const WavSoundChunks& chunks)
            : source (std::move (s)), header (chunks.header()), dataStart (chunks.dataStart),
              length ((juce::int64) header.getSize() + chunks.dataSize)
        {
        }

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, length, newPosition);
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            auto* out = static_cast<char*> (destination);
            int done = 0;
            const auto headerSize = (juce::int64) header.getSize();
            while (done < maxBytes && position < length)
            {
                if (position < headerSize)
                {
                    const int n = (int) juce::jmin ((juce::int64) (maxBytes - done), headerSize - position);
                    std::memcpy (out + done, static_cast<const char*> (header.getData()) + position, (size_t) n);
                    done += n;
                    position += n;
                    continue;
                }
                const int wanted = (int) juce::jmin ((juce::int64) (maxBytes - done), length - position);
                // The source is placed anew on each pass: with a 44-byte header and data at 5000,
                // position 50 reads from 5006.
                if (! source->setPosition (dataStart + position - headerSize))
                    break;
                const int got = source->read (out + done, wanted);
                if (got <= 0)
                    break;
                done += got;
                position += got;
            }
            return done;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        juce::MemoryBlock header;
        // Initialised after header, whose size goes into length, so keep this order.
        juce::int64 dataStart, length, position = 0;
    };
}

std::unique_ptr<juce::InputStream> openWavSoundStream (std::unique_ptr<juce::InputStream> source)
{
    WavSoundChunks chunks;
    if (source == nullptr || ! findWavSoundChunks (*source, chunks))
        return nullptr;
    return std::make_unique<WavSoundStream> (std::move (source), chunks);
}

} // namespace torvelin
