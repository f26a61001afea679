// The equaliser's band chain held bit for bit against the kept copy of the chain before its runs
// were reworked for speed: every band count up to 24, cascades of 1 to 14 sections, all five
// stereo modes mixed (and out-of-range modes, which run as STEREO), calls of 1 to 16 samples and
// longer, cascades changing between calls, and signals with signed zeros, huge, subnormal,
// infinite and NaN values.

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
    // Bit for bit, the sign of zero included; a NaN matches any NaN (which of two NaN operands an
    // operation passes on depends on the compiler's operand order, and every NaN plays the same).
    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); }
    bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); }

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
}

TEST (EqBandChainReference, TheChainFiltersBitForBitAsTheKeptChain)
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

            std::vector<std::array<BandEq::CascadeState, 2>> state ((size_t) count), kept ((size_t) count);
            std::vector<BandEq::ChainLink> chain, keptChain;
            for (int b = 0; b < count; ++b)
            {
                chain.push_back ({ &cascades[(size_t) b], state[(size_t) b].data(), modes[(size_t) b] });
                keptChain.push_back ({ &cascades[(size_t) b], kept[(size_t) b].data(), modes[(size_t) b] });
            }

            std::vector<float> left (64), right (64), keptLeft (64), keptRight (64);
            for (int call = 0; call < 160; ++call)
            {
                // Calls of 1..16 samples, now and then a longer one.
                const int n = call % 23 == 22 ? 17 + (int) (rng() % 48) : 1 + (int) (rng() % 16);
                for (int i = 0; i < n; ++i)
                {
                    left[(size_t) i] = keptLeft[(size_t) i] = sample (sig, rng, call * 16 + i);
                    right[(size_t) i] = keptRight[(size_t) i] = sample (sig, rng, call * 16 + i + 7);
                }
                BandEq::filterChain (chain.data(), count, left.data(), right.data(), n);
                torvelin::test::reference::filterChain (keptChain.data(), count, keptLeft.data(), keptRight.data(), n);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (left[(size_t) i], keptLeft[(size_t) i]) && sameBits (right[(size_t) i], keptRight[(size_t) i]))
                        << "call " << call << ", sample " << i << ": " << left[(size_t) i] << " vs " << keptLeft[(size_t) i];

                // Now and then a band's cascade changes (another design, another section count),
                // as the dynamic corrections and the glides redesign between calls.
                if (count > 0 && call % 5 == 4)
                {
                    const int b = (int) (rng() % (unsigned) count);
                    cascades[(size_t) b] = makeCascade (rng, sections (b));
                }
            }

            for (int b = 0; b < count; ++b)
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < 2 * maxSections; ++k)
                        ASSERT_TRUE (sameBits (state[(size_t) b][(size_t) ch][(size_t) k], kept[(size_t) b][(size_t) ch][(size_t) k]))
                            << "band " << b << ", channel " << ch << ", state " << k;
        }
}
