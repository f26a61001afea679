// The equaliser's dynamic detectors and band chains held bit for bit against the plain loops they
// replaced (kept below as they stood): detector filters and followers over every register width
// the processor has; band chains, which keep their signal in double from band to band, within
// -90 dB of the plain order; over stereo modes, band counts, rates, block sizes and signals from
// silence to huge, tiny and non-finite values.

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/EqDetectors.h"
#include "tests/support/ReferenceBandChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

using namespace torvelin::mix;

namespace
{
    //==============================================================================================
    // The plain detector loop: every band's detector filter(s) sample by sample, then its follower
    // towards the louder level.
    struct PlainDetector
    {
        // A raw filter with no smoothing of its own; plainDetectors() advances it in double, and
        // the tests copy the same coefficients into the bank under test.
        Biquad filter;
        // Indexed by channel, then by the filter's two memories. LEFT, MID and SIDE run in
        // state[0], RIGHT in state[1], and STEREO uses both, so a band that listens to one source
        // leaves the other pair untouched.
        std::array<std::array<double, 2>, 2> state {};
        // A linear level, not dB, kept in float while the filter works in double. Starting at zero
        // means silence.
        float envelope = 0.0f;
        // Held as a plain integer so that a test can store values outside StereoMode; the switch
        // then sends them to its default branch.
        int32_t stereo = 0;
    };

    // Attack and release are per-sample fractions between 0 and 1. What a band remembers lives in
    // the band itself, so cutting a signal into several calls gives the same result as one long
    // call.
    void plainDetectors (std::vector<PlainDetector>& bands, const float* left, const float* right, int n,
                         float attack, float release)
    {
        // The bands don't affect one another, so a bank may take them in another order or side by
        // side and still reach the same bits.
        for (int i = 0; i < n; ++i)
        {
            // The mid and side sums are float expressions that are widened to double afterwards.
            // Forming them in double would round differently and break the bit-for-bit comparison.
            const double sources[4] = { left[i], right[i], (left[i] + right[i]) * 0.5f, (left[i] - right[i]) * 0.5f };
            for (auto& b : bands)
            {
                // The filter output is rounded to float before its magnitude is taken, so the
                // follower below works in float throughout. A call also advances the filter state,
                // so it has to happen exactly once per sample for a source in use.
                auto level = [&] (double* st, double x) { return std::abs ((float) runBiquad (b.filter, st, x)); };
                float heard = 0.0f;
                switch ((StereoMode) b.stereo)
                {
                    case StereoMode::left:  heard = level (b.state[0].data(), sources[0]); break;
                    case StereoMode::right: heard = level (b.state[1].data(), sources[1]); break;
                    case StereoMode::mid:   heard = level (b.state[0].data(), sources[2]); break;
                    case StereoMode::side:  heard = level (b.state[0].data(), sources[3]); break;
                    case StereoMode::stereo:
                    default:
                    {
                        heard = level (b.state[0].data(), sources[0]);
                        // Both filters run whichever channel is louder, or the quieter one's state
                        // would fall behind. The argument order matters for NaN: std::max returns
                        // its first argument when the comparison is false, so a NaN from the left
                        // stays and a NaN from the right is dropped.
                        heard = std::max (heard, level (b.state[1].data(), sources[1]));
                        break;
                    }
                }
                // The envelope covers a fraction of the distance to the level. From 0.2 with a
                // level of 1.0 and an attack of 0.1 it goes to 0.28; a level of 0 with a release
                // of 0.01 then takes it to 0.2772. A NaN level fails the comparison, takes the
                // release branch and leaves the envelope NaN for good.
                b.envelope += (heard - b.envelope) * (heard > b.envelope ? attack : release);
            }
        }
    }

    // The plain band chain: sample after sample through band after band.
    void plainBand (const BiquadCascade& c, BandEq::CascadeState* state, int32_t stereo, float& left, float& right)
    {
        // The samples are changed in place, so the next band hears what this one left. Rounding to
        // float at the end of a band is part of the order being kept here.
        switch ((StereoMode) stereo)
        {
            case StereoMode::left:  left = runCascade (c, state[0].data(), left); break;
            case StereoMode::right: right = runCascade (c, state[1].data(), right); break;
            case StereoMode::mid:
            {
                // Side is taken before left and right are overwritten, since both are needed to
                // form it. With left 0.6 and right 0.2, mid is 0.4 and side 0.2; if the filter
                // halves mid to 0.2, the outputs become 0.4 and 0.0.
                const float side = (left - right) * 0.5f;
                const float mid = runCascade (c, state[0].data(), (left + right) * 0.5f);
                left = mid + side;
                right = mid - side;
                break;
            }
            case StereoMode::side:
            {
                // The mirror of the MID case: mid passes unfiltered and has to be read before left
                // is written.
                const float mid = (left + right) * 0.5f;
                const float side = runCascade (c, state[0].data(), (left - right) * 0.5f);
                left = mid + side;
                right = mid - side;
                break;
            }
            case StereoMode::stereo:
            default:
            {
                // Both channels stay in double from section to section and are rounded once, after
                // the last. A cascade with no sections hands the samples through unchanged, as
                // float to double and back is exact.
                double yl = left, yr = right;
                for (int i = 0; i < c.count; ++i)
                {
                    // A section owns two consecutive doubles of the channel's state, so section i
                    // starts at offset 2 * i.
                    yl = runBiquad (c.biquads[(size_t) i], state[0].data() + 2 * i, yl);
                    yr = runBiquad (c.biquads[(size_t) i], state[1].data() + 2 * i, yr);
                }
                left = (float) yl;
                right = (float) yr;
                break;
            }
        }
    }

    //==============================================================================================
    enum class Signal { noise, silence, huge, tiny, nonFinite };

    // The seed depends on the channel alone, so repeated calls give the same samples and a failure
    // can be reproduced, while left and right carry different noise. One random number is drawn
    // per sample whatever the kind.
    std::vector<float> signal (Signal kind, int n, int channel)
    {
        juce::Random r (7 + channel);
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Spreads nextFloat()'s 0 to 1 over -1 to 1.
            const float noise = r.nextFloat() * 2.0f - 1.0f;
            switch (kind)
            {
                // The sine factor moves between 0 and 2, so the noise swells to a peak of 0.6 and
                // dies away about every 2100 samples. This exercises attack and release in turn.
                case Signal::noise:   x[(size_t) i] = 0.3f * noise * (1.0f + std::sin ((float) i * 0.003f)); break;
                case Signal::silence: x[(size_t) i] = 0.0f; break;
                // Ten times below the largest float, so left plus right is still finite, but a few
                // bands of boost can push a float past its range.
                case Signal::huge:    x[(size_t) i] = 3.0e37f * noise; break;
                case Signal::tiny:    x[(size_t) i] = 1.0e-39f * noise; break; // subnormal
                case Signal::nonFinite:
                    // Infinities fall on samples 13, 110, 207 and so on, NaNs on 60, 191 and so
                    // on, at the same places in both channels. At sample 13 left minus right is
                    // therefore infinity minus infinity, which gives the SIDE source a NaN of its
                    // own.
                    x[(size_t) i] = i % 97 == 13 ? std::numeric_limits<float>::infinity()
                                  : i % 131 == 60 ? std::numeric_limits<float>::quiet_NaN() : noise;
                    break;
            }
        }
        return x;
    }

    // Bit for bit, the sign of zero included; a NaN matches any NaN (which of two NaN operands an
    // add passes on depends on the compiler's operand order, and every NaN plays the same).
    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); }
    // Filter states are doubles. Without this overload they would be narrowed to float on the way
    // in, and differences below float precision would pass as equal.
    bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); }

    // A fixed family of filters, so that two calls with the same index and rate give equal
    // coefficients. Index 4, for instance, is a band-pass at about 100 Hz with a q of 0.5.
    Biquad detectorFilter (int index, double sampleRate)
    {
        AnalogSection s;
        // The kind repeats after three indices and q after four, so a combination of the two comes
        // back only after twelve bands.
        s.kind = index % 3 == 0 ? SectionKind::lowPass2 : index % 3 == 1 ? SectionKind::bandPass : SectionKind::highPass2;
        // The frequency is in radians per sample. It rises by 1.35 per index from 30 Hz and is
        // held at 0.45 of the rate: index 23 asks for about 29.8 kHz, which fits at 96 kHz but is
        // cut to 19845 Hz at 44.1 kHz.
        s.w0 = 2.0 * 3.14159265358979 * std::min (30.0 * std::pow (1.35, index), 0.45 * sampleRate) / sampleRate;
        s.q = 0.5 + 0.3 * (index % 4);
        return designMatched (s, 1.0);
    }

    // Stereo modes of a band set: every band in one mode, or the modes mixed (out-of-range ones
    // counting as STEREO).
    std::vector<int32_t> stereoModes (int count, int pattern)
    {
        // Patterns 0 to 4 put the whole set in one mode; from 5 on, the pattern is an offset into
        // this table. Pattern 5 gives the first three bands 3, 0 and 7, and the index wraps after
        // twelve.
        static const int32_t mixed[] = { 0, 1, 2, 3, 4, 3, 0, 7, 1, -1, 4, 2 };
        std::vector<int32_t> modes ((size_t) count);
        for (int i = 0; i < count; ++i)
            modes[(size_t) i] = pattern < 5 ? pattern : mixed[(size_t) ((i + pattern) % 12)];
        return modes;
    }
}

//==================================================================================================
TEST (EqDetectorBank, EveryWidthFollowsBitForBitAsThePlainLoop)
{
    // Doubling from 1 covers the scalar path and the wider register sizes up to what the running
    // processor offers, so the amount tested differs between machines.
    std::vector<int> widths;
    for (int w = 1; w <= EqDetectorBank::widestSupported(); w *= 2)
        widths.push_back (w);

    // The odd counts leave a wider register partly filled, and 0 checks that a bank with no bands
    // can be laid out, run and released.
    const int counts[] = { 0, 1, 3, 9, 17, 24 };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blockSizes[] = { 1, 7, 16, 500, 4096 };
    const Signal signals[] = { Signal::noise, Signal::silence, Signal::huge, Signal::tiny, Signal::nonFinite };

    // Counted so that the check at the end fails if the loops were skipped, which would otherwise
    // look like a pass.
    int cases = 0;
    for (int width : widths)
        for (int count : counts)
            for (int pattern = 0; pattern < 7; ++pattern)
            {
                // Rate, block and signal are picked by mixing the loop indices, as the full
                // product would be far longer. Width 4 with 9 bands and pattern 2 gives 96 kHz,
                // blocks of 1 and the non-finite signal.
                const double rate = rates[(size_t) ((count + pattern) % 3)];
                const int block = blockSizes[(size_t) ((count + pattern + width) % 5)];
                const Signal sig = signals[(size_t) ((count * 3 + pattern) % 5)];
                SCOPED_TRACE (testing::Message() << "width " << width << ", bands " << count << ", modes " << pattern
                                                 << ", " << rate << " Hz, block " << block << ", signal " << (int) sig);
                ++cases;

                const auto modes = stereoModes (count, pattern);
                // Two copies with equal filters, modes and zero states. The plain loop advances
                // one and the bank writes to the other through pointers, so neither can hide an
                // error in the other.
                std::vector<PlainDetector> plain ((size_t) count), bank ((size_t) count);
                for (int b = 0; b < count; ++b)
                {
                    plain[(size_t) b].filter = bank[(size_t) b].filter = detectorFilter (b, rate);
                    plain[(size_t) b].stereo = bank[(size_t) b].stereo = modes[(size_t) b];
                }

                // The bank follows all the bands, then (half way) every other one, as the equaliser
                // lays it out again when bands stop or start moving.
                EqDetectorBank detectors;
                // The width is chosen before the bands are assigned, and read back, because a bank
                // that settled on another width would make the trace and the coverage untrue.
                detectors.setWidth (width);
                ASSERT_EQ (detectors.getWidth(), width);
                // The entries point into the bank vector, which must therefore keep its size while
                // the detectors are in use. The list itself is gone when the lambda returns.
                auto layOut = [&] (bool all)
                {
                    std::vector<EqDetectorBank::Band> list;
                    for (int b = 0; b < count; ++b)
                        if (all || b % 2 == 0)
                            list.push_back ({ &bank[(size_t) b].filter, &bank[(size_t) b].state, &bank[(size_t) b].envelope,
                                              bank[(size_t) b].stereo });
                    detectors.assign (list.data(), (int) list.size());
                };
                layOut (true);

                const int total = 6000;
                const auto left = signal (sig, total, 0), right = signal (sig, total, 1);
                // One-pole coefficients for times of 2 ms and 100 ms. At 48 kHz the attack is 1 -
                // exp(-1/96), about 0.0104, and the release about 0.0002.
                const float attack = (float) (1.0 - std::exp (-1.0 / (0.002 * rate)));
                const float release = (float) (1.0 - std::exp (-1.0 / (0.1 * rate)));
                bool halved = false;
                for (int start = 0; start < total; start += block)
                {
                    // The layout changes once, at the first block start in the second half: sample
                    // 3003 for blocks of 7, and 4096 for blocks of 4096.
                    if (! halved && start >= total / 2)
                    {
                        halved = true;
                        layOut (false);
                    }
                    const int chunk = std::min (block, total - start);
                    // A run takes at most maxSamples, so longer blocks are handed over in pieces.
                    // States and envelopes carry on across the pieces.
                    for (int i = 0; i < chunk; i += EqDetectorBank::maxSamples)
                    {
                        const int n = std::min ((int) EqDetectorBank::maxSamples, chunk - i);
                        const float* l = left.data() + start + i;
                        const float* r = right.data() + start + i;
                        detectors.run (l, r, n, attack, release);
                        if (halved)
                        {
                            // The plain loop takes a contiguous vector, so the even bands are
                            // copied out, advanced and written back in the same order. The odd
                            // bands stay frozen, as they must in the bank once they are out of its
                            // layout.
                            std::vector<PlainDetector> moving;
                            for (int b = 0; b < count; b += 2)
                                moving.push_back (plain[(size_t) b]);
                            plainDetectors (moving, l, r, n, attack, release);
                            for (int b = 0, k = 0; b < count; b += 2)
                                plain[(size_t) b] = moving[(size_t) k++];
                        }
                        else
                        {
                            plainDetectors (plain, l, r, n, attack, release);
                        }
                    }

                    // The envelopes are compared for the whole set, including bands left out of
                    // the second layout, whose values must not move. Checking after each block
                    // shows where a difference began.
                    for (int b = 0; b < count; ++b)
                        ASSERT_TRUE (sameBits (bank[(size_t) b].envelope, plain[(size_t) b].envelope))
                            << "band " << b << " at " << start << ": " << bank[(size_t) b].envelope << " vs " << plain[(size_t) b].envelope;
                }

                // The filter states are compared only after the release, which is when the bank
                // has to have handed them back. For the odd bands this also checks that the states
                // survived the change of layout.
                detectors.release();
                for (int b = 0; b < count; ++b)
                    for (int ch = 0; ch < 2; ++ch)
                        for (int k = 0; k < 2; ++k)
                            ASSERT_TRUE (sameBits (bank[(size_t) b].state[(size_t) ch][(size_t) k], plain[(size_t) b].state[(size_t) ch][(size_t) k]))
                                << "band " << b << " channel " << ch;
            }
    EXPECT_GT (cases, 0);
}

// One run over many blocks leaves, block by block, the envelopes a run per block would leave: the
// rows the equaliser hands its blocks when the detectors run ahead of them.
TEST (EqDetectorBank, ARunWithSnapshotsLeavesEveryBlockTheEnvelopesOfARunPerBlock)
{
    // The length of one block in samples, and so the spacing of the snapshots.
    constexpr int tick = 16;
    // Lengths of 1, 17 and 250 end in a short block: 250 samples make fifteen full blocks and one
    // of 10, hence sixteen rows.
    const int lengths[] = { 1, 16, 17, 250, EqDetectorBank::maxSamples };
    const Signal signals[] = { Signal::noise, Signal::nonFinite, Signal::tiny };
    for (int width = 1; width <= EqDetectorBank::widestSupported(); width *= 2)
        for (int count : { 1, 9, 24 })
            for (int length : lengths)
            {
                const Signal sig = signals[(size_t) ((count + length) % 3)];
                SCOPED_TRACE (testing::Message() << "width " << width << ", bands " << count << ", " << length << " samples, signal " << (int) sig);
                // Odd counts use pattern 6 and even ones pattern 5, so modes are mixed within a
                // set and include values outside the enumeration.
                const auto modes = stereoModes (count, 5 + count % 2);
                std::vector<PlainDetector> ahead ((size_t) count), perTick ((size_t) count);
                for (int b = 0; b < count; ++b)
                {
                    ahead[(size_t) b].filter = perTick[(size_t) b].filter = detectorFilter (b, 48000.0);
                    ahead[(size_t) b].stereo = perTick[(size_t) b].stereo = modes[(size_t) b];
                    // Different non-zero starting levels show whether a bank picks up the
                    // envelopes it is given and keeps them with the right bands.
                    ahead[(size_t) b].envelope = perTick[(size_t) b].envelope = 0.01f * (float) b;
                }
                // Both banks are laid out by the same code on separate bands. The bands are held
                // by pointer, so their vectors are not resized afterwards.
                auto bankFor = [&] (EqDetectorBank& bank, std::vector<PlainDetector>& bands)
                {
                    bank.setWidth (width);
                    std::vector<EqDetectorBank::Band> list;
                    for (auto& b : bands)
                        list.push_back ({ &b.filter, &b.state, &b.envelope, b.stereo });
                    bank.assign (list.data(), (int) list.size());
                };
                EqDetectorBank one, many;
                bankFor (one, ahead);
                bankFor (many, perTick);

                // Enough for two passes over consecutive stretches, so the second continues the
                // signal instead of repeating it.
                const auto left = signal (sig, 2 * length, 0), right = signal (sig, 2 * length, 1);
                const float attack = 0.01f, release = 0.0005f;
                // Twice, so the second run starts from what the first left.
                for (int pass = 0; pass < 2; ++pass)
                {
                    const float* l = left.data() + pass * length;
                    const float* r = right.data() + pass * length;
                    // A row has maxBands slots whatever the number of bands in use. Envelopes
                    // follow magnitudes and can't be negative, so a slot that the run failed to
                    // write would show up as -1 in the comparison.
                    std::vector<float> rows ((size_t) EqDetectorBank::maxSamples / tick * EqDetectorBank::maxBands, -1.0f);
                    one.run (l, r, length, attack, release, tick, rows.data());
                    // Copied before any row is published, because publishing overwrites the
                    // envelopes in the same bands. The copy keeps what the run itself left for the
                    // check after the loop.
                    const std::vector<PlainDetector> after = ahead;
                    for (int start = 0, row = 0; start < length; start += tick, ++row)
                    {
                        // The last block may be shorter: a length of 17 gives runs of 16 and 1
                        // samples.
                        many.run (l + start, r + start, std::min (tick, length - start), attack, release);
                        // Puts one row's envelopes back into the bands, so they can be read as if
                        // the run had stopped at that block. Rows are taken in time order, so the
                        // last one leaves the bands where the next pass has to start.
                        one.publish (rows.data() + (size_t) row * EqDetectorBank::maxBands);
                        for (int b = 0; b < count; ++b)
                            ASSERT_TRUE (sameBits (ahead[(size_t) b].envelope, perTick[(size_t) b].envelope))
                                << "band " << b << ", block " << row << ": " << ahead[(size_t) b].envelope << " vs " << perTick[(size_t) b].envelope;
                    }
                    // The run itself left the last block's envelopes.
                    for (int b = 0; b < count; ++b)
                        ASSERT_TRUE (sameBits (after[(size_t) b].envelope, perTick[(size_t) b].envelope)) << "band " << b;
                }
            }
}

TEST (EqDetectorBank, ClearedStatesStartFromSilenceAndAnEmptyBankDoesNothing)
{
    PlainDetector band;
    band.filter = detectorFilter (4, 48000.0);
    band.stereo = 0;
    EqDetectorBank detectors;
    detectors.setWidth (EqDetectorBank::widestSupported());
    const EqDetectorBank::Band list[] = { { &band.filter, &band.state, &band.envelope, band.stereo } };
    detectors.assign (list, 1);

    const auto x = signal (Signal::noise, 16, 0);
    // The same samples feed both channels. The test needs nothing more than a level that has risen
    // and a filter that remembers some signal.
    detectors.run (x.data(), x.data(), 16, 0.1f, 0.01f);
    EXPECT_GT (band.envelope, 0.0f);

    // The envelope is zeroed by hand, so a leftover filter state would be the one source of a
    // level: it would ring on through the silent input and lift the envelope above zero.
    detectors.clearStates();
    band.envelope = 0.0f;
    const std::vector<float> silence (16, 0.0f);
    detectors.run (silence.data(), silence.data(), 16, 0.1f, 0.01f);
    EXPECT_EQ (band.envelope, 0.0f);

    // A null list is allowed with a count of zero. The band is no longer attached, so a run on
    // real signal has to leave its envelope at exactly 0.5.
    detectors.assign (nullptr, 0);
    EXPECT_EQ (detectors.size(), 0);
    band.envelope = 0.5f;
    detectors.run (x.data(), x.data(), 16, 0.1f, 0.01f);
    EXPECT_EQ (band.envelope, 0.5f);
}

//==================================================================================================
// The single-precision bank: every width gives the bits of its own plain loop (width 1), snapshots
// and the states it gives back included, through layouts changing half way, and every kind of input.
TEST (EqFastDetectorBank, EveryWidthGivesTheBitsOfItsPlainLoop)
{
    // Width 1 is missing because it serves as the reference, and comparing it with itself would
    // prove nothing.
    std::vector<int> widths;
    for (int w : { 4, 8 })
        if (w <= EqFastDetectorBank::widestSupported())
            widths.push_back (w);
    ASSERT_FALSE (widths.empty()) << "no vector width to hold against the plain loop";

    const Signal signals[] = { Signal::noise, Signal::silence, Signal::huge, Signal::tiny, Signal::nonFinite };
    constexpr int tick = 16;
    for (int width : widths)
        for (int count : { 1, 5, 9, 17, 24 })
            for (int pattern = 0; pattern < 7; ++pattern)
            {
                const double rate = pattern % 3 == 0 ? 44100.0 : pattern % 3 == 1 ? 48000.0 : 96000.0;
                const Signal sig = signals[(size_t) ((count + pattern) % 5)];
                // Blocks are passed to run() whole here, and the row buffers cover maxSamples, so
                // none of these sizes may exceed that limit.
                const int block = (int) std::vector<int> { 1, 7, 16, 200, 256 }[(size_t) ((count + pattern + width) % 5)];
                SCOPED_TRACE (testing::Message() << "width " << width << ", bands " << count << ", modes " << pattern
                                                 << ", block " << block << ", signal " << (int) sig);
                const auto modes = stereoModes (count, pattern);
                std::vector<PlainDetector> plain ((size_t) count), wide ((size_t) count);
                for (int b = 0; b < count; ++b)
                {
                    plain[(size_t) b].filter = wide[(size_t) b].filter = detectorFilter (b, rate);
                    plain[(size_t) b].stereo = wide[(size_t) b].stereo = modes[(size_t) b];
                    plain[(size_t) b].envelope = wide[(size_t) b].envelope = 0.02f * (float) b;
                }
                // The reference is the same class at width 1 and not plainDetectors(), whose
                // double filters round differently and could not be matched bit for bit.
                EqFastDetectorBank one, many;
                one.setWidth (1);
                many.setWidth (width);
                ASSERT_EQ (one.getWidth(), 1);
                ASSERT_EQ (many.getWidth(), width);
                // The second layout keeps the odd bands. With a single band that leaves none, so
                // this case also covers switching to an empty bank in the middle of a signal.
                auto layOut = [&] (EqFastDetectorBank& bank, std::vector<PlainDetector>& bands, bool all)
                {
                    std::vector<EqDetectorBank::Band> list;
                    for (int b = 0; b < count; ++b)
                        if (all || b % 2 == 1)
                            list.push_back ({ &bands[(size_t) b].filter, &bands[(size_t) b].state, &bands[(size_t) b].envelope,
                                              bands[(size_t) b].stereo });
                    bank.assign (list.data(), (int) list.size());
                };
                layOut (one, plain, true);
                layOut (many, wide, true);

                const int total = 3000;
                const auto left = signal (sig, total, 0), right = signal (sig, total, 1);
                const float attack = (float) (1.0 - std::exp (-1.0 / (0.002 * rate)));
                const float release = (float) (1.0 - std::exp (-1.0 / (0.1 * rate)));
                // Both buffers start from the same -1 filling, large enough for the longest run
                // allowed.
                std::vector<float> rowsOne ((size_t) EqFastDetectorBank::maxSamples / tick * EqFastDetectorBank::maxBands, -1.0f);
                auto rowsMany = rowsOne;
                bool halved = false;
                for (int start = 0; start < total; start += block)
                {
                    if (! halved && start >= total / 2)
                    {
                        halved = true;
                        // Both banks change layout at the same sample; otherwise their bands would
                        // have heard different stretches of the signal.
                        layOut (one, plain, false);
                        layOut (many, wide, false);
                    }
                    const int n = std::min (block, total - start);
                    one.run (left.data() + start, right.data() + start, n, attack, release, tick, rowsOne.data());
                    many.run (left.data() + start, right.data() + start, n, attack, release, tick, rowsMany.data());
                    // Rounded up so that a short last block has its row too: 200 samples give 13
                    // rows.
                    for (int row = 0; row < (n + tick - 1) / tick; ++row)
                        for (int f = 0; f < many.size(); ++f)
                        {
                            // Slots are compared by position, which requires both widths to keep
                            // the bands in the same order within a row. Slots past size() carry no
                            // band and are skipped.
                            const auto at = (size_t) (row * EqFastDetectorBank::maxBands + f);
                            ASSERT_TRUE (sameBits (rowsOne[at], rowsMany[at])) << "row " << row << " lane " << f << " at " << start;
                        }
                    for (int b = 0; b < count; ++b)
                        ASSERT_TRUE (sameBits (plain[(size_t) b].envelope, wide[(size_t) b].envelope))
                            << "band " << b << " at " << start << ": " << plain[(size_t) b].envelope << " vs " << wide[(size_t) b].envelope;
                }
                // Both banks have to hand their states back before these can be compared in the
                // bands.
                one.release();
                many.release();
                for (int b = 0; b < count; ++b)
                    for (int ch = 0; ch < 2; ++ch)
                        for (int k = 0; k < 2; ++k)
                            ASSERT_TRUE (sameBits (plain[(size_t) b].state[(size_t) ch][(size_t) k], wide[(size_t) b].state[(size_t) ch][(size_t) k]))
                                << "band " << b << " channel " << ch;
            }
}

// What the single-precision bank gives up: its envelopes stay within a hundredth of a dB of the
// double detectors' on programme-like noise, for detectors from the lowest a band has (10 Hz) up to
// near Nyquist, at every rate up to 96 kHz, and within 0.04 dB at 192 kHz (where a 10 Hz filter's
// rounding noise grows), while they are above -70 dB. A band's move follows its envelope by at most
// 0.75 dB per dB, so the moves stay within 0.03 dB of the double detectors' at the worst.
TEST (EqFastDetectorBank, FollowsTheDoubleDetectorsWithinHundredthsOfADb)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // A ratio of 1.001 between two envelopes is about 0.0087 dB, so the tighter limit allows
        // an error of roughly one part in a thousand.
        const double allowedDb = rate > 100000.0 ? 0.04 : 0.01;
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        const int count = 24;
        const auto modes = stereoModes (count, 6);
        std::vector<PlainDetector> exact ((size_t) count), fast ((size_t) count);
        for (int b = 0; b < count; ++b)
        {
            // The first four at 10 and 15 Hz (low-pass, band-pass), then 30 Hz up.
            AnalogSection low;
            low.kind = b % 2 == 0 ? SectionKind::lowPass2 : SectionKind::bandPass;
            // At 48 kHz, 10 Hz is about 0.0013 radians per sample. Such a filter has poles very
            // near the unit circle, where rounding in single precision weighs most.
            low.w0 = 2.0 * 3.14159265358979 * (b < 2 ? 10.0 : 15.0) / rate;
            low.q = b % 2 == 0 ? 0.7071 : 0.5;
            exact[(size_t) b].filter = fast[(size_t) b].filter = b < 4 ? designMatched (low, 1.0) : detectorFilter (b - 4, rate);
            exact[(size_t) b].stereo = fast[(size_t) b].stereo = modes[(size_t) b];
        }
        EqFastDetectorBank bank;
        bank.setWidth (EqFastDetectorBank::widestSupported());
        std::vector<EqDetectorBank::Band> list;
        for (auto& b : fast)
            list.push_back ({ &b.filter, &b.state, &b.envelope, b.stereo });
        bank.assign (list.data(), count);

        const int total = (int) rate; // a second, the noise swelling and falling by 20 dB
        auto left = signal (Signal::noise, total, 0), right = signal (Signal::noise, total, 1);
        for (int i = 0; i < total; ++i)
        {
            // The exponent runs from -1 up to 0, down to -2 and back towards -1, so the factor
            // moves between 1 and 0.01 in nearly one full sine period over the second.
            const float swell = std::pow (10.0f, -1.0f + std::sin ((float) i * 6.0f / (float) total));
            left[(size_t) i] *= swell;
            // The right channel is 6 dB lower, so the bands that compare both channels have a
            // usual winner and the single-channel ones see different levels.
            right[(size_t) i] *= 0.5f * swell;
        }
        const float attack = (float) (1.0 - std::exp (-1.0 / (0.002 * rate)));
        const float release = (float) (1.0 - std::exp (-1.0 / (0.1 * rate)));
        double worst = 0.0;
        for (int start = 0; start < total; start += 16)
        {
            // At 44.1 kHz the last run has 4 samples, since 44100 is 2756 blocks of 16 and 4 more.
            const int n = std::min (16, total - start);
            bank.run (left.data() + start, right.data() + start, n, attack, release);
            plainDetectors (exact, left.data() + start, right.data() + start, n, attack, release);
            // The floor of 3.0e-4 is about -70.5 dB. It leaves out the start, where the envelopes
            // rise from zero and a ratio would say little or divide by zero.
            for (int b = 0; b < count; ++b)
                if (exact[(size_t) b].envelope > 3.0e-4f)
                    worst = std::max (worst, std::abs (20.0 * std::log10 ((double) fast[(size_t) b].envelope / exact[(size_t) b].envelope)));
        }
        EXPECT_LE (worst, allowedDb);
        // Setting the variable prints the measured error for each rate; it has no influence on the
        // result of the test.
        if (std::getenv ("TORVELIN_EQ_DETECTOR_REPORT") != nullptr)
            std::printf ("%.0f Hz: worst %.6f dB\n", rate, worst);
    }
}

//==================================================================================================
TEST (EqBandChain, TheChainOfRunsStaysWithin90DbOfThePlainOrder)
{
    const int counts[] = { 0, 1, 3, 24 };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blockSizes[] = { 1, 7, 16, 500, 4096 };
    const Signal signals[] = { Signal::noise, Signal::silence, Signal::huge, Signal::tiny, Signal::nonFinite };
    static const BandType types[] = { BandType::bell, BandType::lowCut, BandType::highShelf, BandType::notch,
                                      BandType::lowShelf, BandType::highCut, BandType::tilt, BandType::bandPass };

    for (int count : counts)
        for (int pattern = 0; pattern < 7; ++pattern)
            for (int blockIndex = 0; blockIndex < 5; ++blockIndex)
            {
                // The block size has its own loop here, so each count and pattern meets all five,
                // while rate and signal are still picked by mixing indices.
                const double rate = rates[(size_t) ((count + pattern + blockIndex) % 3)];
                const int block = blockSizes[(size_t) blockIndex];
                const Signal sig = signals[(size_t) ((count + pattern * 2 + blockIndex) % 5)];
                SCOPED_TRACE (testing::Message() << "bands " << count << ", modes " << pattern << ", " << rate
                                                 << " Hz, block " << block << ", signal " << (int) sig);

                // Cascades of one to many sections (steep cuts), in every stereo mode.
                const auto modes = stereoModes (count, pattern);
                std::vector<BiquadCascade> cascades ((size_t) count);
                for (int b = 0; b < count; ++b)
                {
                    EqBand band;
                    band.on = true;
                    band.type = (int32_t) types[(size_t) (b % 8)];
                    // From 40 Hz up by 1.3 per band: the 24th lies near 16.7 kHz, still below half
                    // the lowest rate.
                    band.freqHz = (float) (40.0 * std::pow (1.3, b));
                    // Boosts and cuts alternate, which keeps a chain of 24 bands from piling up
                    // gain in one direction.
                    band.gainDb = b % 2 == 0 ? 4.0f : -3.0f;
                    band.q = 0.7f + 0.2f * (float) (b % 5);
                    band.slope = 1 + b % 6;
                    const auto list = planBandSections (band, (int) EqModel::clean, rate, band.freqHz, band.q, band.gainDb);
                    for (int k = 0; k < list.count; ++k)
                    {
                        // Set afresh for each section, so nothing that one call might leave in it
                        // can reach the next.
                        float warp = 1.0f;
                        cascades[(size_t) b].biquads[(size_t) k] = digitizeSection (list.sections[(size_t) k], warp);
                    }
                    // The count tells the filter loops how many entries of the fixed array are in
                    // use, so it has to match the sections just written.
                    cascades[(size_t) b].count = list.count;
                }

                // Three renders of the same input, each with filter memory of its own: the chain
                // under test, the plain order and the exact reference.
                std::vector<std::array<BandEq::CascadeState, 2>> chainState ((size_t) count), plainState ((size_t) count),
                                                                 exactState ((size_t) count);
                // The links hold pointers to the cascades and states, so those vectors are
                // complete by now and keep their size until the render is over.
                std::vector<BandEq::ChainLink> chain, exactChain;
                for (int b = 0; b < count; ++b)
                {
                    chain.push_back ({ &cascades[(size_t) b], chainState[(size_t) b].data(), modes[(size_t) b] });
                    exactChain.push_back ({ &cascades[(size_t) b], exactState[(size_t) b].data(), modes[(size_t) b] });
                }

                const int total = 5000;
                auto left = signal (sig, total, 0), right = signal (sig, total, 1);
                auto plainLeft = left, plainRight = right, exactLeft = left, exactRight = right;
                // The reference works in place on its own copy and in one go, as it has no need to
                // follow the block size being tested.
                torvelin::test::reference::exactChain (exactChain.data(), count, exactLeft.data(), exactRight.data(), total);
                for (int start = 0; start < total; start += block)
                {
                    const int n = std::min (block, total - start);
                    // The chain gets a whole block at a time and changes it in place; its states
                    // carry over, so block boundaries must not be heard. The loop below takes the
                    // same samples one by one through the bands in order.
                    BandEq::filterChain (chain.data(), count, left.data() + start, right.data() + start, n);
                    for (int i = start; i < start + n; ++i)
                        for (int b = 0; b < count; ++b)
                            plainBand (cascades[(size_t) b], plainState[(size_t) b].data(), modes[(size_t) b],
                                       plainLeft[(size_t) i], plainRight[(size_t) i]);
                }

                // Not bit for bit any more: the chain keeps its signal in double from band to band
                // (and forms mid and side in double), where the plain order rounds to float at
                // every band's end. Within -90 dB of it per channel over the whole render, and
                // non-finite where it is (huge signals overflow the plain order's floats between
                // bands, so there only where the chain's values are ones the output stage rejects).
                // Where the plain order's own rounding is above -100 dB of the exact sum, the chain
                // is the closer to that sum (see ChainAgreement).
                using torvelin::test::reference::compareChain;
                const auto againstLeft = compareChain (left.data(), plainLeft.data(), exactLeft.data(), total);
                const auto againstRight = compareChain (right.data(), plainRight.data(), exactRight.data(), total);
                EXPECT_TRUE (againstLeft.holds()) << againstLeft.againstKept << " dB, " << againstLeft.againstExact
                                                  << " dB exact, plain " << againstLeft.keptAgainstExact << " dB";
                EXPECT_TRUE (againstRight.holds()) << againstRight.againstKept << " dB, " << againstRight.againstExact
                                                   << " dB exact, plain " << againstRight.keptAgainstExact << " dB";
                // Each sample is also checked by itself for being finite or not, which points to
                // the place where the two renders part. The looser rule is switched on for the
                // huge signal alone.
                for (int i = 0; i < total; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const float got = (ch == 0 ? left : right)[(size_t) i];
                        const float plain = (ch == 0 ? plainLeft : plainRight)[(size_t) i];
                        ASSERT_TRUE (torvelin::test::reference::finiteAsKept (got, plain, sig == Signal::huge))
                            << "sample " << i << ": " << got << " vs " << plain;
                    }
            }
}

//==================================================================================================
TEST (EqDynamicGain, TheBoundsSkipTheLogarithmWithoutChangingAnyMove)
{
    const float thresholds[] = { -60.0f, -40.5f, -30.0f, -24.0f, -12.0f, -3.0f, 0.0f, -116.9f, -117.0f, -125.0f, 6.0f };
    const float ranges[] = { -24.0f, -12.0f, -6.0f, -1.0f, -0.1f, 0.0f, 0.1f, 2.0f, 4.0f, 12.0f, 24.0f };
    // Both zeros, a subnormal, infinity and NaN are where a shortcut built on comparisons most
    // easily departs from the full calculation.
    const float specials[] = { 0.0f, -0.0f, 1.0e-40f, 1.0e-30f, 1.0e-6f, 1.0f, 4.0f, 1.0e30f,
                               std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (float threshold : thresholds)
        for (float range : ranges)
        {
            // The bounds depend on the settings alone, so they are computed once per pair and used
            // for the whole sweep of envelopes.
            const auto bounds = BandEq::dynamicGainBounds (threshold, range);
            auto check = [&] (float envelope)
            {
                // The full calculation is the reference. The comparison is by bits, so a shortcut
                // that returned 0 in place of -0 would fail.
                const float expected = BandEq::dynamicGainFor (envelope, threshold, range);
                const float got = BandEq::dynamicGainWithin (bounds, envelope, threshold, range);
                ASSERT_TRUE (sameBits (got, expected)) << "envelope " << envelope << ", threshold " << threshold
                                                       << ", range " << range << ": " << got << " vs " << expected;
            };

            for (float e : specials)
                check (e);
            // A fine sweep over -140 .. +20 dB, and every float next to each bound.
            for (int i = 0; i <= 16000; ++i)
                check ((float) std::pow (10.0, (-140.0 + i * 0.01) / 20.0));
            // A bound of zero or infinity has no neighbours on both sides to walk through, so it
            // is left to the special values above.
            for (float bound : { bounds.quiet, bounds.loud })
                if (bound > 0.0f && std::isfinite (bound))
                {
                    float e = bound;
                    for (int k = 0; k < 64; ++k)
                        e = std::nextafter (e, 0.0f);
                    // Starting 64 floats below, this checks 128 neighbours in a row: from 64 below
                    // the bound, through the bound itself, to 63 above. A shortcut that is off by
                    // one float at the edge would be caught.
                    for (int k = 0; k < 128; ++k, e = std::nextafter (e, std::numeric_limits<float>::infinity()))
                        check (e);
                }
        }

    // The bounds do cover the quiet and the loud side of a usual band.
    const auto usual = BandEq::dynamicGainBounds (-24.0f, -6.0f);
    // If the bounds covered nothing, the comparisons above would hold without a shortcut having
    // been taken.
    EXPECT_GT (usual.quiet, 0.0f);
    EXPECT_TRUE (std::isfinite (usual.loud));
}

// The FIR modes decide most blocks' redesigns by the hold alone: every envelope inside it must
// leave the move within the redesign step of the design's, and the hold must cover nearly every
// envelope that does (or the logarithm it saves comes back).
TEST (EqDynamicGain, EveryEnvelopeInsideTheHoldStaysWithinTheRedesignStep)
{
    const float thresholds[] = { -60.0f, -40.5f, -30.0f, -24.0f, -12.0f, -3.0f, 0.0f, -116.9f, -117.0f, -125.0f, 6.0f };
    const float ranges[] = { -24.0f, -12.0f, -6.0f, -1.0f, -0.1f, 0.1f, 2.0f, 4.0f, 12.0f, 24.0f };
    constexpr double step = BandEq::redesignStepDb;
    const float inf = std::numeric_limits<float>::infinity();

    for (float threshold : thresholds)
        for (float range : ranges)
        {
            const auto bounds = BandEq::dynamicGainBounds (threshold, range);
            // Takes the shortcut path, which the test above holds to the bits of the full
            // calculation.
            auto moveAt = [&] (float envelope) { return BandEq::dynamicGainWithin (bounds, envelope, threshold, range); };

            // Designs as the bands make them: the move at some envelope, silence included.
            for (int d = -1; d <= 30; ++d)
            {
                // Silence for d = -1, then 31 levels in steps of 5.3 dB from -140 to +19 dB.
                const float designed = moveAt (d < 0 ? 0.0f : (float) std::pow (10.0, (-140.0 + d * 5.3) / 20.0));
                // Both start equal, so the assertion after the call would fail if moveHold() left
                // them alone.
                float low = 0.0f, high = 0.0f;
                BandEq::moveHold (threshold, range, designed, low, high);
                ASSERT_LT (low, high) << "threshold " << threshold << ", range " << range << ", design " << designed;

                // Both comparisons are strict, so the bounds themselves lie outside, and a NaN or
                // an infinity fails one of them whatever the bounds are.
                auto inside = [&] (float e) { return e > low && e < high; };
                auto check = [&] (float e)
                {
                    // The difference is taken in double, so that its own rounding doesn't blur a
                    // comparison at the edge of the step.
                    const double off = std::abs ((double) moveAt (e) - designed);
                    if (inside (e))
                    {
                        // An envelope inside the hold skips the redesign, so a larger deviation
                        // here would leave a band on an outdated design.
                        ASSERT_LE (off, step) << "envelope " << e << " in (" << low << ", " << high << "), threshold "
                                              << threshold << ", range " << range << ", design " << designed;
                    }
                    else if (e > 0.0f && std::isfinite (e))
                    {
                        // The opposite direction: an envelope outside must deviate by nearly the
                        // full step, so the hold may fall short of its widest possible extent by
                        // no more than 0.0012 dB of move. Zero and non-finite envelopes are
                        // exempt, as leaving them out costs at most a calculation.
                        ASSERT_GT (off, step - 0.0012) << "envelope " << e << " left out of (" << low << ", " << high
                                                       << "), threshold " << threshold << ", range " << range << ", design " << designed;
                    }
                };

                for (int i = 0; i <= 8000; ++i)
                    check ((float) std::pow (10.0, (-140.0 + i * 0.02) / 20.0));
                // The same walk over 128 neighbours as for the gain bounds, since the edges are
                // where a rounding error would let a wrong envelope in.
                for (float bound : { low, high })
                    if (bound > 0.0f && std::isfinite (bound))
                    {
                        float e = bound;
                        for (int k = 0; k < 64; ++k)
                            e = std::nextafter (e, 0.0f);
                        for (int k = 0; k < 128; ++k, e = std::nextafter (e, inf))
                            check (e);
                    }
                for (float e : { 0.0f, -0.0f, 1.0e-40f, 1.0e-30f })
                    check (e);
                // These must stay outside even when a bound is infinite, so that the hold alone
                // can't decide for a broken level.
                for (float e : { inf, -inf, std::numeric_limits<float>::quiet_NaN() })
                    EXPECT_FALSE (inside (e)) << e;
            }
        }

    // Nothing is sure for settings or designs that are not finite, nor for a band with no range.
    for (auto [threshold, range, designed] : { std::tuple { std::nanf (""), -6.0f, 0.0 }, { -24.0f, inf, -1.0 },
                                               { -24.0f, -6.0f, (double) std::nanf ("") }, { -24.0f, 0.0f, 0.0 } })
    {
        float low = 0.0f, high = 0.0f;
        BandEq::moveHold (threshold, range, designed, low, high);
        // An interval whose low end lies above its high end contains no envelope, so the caller
        // falls back on computing the move. Starting both at zero also means the function has to
        // write them for this to pass.
        EXPECT_GT (low, high);
    }
}
