// The recorded references' comparison (tests/support/BitRecord.h): a run held to its recording
// every bit by default, or within a tolerance where a change of sound is meant, through a file.

#include "support/BitRecord.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

using torvelin::test::BitRecord;
using torvelin::test::BitRecordings;

namespace
{
    std::vector<float> tone (int n, float gain = 1.0f)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = gain * 0.5f * std::sin (0.01f * (float) i);
        return x;
    }

    BitRecord recordOf (const std::vector<float>& x)
    {
        BitRecord r;
        r.addAll (x);
        return r;
    }
}

TEST (BitRecord, OneBitAnywhereIsNamedByItsBlock)
{
    const auto x = tone (5000);
    auto recorded = recordOf (x);
    auto same = recordOf (x);
    EXPECT_EQ (differenceFrom (recorded, same), "");

    for (const int at : { 0, 1023, 1024, 4999 })
    {
        auto y = x;
        y[(size_t) at] = std::nextafter (y[(size_t) at], 1.0f);
        auto changed = recordOf (y);
        const auto said = differenceFrom (recorded, changed);
        const auto block = (size_t) at / 1024;
        EXPECT_NE (said.find ("block " + std::to_string (block) + " "), std::string::npos) << "sample " << at << ": " << said;
    }

    // -0 for +0 and one value more or fewer are differences too.
    auto y = tone (5000);
    y[0] = -0.0f;
    auto signedZero = recordOf (y);
    EXPECT_NE (differenceFrom (recorded, signedZero), "");
    auto longer = recordOf (tone (5001));
    EXPECT_NE (differenceFrom (recorded, longer), "");
}

TEST (BitRecord, ATolerancePassesASmallChangeAndNotALargeOne)
{
    auto recorded = recordOf (tone (5000));
    auto slightly = recordOf (tone (5000, 1.0f + 1.0e-6f));   // about -120 dB
    auto clearly = recordOf (tone (5000, 1.01f));             // about -40 dB
    EXPECT_NE (differenceFrom (recorded, slightly), "");
    EXPECT_EQ (differenceFrom (recorded, slightly, -90.0), "");
    EXPECT_NE (differenceFrom (recorded, clearly, -90.0), "");
}

TEST (BitRecord, RecordsComeBackFromTheirFileAndABrokenFileReadsAsNone)
{
    const juce::TemporaryFile file (".bits");
    const auto path = file.getFile().getFullPathName().toStdString();
    BitRecordings out;
    out.records.emplace ("a", recordOf (tone (3000)));
    auto items = recordOf (tone (10));
    items.mark();
    out.records.emplace ("b", items);
    ASSERT_TRUE (out.write (path));

    const auto in = BitRecordings::read (path);
    auto a = recordOf (tone (3000));
    EXPECT_EQ (in.differenceFrom ("a", a), "");
    auto b = recordOf (tone (11));
    EXPECT_NE (in.differenceFrom ("b", b), "");
    EXPECT_NE (in.differenceFrom ("c", a), "");

    // Cut short: nothing is read, so a test sees no records rather than half of them.
    juce::MemoryBlock data;
    ASSERT_TRUE (file.getFile().loadFileAsData (data));
    ASSERT_GT (data.getSize(), (size_t) 40);
    ASSERT_TRUE (file.getFile().replaceWithData (data.getData(), 40));
    EXPECT_TRUE (BitRecordings::read (path).records.empty());
    EXPECT_TRUE (BitRecordings::read (path + ".missing").records.empty());
}
