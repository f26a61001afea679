// The equaliser's band chain held against the kept copy of the chain before it kept its signal in
// double from band to band: within -90 dB of it over whole renders, per channel, and non-finite
// exactly where it is. Every band count up to 24, cascades of 1 to 14 sections, all five stereo
// modes mixed (and out-of-range modes, which run as STEREO), calls of 1 to 16 samples and longer,
// cascades changing between calls, real band designs at 44.1, 48 and 96 kHz in calls of 1 to 4096
// samples, and signals with signed zeros, huge, subnormal, infinite and NaN values.

#include "dsp/mix/BandEqualiser.h"
#include "tests/support/ReferenceBandChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace torvelin::mix;

namespace
{
    // A cascade of `count` stable sections of mixed kinds and corners.
    BiquadCascade makeCascade (std::minstd_rand& rng, int count)
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        static const int32_t kinds[] = { SectionKind::lowPass2, SectionKind::bandPass, SectionKind::highPass2,
                                         SectionKind::peak, SectionKind::highShelf2, SectionKind::lowPass1 };
        BiquadCascade c;
        c.count = count;
        for (int k = 0; k < count; ++k)
        {
            AnalogSection s;
            s.kind = kinds[(size_t) (rng() % 6)];
            s.w0 = 0.001 + 2.9 * unit (rng);
            s.q = 0.4 + 3.0 * unit (rng);
            s.gain = 0.25 + 3.0 * unit (rng);
            c.biquads[(size_t) k] = designMatched (s, 1.0);
        }
        return c;
    }

    // Now and then, between two calls of a chain over `cascades` (one of `kinds` kinds of change
    // drawn, the first eight of them changes): a redesign, a new section count, cleared states
    // (`clear (b)`, counted in stateWrites), a new stereo mode, a band joining or leaving (both
    // counted in linkChanges), a cascade switched off in place (no sections).
    template <typename Sections, typename Clear>
    void changeBetweenCalls (std::minstd_rand& rng, unsigned kinds, int reach, std::vector<BiquadCascade>& cascades,
                             std::vector<uint32_t>& designs, std::vector<int32_t>& modes, std::vector<bool>& in,
                             uint32_t& stateWrites, uint32_t& linkChanges, Sections&& sections, Clear&& clear)
    {
        const int b = (int) (rng() % (unsigned) reach);
        switch (rng() % kinds)
        {
            case 0: case 1: case 2:
            {
                const int keep = cascades[(size_t) b].count;
                cascades[(size_t) b] = makeCascade (rng, keep);
                ++designs[(size_t) b];
                break;
            }
            case 3:
                cascades[(size_t) b] = makeCascade (rng, sections());
                ++designs[(size_t) b];
                break;
            case 4:
                clear (b);
                ++stateWrites;
                break;
            case 5:
                modes[(size_t) b] = (int32_t) (rng() % 6);
                ++linkChanges;
                break;
            case 6:
                in[(size_t) b] = ! in[(size_t) b];
                ++linkChanges;
                break;
            case 7:
                cascades[(size_t) b].count = 0;
                ++designs[(size_t) b];
                break;
            default:
                break;
        }
    }

    enum class Signal { noise, zeros, huge, tiny, nonFinite };

    float sample (Signal kind, std::minstd_rand& rng, int i)
    {
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const float n = noise (rng);
        switch (kind)
        {
            case Signal::noise:   return 0.3f * n;
            case Signal::zeros:   return i % 3 == 0 ? -0.0f : i % 3 == 1 ? 0.0f : (i % 50 == 2 ? 1.0e-3f * n : -0.0f);
            case Signal::huge:    return 3.0e38f * n;
            case Signal::tiny:    return 1.0e-40f * n; // subnormal
            case Signal::nonFinite:
            default:
                return i % 37 == 5 ? std::numeric_limits<float>::infinity()
                     : i % 53 == 20 ? -std::numeric_limits<float>::infinity()
                     : i % 71 == 33 ? std::numeric_limits<float>::quiet_NaN() : n;
        }
    }

    // One band set as three chains, each with its own states: the product's, the kept one and the
    // exact sum.
    struct Chains
    {
        Chains (std::vector<BiquadCascade>& cascades, const std::vector<int32_t>& modes)
            : state (cascades.size()), kept (cascades.size()), exact (cascades.size())
        {
            for (size_t b = 0; b < cascades.size(); ++b)
            {
                chain.push_back ({ &cascades[b], state[b].data(), modes[b] });
                keptChain.push_back ({ &cascades[b], kept[b].data(), modes[b] });
                exactChain.push_back ({ &cascades[b], exact[b].data(), modes[b] });
            }
        }

        std::vector<std::array<BandEq::CascadeState, 2>> state, kept, exact;
        std::vector<BandEq::ChainLink> chain, keptChain, exactChain;
    };

    // One channel of a render against the kept chain's: within -90 dB where both are finite (see
    // ChainAgreement for chains the kept one rounds too coarsely for that), and non-finite in every
    // sample where the kept chain is, nowhere else (on huge signals, see finiteAsKept).
    void expectLikeKept (const std::vector<float>& got, const std::vector<float>& kept, const std::vector<float>& exact,
                         Signal sig, const char* channel)
    {
        const int n = (int) got.size();
        const auto agreement = torvelin::test::reference::compareChain (got.data(), kept.data(), exact.data(), n);
        EXPECT_TRUE (agreement.holds()) << channel << ": " << agreement.againstKept << " dB against the kept chain, "
                                        << agreement.againstExact << " dB against the exact sum, the kept chain "
                                        << agreement.keptAgainstExact << " dB";
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (torvelin::test::reference::finiteAsKept (got[(size_t) i], kept[(size_t) i], sig == Signal::huge))
                << channel << " sample " << i << ": " << got[(size_t) i] << " vs " << kept[(size_t) i];
    }
}

TEST (EqBandChainReference, TheChainFiltersWithin90DbOfTheKeptChain)
{
    static const int32_t modeTable[] = { 0, 1, 2, 3, 4, 2, 0, 7, 1, -1, 4, 3, 3 };
    const Signal signals[] = { Signal::noise, Signal::zeros, Signal::huge, Signal::tiny, Signal::nonFinite };

    for (int count = 0; count <= numBands; ++count)
        for (int variant = 0; variant < 5; ++variant)
        {
            const Signal sig = signals[(size_t) ((count + variant) % 5)];
            SCOPED_TRACE (testing::Message() << "bands " << count << ", variant " << variant << ", signal " << (int) sig);
            std::minstd_rand rng ((unsigned) (1 + count * 31 + variant));

            // Section counts 1..14 (mostly one, as most bands have), modes mixed or all one.
            std::vector<BiquadCascade> cascades ((size_t) count);
            std::vector<int32_t> modes ((size_t) count);
            auto sections = [&] (int b) { return variant == 0 ? 1 : (variant == 1 ? 1 + (b * 5 + count) % 14 : (int) (rng() % 3 == 0 ? 1 + rng() % 14 : 1)); };
            for (int b = 0; b < count; ++b)
            {
                cascades[(size_t) b] = makeCascade (rng, sections (b));
                modes[(size_t) b] = variant == 3 ? (int32_t) (count % 5) : modeTable[(size_t) ((b + variant) % 13)];
            }

            Chains chains (cascades, modes);
            auto& state = chains.state;
            auto& kept = chains.kept;
            auto& chain = chains.chain;
            auto& keptChain = chains.keptChain;
            auto& exactChain = chains.exactChain;

            std::vector<float> left (64), right (64), keptLeft (64), keptRight (64), exactLeft (64), exactRight (64);
            std::vector<float> renderLeft, renderRight, keptRenderLeft, keptRenderRight, exactRenderLeft, exactRenderRight;
            for (int call = 0; call < 160; ++call)
            {
                // Calls of 1..16 samples, now and then a longer one.
                const int n = call % 23 == 22 ? 17 + (int) (rng() % 48) : 1 + (int) (rng() % 16);
                for (int i = 0; i < n; ++i)
                {
                    left[(size_t) i] = keptLeft[(size_t) i] = exactLeft[(size_t) i] = sample (sig, rng, call * 16 + i);
                    right[(size_t) i] = keptRight[(size_t) i] = exactRight[(size_t) i] = sample (sig, rng, call * 16 + i + 7);
                }
                BandEq::filterChain (chain.data(), count, left.data(), right.data(), n);
                torvelin::test::reference::filterChain (keptChain.data(), count, keptLeft.data(), keptRight.data(), n);
                torvelin::test::reference::exactChain (exactChain.data(), count, exactLeft.data(), exactRight.data(), n);
                exactRenderLeft.insert (exactRenderLeft.end(), exactLeft.begin(), exactLeft.begin() + n);
                exactRenderRight.insert (exactRenderRight.end(), exactRight.begin(), exactRight.begin() + n);
                renderLeft.insert (renderLeft.end(), left.begin(), left.begin() + n);
                renderRight.insert (renderRight.end(), right.begin(), right.begin() + n);
                keptRenderLeft.insert (keptRenderLeft.end(), keptLeft.begin(), keptLeft.begin() + n);
                keptRenderRight.insert (keptRenderRight.end(), keptRight.begin(), keptRight.begin() + n);

                // Now and then a band's cascade changes (another design, another section count),
                // as the dynamic corrections and the glides redesign between calls.
                if (count > 0 && call % 5 == 4)
                {
                    const int b = (int) (rng() % (unsigned) count);
                    cascades[(size_t) b] = makeCascade (rng, sections (b));
                }
            }

            expectLikeKept (renderLeft, keptRenderLeft, exactRenderLeft, sig, "left");
            expectLikeKept (renderRight, keptRenderRight, exactRenderRight, sig, "right");
            // The states stay where the bands keep them: each filter's state is finite where the
            // kept chain's is (apart from huge signals, which overflowed the kept chain).
            if (sig != Signal::huge)
            {
                for (int b = 0; b < count; ++b)
                    for (int ch = 0; ch < 2; ++ch)
                        for (int k = 0; k < 2 * maxSections; ++k)
                            ASSERT_EQ (std::isfinite (state[(size_t) b][(size_t) ch][(size_t) k]),
                                       std::isfinite (kept[(size_t) b][(size_t) ch][(size_t) k]))
                                << "band " << b << ", channel " << ch << ", state " << k;
            }
        }
}

TEST (EqBandChainReference, RealBandsAtEveryRateAndBlockSizeStayWithin90DbOfTheKeptChain)
{
    static const int32_t modeTable[] = { 0, 1, 2, 3, 4, 2, 0, 7, 1, -1, 4, 3, 3 };
    static const BandType types[] = { BandType::bell, BandType::highShelf, BandType::bell, BandType::lowShelf,
                                      BandType::notch, BandType::bell, BandType::tilt };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blockSizes[] = { 1, 32, 64, 500, 4096 };
    const int counts[] = { 1, 5, 12, 24 };
    const Signal signals[] = { Signal::noise, Signal::zeros, Signal::huge, Signal::tiny, Signal::nonFinite };

    for (double rate : rates)
        for (int block : blockSizes)
            for (int count : counts)
                for (int pattern = 0; pattern < 7; ++pattern)
                {
                    const Signal sig = pattern == 6 ? signals[(size_t) ((count + block) % 5)] : Signal::noise;
                    SCOPED_TRACE (testing::Message() << rate << " Hz, block " << block << ", bands " << count
                                                     << ", modes " << pattern << ", signal " << (int) sig);
                    std::minstd_rand rng ((unsigned) (count * 7 + pattern + block));

                    // A session's bands: a low cut first and a high cut last of every slope (up to
                    // many sections), bells, shelves, a notch, a tilt, a band pass alone, in one
                    // stereo mode or mixed; now and then a band is redesigned with another gain.
                    std::vector<EqBand> bands ((size_t) count);
                    std::vector<BiquadCascade> cascades ((size_t) count);
                    std::vector<int32_t> modes ((size_t) count);
                    auto design = [&] (int b, float gainDb)
                    {
                        const auto& band = bands[(size_t) b];
                        const auto list = planBandSections (band, (int) EqModel::clean, rate, band.freqHz, band.q, gainDb);
                        for (int k = 0; k < list.count; ++k)
                        {
                            float warp = 1.0f;
                            cascades[(size_t) b].biquads[(size_t) k] = digitizeSection (list.sections[(size_t) k], warp);
                        }
                        cascades[(size_t) b].count = list.count;
                    };
                    for (int b = 0; b < count; ++b)
                    {
                        auto& band = bands[(size_t) b];
                        band.on = true;
                        band.type = (int32_t) (b == 0 && count > 1 ? BandType::lowCut
                                             : b == count - 1 && count > 2 ? BandType::highCut
                                             : count == 1 ? BandType::bandPass
                                             : types[(size_t) ((b + pattern) % 7)]);
                        band.freqHz = (float) (30.0 * std::pow (1.33, b));
                        band.q = 0.7f + 0.25f * (float) (b % 5);
                        band.slope = 1 + (b + pattern) % 8;
                        modes[(size_t) b] = pattern < 5 ? pattern : modeTable[(size_t) ((b + pattern) % 13)];
                        design (b, b % 2 == 0 ? 5.0f : -4.0f);
                    }

                    Chains chains (cascades, modes);
                    auto& chain = chains.chain;
                    auto& keptChain = chains.keptChain;
                    auto& exactChain = chains.exactChain;

                    const int total = 6000;
                    std::vector<float> left ((size_t) total), right ((size_t) total);
                    for (int i = 0; i < total; ++i)
                    {
                        left[(size_t) i] = sample (sig, rng, i);
                        right[(size_t) i] = sample (sig, rng, i + 7);
                    }
                    auto keptLeft = left, keptRight = right, exactLeft = left, exactRight = right;
                    for (int start = 0, call = 0; start < total; start += block, ++call)
                    {
                        const int n = std::min (block, total - start);
                        BandEq::filterChain (chain.data(), count, left.data() + start, right.data() + start, n);
                        torvelin::test::reference::filterChain (keptChain.data(), count, keptLeft.data() + start,
                                                                keptRight.data() + start, n);
                        torvelin::test::reference::exactChain (exactChain.data(), count, exactLeft.data() + start,
                                                               exactRight.data() + start, n);
                        if (call % 5 == 2)
                        {
                            const int b = (int) (rng() % (unsigned) count);
                            design (b, -12.0f + 24.0f * (float) (rng() % 1000) / 1000.0f);
                        }
                    }
                    expectLikeKept (left, keptLeft, exactLeft, sig, "left");
                    expectLikeKept (right, keptRight, exactRight, sig, "right");
                }
}

// The chain with its plan kept between calls against the chain planned afresh on every call, bit
// for bit in every sample and state: between calls cascades are redesigned (with the same and with
// other section counts), states are cleared, stereo modes change and bands join and leave the
// chain, over chains of up to 30 links (more than one plan, and more links than the cache keeps),
// calls of 1 to 200 samples and signals with non-finite values. The count of link changes moves
// on every call in a third of the variants (every link is compared), in the others only where a band's
// stereo mode changes or a band joins or leaves (only the design counts are).
TEST (EqBandChainReference, TheCachedPlanGivesTheBitsOfAFreshOne)
{
    const Signal signals[] = { Signal::noise, Signal::nonFinite, Signal::zeros, Signal::huge };
    constexpr int poolSize = numBands + 6;

    for (int variant = 0; variant < 12; ++variant)
    {
        const Signal sig = signals[(size_t) (variant % 4)];
        SCOPED_TRACE (testing::Message() << "variant " << variant);
        std::minstd_rand rng ((unsigned) (77 + variant));
        auto sections = [&] { return variant % 3 == 2 ? 1 + (int) (rng() % 14) : (rng() % 4 == 0 ? 2 : 1); };

        std::vector<BiquadCascade> cascades ((size_t) poolSize);
        std::vector<uint32_t> designs ((size_t) poolSize, 0);
        std::vector<int32_t> modes ((size_t) poolSize);
        std::vector<std::array<BandEq::CascadeState, 2>> cachedState ((size_t) poolSize), freshState ((size_t) poolSize);
        std::vector<bool> in ((size_t) poolSize);
        const int reach = variant % 4 == 3 ? poolSize : numBands;   // the bands that may join
        for (int b = 0; b < poolSize; ++b)
        {
            cascades[(size_t) b] = makeCascade (rng, sections());
            modes[(size_t) b] = (int32_t) (rng() % 6);
            in[(size_t) b] = b < reach && rng() % 5 != 0;
        }

        BandEq::ChainCache cache;
        uint32_t stateWrites = 0, linkChanges = 0;
        const bool everyCallChanges = variant / 4 == 1;
        std::vector<float> left (200), right (200), freshLeft (200), freshRight (200);
        for (int call = 0; call < 400; ++call)
        {
            std::vector<BandEq::ChainLink> cachedChain, freshChain;
            std::vector<uint32_t> chainDesigns;
            for (int b = 0; b < poolSize; ++b)
                if (in[(size_t) b])
                {
                    cachedChain.push_back ({ &cascades[(size_t) b], cachedState[(size_t) b].data(), modes[(size_t) b] });
                    freshChain.push_back ({ &cascades[(size_t) b], freshState[(size_t) b].data(), modes[(size_t) b] });
                    chainDesigns.push_back (designs[(size_t) b]);
                }
            const int count = (int) cachedChain.size();

            const int n = call % 17 == 16 ? 17 + (int) (rng() % 184) : 1 + (int) (rng() % 16);
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = freshLeft[(size_t) i] = sample (sig, rng, call * 16 + i);
                right[(size_t) i] = freshRight[(size_t) i] = sample (sig, rng, call * 16 + i + 7);
            }
            if (everyCallChanges)
                ++linkChanges;
            BandEq::filterChain (cache, linkChanges, cachedChain.data(), chainDesigns.data(), stateWrites, count,
                                 left.data(), right.data(), n);
            BandEq::filterChain (freshChain.data(), count, freshLeft.data(), freshRight.data(), n);
            ASSERT_EQ (0, std::memcmp (left.data(), freshLeft.data(), sizeof (float) * (size_t) n)) << "call " << call << ", left";
            ASSERT_EQ (0, std::memcmp (right.data(), freshRight.data(), sizeof (float) * (size_t) n)) << "call " << call << ", right";
            for (int b = 0; b < poolSize; ++b)
                ASSERT_EQ (0, std::memcmp (&cachedState[(size_t) b], &freshState[(size_t) b], sizeof (cachedState[0])))
                    << "call " << call << ", band " << b;

            changeBetweenCalls (rng, 12, reach, cascades, designs, modes, in, stateWrites, linkChanges, sections, [&] (int band)
            {
                cachedState[(size_t) band] = {};
                freshState[(size_t) band] = {};
            });
        }
    }
}

// A chain whose links have no sections still takes the signal into double and back: every sample
// comes out as that round trip gives it (itself, but for a signalling NaN, which comes out quiet),
// in calls of every length around the chain's segments and pairs, at every kind of value.
TEST (EqBandChainReference, AChainOfNoSectionsGivesBackEverySample)
{
    const float specials[] = { 0.0f, -0.0f, 1.0e-40f, -1.0e-45f, std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::signaling_NaN(), 1.0f, -0.3f };
    BiquadCascade empty;
    empty.count = 0;
    std::array<BandEq::CascadeState, 2> state {};
    const BandEq::ChainLink links[] = { { &empty, state.data(), 0 }, { &empty, state.data(), 3 } };
    // (Written out: the compiler may take a float's trip through double for no operation at all.)
    auto roundTrip = [] (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        if (std::isnan (x))
            bits |= 0x00400000u;
        std::memcpy (&x, &bits, sizeof (bits));
        return x;
    };
    std::minstd_rand rng (9);
    for (int n = 1; n <= 140; ++n)
    {
        std::vector<float> left ((size_t) n), right ((size_t) n), wantLeft ((size_t) n), wantRight ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = rng() % 3 == 0 ? specials[rng() % 10] : sample (Signal::noise, rng, i);
            right[(size_t) i] = rng() % 3 == 0 ? specials[rng() % 10] : sample (Signal::huge, rng, i);
            wantLeft[(size_t) i] = roundTrip (left[(size_t) i]);
            wantRight[(size_t) i] = roundTrip (right[(size_t) i]);
        }
        BandEq::filterChain (links, 2, left.data(), right.data(), n);
        ASSERT_EQ (0, std::memcmp (left.data(), wantLeft.data(), sizeof (float) * (size_t) n)) << n << " samples, left";
        ASSERT_EQ (0, std::memcmp (right.data(), wantRight.data(), sizeof (float) * (size_t) n)) << n << " samples, right";
    }
}

namespace
{
    // The same bits, or both NaN: where two NaNs meet in a sum, which one comes out (its sign) is
    // down to the order the compiler gave the operands. The equaliser never plays a NaN: it
    // clears its filters and plays silence at that sample.
    template <typename T>
    bool sameOrBothNaN (T a, T b)
    {
        return std::memcmp (&a, &b, sizeof (T)) == 0 || (std::isnan (a) && std::isnan (b));
    }
}

// The FIR modes' corrections run their chain in the form that halves the filters of the steps
// changing to mid/side in place of the signal. It gives the bits of the plain form (any NaN for a
// NaN): outputs and every state, over calls of 1, 7, 16, 37 and other lengths, every stereo mode
// (passing lanes on steps that change domain included), chains of several plans, redesigns
// between calls (coefficients read again into halved steps), new section counts, cleared states
// read again, links joining and leaving, mono (the right lane a copy of the left), and signals with
// signed zeros, huge, subnormal (in float), infinite and NaN values.
TEST (EqBandChainReference, TheUnhalvedMidSideFormGivesTheBitsOfThePlainOne)
{
    const Signal signals[] = { Signal::noise, Signal::nonFinite, Signal::zeros, Signal::huge, Signal::tiny };
    constexpr int poolSize = numBands + 6;
    const int lengths[] = { 1, 7, 16, 37, 16, 16, 3, 64, 65, 5, 16, 200 };
    struct Run
    {
        explicit Run (bool unhalved) : cache (unhalved) {}
        BandEq::ChainCache cache;
        std::vector<std::array<BandEq::CascadeState, 2>> state = std::vector<std::array<BandEq::CascadeState, 2>> ((size_t) poolSize);
        std::vector<float> left = std::vector<float> (200), right = std::vector<float> (200);
    };

    for (int variant = 0; variant < 15; ++variant)
    {
        const Signal sig = signals[(size_t) (variant % 5)];
        const bool mono = variant % 4 == 1;
        SCOPED_TRACE (testing::Message() << "variant " << variant);
        std::minstd_rand rng ((unsigned) (501 + variant));
        // Mostly one section, or up to 14 (chains of several plans).
        auto sections = [&] { return variant % 3 == 2 ? 1 + (int) (rng() % 14) : (rng() % 4 == 0 ? 2 : 1); };

        std::vector<BiquadCascade> cascades ((size_t) poolSize);
        std::vector<uint32_t> designs ((size_t) poolSize, 0);
        std::vector<int32_t> modes ((size_t) poolSize);
        std::vector<bool> in ((size_t) poolSize);
        for (int b = 0; b < poolSize; ++b)
        {
            cascades[(size_t) b] = makeCascade (rng, sections());
            modes[(size_t) b] = (int32_t) (rng() % 6);
            in[(size_t) b] = b < numBands && rng() % 5 != 0;
        }

        Run unhalved (true), plain (false);
        uint32_t stateWrites = 0, linkChanges = 0;
        int midSideSteps = 0;
        for (int call = 0; call < 300; ++call)
        {
            const int n = lengths[(size_t) (call % 12)] == 16 && call % 5 == 0 ? 1 + (int) (rng() % 64) : lengths[(size_t) (call % 12)];
            for (int i = 0; i < n; ++i)
            {
                const float l = sample (sig, rng, call * 16 + i);
                const float r = mono ? l : sample (sig, rng, call * 16 + i + 7);
                for (auto* run : { &unhalved, &plain })
                {
                    run->left[(size_t) i] = l;
                    run->right[(size_t) i] = r;
                }
            }
            for (auto* run : { &unhalved, &plain })
            {
                std::vector<BandEq::ChainLink> chain;
                std::vector<uint32_t> chainDesigns;
                for (int b = 0; b < poolSize; ++b)
                    if (in[(size_t) b])
                    {
                        chain.push_back ({ &cascades[(size_t) b], run->state[(size_t) b].data(), modes[(size_t) b] });
                        chainDesigns.push_back (designs[(size_t) b]);
                        midSideSteps += run == &plain && (modes[(size_t) b] == 3 || modes[(size_t) b] == 4);
                    }
                BandEq::filterChain (run->cache, linkChanges, chain.data(), chainDesigns.data(), stateWrites, (int) chain.size(),
                                     run->left.data(), run->right.data(), n);
            }

            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (sameOrBothNaN (unhalved.left[(size_t) i], plain.left[(size_t) i])) << "call " << call << ", left, sample " << i;
                ASSERT_TRUE (sameOrBothNaN (unhalved.right[(size_t) i], plain.right[(size_t) i])) << "call " << call << ", right, sample " << i;
            }
            for (int b = 0; b < poolSize; ++b)
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < 2 * maxSections; ++k)
                        ASSERT_TRUE (sameOrBothNaN (unhalved.state[(size_t) b][(size_t) ch][(size_t) k], plain.state[(size_t) b][(size_t) ch][(size_t) k]))
                            << "call " << call << ", band " << b << ", state " << ch << "/" << k;

            // Between calls: cleared states are read again, one of them written from outside.
            changeBetweenCalls (rng, 10, poolSize, cascades, designs, modes, in, stateWrites, linkChanges, sections, [&] (int band)
            {
                for (auto* run : { &unhalved, &plain })
                {
                    run->state[(size_t) band] = {};
                    run->state[(size_t) band][1][0] = 1.0e-3;
                }
            });
        }
        EXPECT_GT (midSideSteps, 0);
    }
}
