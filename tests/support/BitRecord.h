#pragma once

// Recorded references for the bit-exact tests: the values a run gives (samples, gains, filter
// coefficients), in the order it gives them, kept as blocks of `blockSize` values. Each block keeps
// a hash of every bit of its values, their RMS and its first value, so a recording is a small
// fraction of the run, a comparison still names the first block that differs, and a comparison
// within a tolerance (where a change of sound is meant) can hold each block's RMS and first value
// to it. The recordings live in tests/references/ (see the README there).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace torvelin::test
{

class BitRecord
{
public:
    struct Block
    {
        uint64_t hash = 0;
        float rms = 0.0f;
        float first = 0.0f;
    };

    explicit BitRecord (uint32_t valuesPerBlock = 1024) : blockSize (valuesPerBlock) {}

    void add (float v)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        take (bits, v);
    }

    void add (double v)
    {
        uint64_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        take (bits, v);
    }

    void add (int v) { take ((uint64_t) (uint32_t) v, (double) v); }
    void add (bool v) { add ((int) v); }

    void add (const float* values, size_t numValues)
    {
        for (size_t i = 0; i < numValues; ++i)
            add (values[i]);
    }

    template <typename Container>
    void addAll (const Container& values)
    {
        for (const auto& v : values)
            add (v);
    }

    // Marks where the next item (a band, a case) starts, so a difference can name the item its
    // block starts in. Marks are not recorded.
    void mark() { marks.push_back (count); }

    // The blocks, the last one closed however full it is.
    const std::vector<Block>& finished()
    {
        if (inBlock > 0)
            close();
        return blocks;
    }

    uint32_t blockSize;
    uint64_t count = 0;
    std::vector<Block> blocks;
    std::vector<uint64_t> marks;

private:
    void take (uint64_t bits, double value)
    {
        if (inBlock == 0)
        {
            hash = 0xcbf29ce484222325ull;
            sumOfSquares = 0.0;
            first = value;
        }
        hash = (hash ^ bits) * 0x100000001b3ull;
        hash ^= hash >> 29;
        sumOfSquares += std::isfinite (value) ? value * value : 0.0;
        ++count;
        if (++inBlock == blockSize)
            close();
    }

    void close()
    {
        blocks.push_back ({ hash, (float) std::sqrt (sumOfSquares / inBlock), (float) first });
        inBlock = 0;
    }

    uint32_t inBlock = 0;
    uint64_t hash = 0;
    double sumOfSquares = 0.0, first = 0.0;
};

// Compares a run with its recording. With `toleranceDb` left at `exact`, every block's hash must
// match (every bit of every value); with a tolerance, each block's RMS and first value must lie
// within toleranceDb of the recording's overall RMS of the recorded ones. Returns "" when they
// agree, else what differs first.
constexpr double exact = 1.0e9;

inline std::string differenceFrom (const BitRecord& recordedRun, BitRecord& now, double toleranceDb = exact)
{
    BitRecord recorded = recordedRun;   // its last block closed too, when it was not read from a file
    recorded.finished();
    const auto& blocks = now.finished();
    std::ostringstream out;
    if (now.count != recorded.count || blocks.size() != recorded.blocks.size())
    {
        out << now.count << " values, the recording has " << recorded.count;
        return out.str();
    }
    double level = 0.0;
    for (size_t b = 0; b < blocks.size(); ++b)
        level += (double) recorded.blocks[b].rms * recorded.blocks[b].rms;
    level = std::sqrt (level / (double) std::max<size_t> (1, blocks.size()));
    const double tolerance = level * std::pow (10.0, toleranceDb / 20.0);

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const auto& got = blocks[b];
        const auto& want = recorded.blocks[b];
        const bool same = toleranceDb >= exact ? got.hash == want.hash
                                               : std::abs ((double) got.rms - want.rms) <= tolerance
                                                     && std::abs ((double) got.first - want.first) <= tolerance;
        if (! same)
        {
            out << "block " << b << " (values " << b * recorded.blockSize << " to " << (b + 1) * recorded.blockSize - 1
                << ") differs: RMS " << got.rms << ", recorded " << want.rms << "; first value " << got.first << ", recorded "
                << want.first;
            if (! now.marks.empty())
            {
                const auto at = std::upper_bound (now.marks.begin(), now.marks.end(), (uint64_t) b * recorded.blockSize);
                out << "; in item " << (at - now.marks.begin()) - 1;
            }
            return out.str();
        }
    }
    return {};
}

// A file of named records.
class BitRecordings
{
public:
    std::map<std::string, BitRecord> records;

    // An empty set when the file is missing or damaged.
    static BitRecordings read (const std::string& path)
    {
        BitRecordings r;
        std::FILE* f = std::fopen (path.c_str(), "rb");
        if (f == nullptr)
            return r;
        char magic[4] {};
        uint32_t numRecords = 0;
        bool ok = std::fread (magic, 1, 4, f) == 4 && std::memcmp (magic, "TVBR", 4) == 0 && get (f, numRecords);
        for (uint32_t i = 0; ok && i < numRecords; ++i)
        {
            uint32_t nameLength = 0, blockSize = 0, numBlocks = 0;
            uint64_t count = 0;
            ok = get (f, nameLength) && nameLength < 4096;
            std::string name (ok ? nameLength : 0, '\0');
            ok = ok && std::fread (name.data(), 1, nameLength, f) == nameLength && get (f, blockSize) && get (f, count)
              && get (f, numBlocks);
            BitRecord record (blockSize);
            record.count = count;
            for (uint32_t b = 0; ok && b < numBlocks; ++b)
            {
                BitRecord::Block block;
                ok = get (f, block.hash) && get (f, block.rms) && get (f, block.first);
                record.blocks.push_back (block);
            }
            if (ok)
                r.records.emplace (name, record);
        }
        std::fclose (f);
        if (! ok)
            r.records.clear();
        return r;
    }

    bool write (const std::string& path)
    {
        std::FILE* f = std::fopen (path.c_str(), "wb");
        if (f == nullptr)
            return false;
        std::fwrite ("TVBR", 1, 4, f);
        put (f, (uint32_t) records.size());
        for (auto& [name, record] : records)
        {
            const auto& blocks = record.finished();
            put (f, (uint32_t) name.size());
            std::fwrite (name.data(), 1, name.size(), f);
            put (f, record.blockSize);
            put (f, record.count);
            put (f, (uint32_t) blocks.size());
            for (const auto& b : blocks)
            {
                put (f, b.hash);
                put (f, b.rms);
                put (f, b.first);
            }
        }
        return std::fclose (f) == 0;
    }

    // The run against the record of that name ("" when they agree).
    std::string differenceFrom (const std::string& name, BitRecord& now, double toleranceDb = exact) const
    {
        const auto found = records.find (name);
        if (found == records.end())
            return "no record \"" + name + "\"";
        return torvelin::test::differenceFrom (found->second, now, toleranceDb);
    }

private:
    // The files are little-endian, as every machine the tests run on is.
    template <typename T>
    static bool get (std::FILE* f, T& v) { return std::fread (&v, sizeof v, 1, f) == 1; }

    template <typename T>
    static void put (std::FILE* f, const T& v) { std::fwrite (&v, sizeof v, 1, f); }
};

} // namespace torvelin::test
