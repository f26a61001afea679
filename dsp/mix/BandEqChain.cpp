#include "dsp/mix/BandEqualiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <immintrin.h>
#endif

#if defined (__GNUC__)
 #define TORVELIN_CHAIN_ALWAYS_INLINE __attribute__ ((always_inline))
#else
 #define TORVELIN_CHAIN_ALWAYS_INLINE
#endif

#if defined (__GNUC__) && defined (__x86_64__)
 #define TORVELIN_CHAIN_FUSED 1
#else
 #define TORVELIN_CHAIN_FUSED 0
#endif

namespace torvelin::mix
{

//==================================================================================================
// The band chain. It runs as a plan of steps: each step is one biquad section on both lanes of a
// pair, with coefficients and states per lane. The lanes are left and right, or mid and side
// (m = (l + r) / 2, s = (l - r) / 2) while MID and SIDE bands run; the pair changes domain only
// where consecutive steps need the other one. A band on one channel fills one lane of a step and
// leaves the other lane's value as it is; a later section on the other lane of the same domain,
// with nothing on that lane between, fills the free lane of that step (a LEFT band then a RIGHT
// band, a MID band then a SIDE band, the sections of a many-section band beside the next band's):
// lanes are independent, so the order of the two does not change a bit. The signal stays in
// double from the chain's start to its end.
namespace
{
    struct alignas (16) ChainStep
    {
        double b0[2], b1[2], b2[2], a1[2], a2[2];
        double s0[2], s1[2];
        uint64_t keep[2];          // all ones in the lanes the step filters
        double* state[2];          // each lane's state between calls (null: the lane passes)
        int32_t toDomain;          // -1, or the domain to change to before the step (0 left/right, 1 mid/side)
        bool passes;               // a lane passes its value
        // A change to mid/side that leaves out the halving: the step's b0, b1 and b2 are halved
        // instead (the products come out the same; they differ only where the sum is subnormal).
        bool halved;
    };

    // Runs of this many samples go through every step of a plan in turn, held in registers: a
    // step's recursion waits on its own previous sample only, so the processor overlaps step k + 1's
    // first samples with step k's later ones. (Runs of 2, 8 and 16 samples were slower; a wavefront
    // of runs through memory, each step a run behind the one before, was no faster.)
    constexpr int chainRun = 4;
    // Samples a chain takes per pass through its plans.
    constexpr int chainSegment = 64;

    // Where a link's section went in a chain's plans: its plan, its step, its lane (-1: both).
    struct SectionAt
    {
        uint8_t plan = 0;
        uint8_t step = 0;
        int8_t lane = -1;
    };

    struct ChainPlan
    {
        // Steps per plan: a longer chain runs as several plans, one after the other.
        static constexpr int capacity = 32;
        std::array<ChainStep, capacity> steps;
        int numSteps = 0;
        bool endsMidSide = false;

        // The plan of the links from `first` on, as many as fit, with their states; returns the
        // link after the last one taken. With `where`, section i of link k is noted at
        // where[k * maxSections + i], as in plan `planIndex`.
        int build (const BandEq::ChainLink* chain, int first, int numLinks, SectionAt* where = nullptr, int planIndex = 0,
                   bool halve = false) noexcept
        {
            numSteps = 0;
            int domain = 0, pendingDomain = -1;
            int freeFrom[2] = { 0, 0 };    // per lane: the first step after the last one that filters it
            int k = first;
            for (; k < numLinks; ++k)
            {
                const auto& link = chain[k];
                const int count = link.cascade->count;
                if (numSteps + count > capacity)
                    break;
                int lane = -1, bandDomain = 0;
                double* base[2] = { link.state[0].data(), link.state[1].data() };
                switch ((StereoMode) link.stereo)
                {
                    case StereoMode::left:  lane = 0; break;
                    case StereoMode::right: lane = 1; break;
                    case StereoMode::mid:   lane = 0; bandDomain = 1; break;
                    case StereoMode::side:  lane = 1; bandDomain = 1; base[1] = link.state[0].data(); break;
                    case StereoMode::stereo:
                    default: break;
                }
                if (count > 0 && bandDomain != domain)
                {
                    domain = pendingDomain = bandDomain;
                    freeFrom[0] = freeFrom[1] = numSteps;
                }

                const Biquad* biquads = link.cascade->biquads.data();
                if (lane < 0)
                {
                    for (int i = 0; i < count; ++i)
                    {
                        ChainStep& step = steps[(size_t) numSteps++];
                        step.halved = false;
                        fill (step, 0, biquads[i], base[0] + 2 * i);
                        fill (step, 1, biquads[i], base[1] + 2 * i);
                        step.toDomain = pendingDomain;
                        step.passes = false;
                        pendingDomain = -1;
                        if (where != nullptr)
                            where[k * maxSections + i] = { (uint8_t) planIndex, (uint8_t) (numSteps - 1), -1 };
                    }
                    freeFrom[0] = freeFrom[1] = numSteps;
                    continue;
                }
                for (int i = 0; i < count; ++i)
                {
                    int at = freeFrom[lane];
                    if (at < numSteps)
                    {
                        steps[(size_t) at].passes = false;
                    }
                    else
                    {
                        at = numSteps++;
                        ChainStep& step = steps[(size_t) at];
                        step.halved = false;
                        pass (step, 1 - lane);
                        step.toDomain = pendingDomain;
                        step.passes = true;
                        pendingDomain = -1;
                    }
                    fill (steps[(size_t) at], lane, biquads[i], base[lane] + 2 * i);
                    freeFrom[lane] = at + 1;
                    if (where != nullptr)
                        where[k * maxSections + i] = { (uint8_t) planIndex, (uint8_t) at, (int8_t) lane };
                }
            }
            endsMidSide = domain == 1;
            for (int i = 0; i < numSteps; ++i)
            {
                auto& step = steps[(size_t) i];
                step.halved = false;
                if (halve && step.toDomain == 1)
                {
                    step.halved = true;
                    for (int l = 0; l < 2; ++l)
                    {
                        step.b0[l] *= 0.5;
                        step.b1[l] *= 0.5;
                        step.b2[l] *= 0.5;
                    }
                }
            }
            return k;
        }

        // Lane l of a step filters with `b` from the state at `state`.
        static void fill (ChainStep& step, int l, const Biquad& b, double* state) noexcept
        {
            setFilter (step, l, b);
            step.s0[l] = state[0];
            step.s1[l] = state[1];
            step.keep[l] = ~(uint64_t) 0;
            step.state[l] = state;
        }

        static void setFilter (ChainStep& step, int l, const Biquad& b) noexcept
        {
            const double scale = step.halved ? 0.5 : 1.0;
            step.b0[l] = b.b0 * scale;
            step.b1[l] = b.b1 * scale;
            step.b2[l] = b.b2 * scale;
            step.a1[l] = b.a1;
            step.a2[l] = b.a2;
        }

        // Lane l of a step passes its value (its filter runs on zeros, its state is not kept).
        static void pass (ChainStep& step, int l) noexcept
        {
            step.b0[l] = step.b1[l] = step.b2[l] = step.a1[l] = step.a2[l] = 0.0;
            step.s0[l] = step.s1[l] = 0.0;
            step.keep[l] = 0;
            step.state[l] = nullptr;
        }

        // The states as a fresh build would take them: the links' own, zeros in passing lanes.
        void loadStates() noexcept
        {
            for (int k = 0; k < numSteps; ++k)
            {
                auto& step = steps[(size_t) k];
                for (int l = 0; l < 2; ++l)
                {
                    const double* state = step.state[l];
                    step.s0[l] = state != nullptr ? state[0] : 0.0;
                    step.s1[l] = state != nullptr ? state[1] : 0.0;
                }
            }
        }

        void storeStates() const noexcept
        {
            for (int k = 0; k < numSteps; ++k)
            {
                const auto& step = steps[(size_t) k];
                for (int l = 0; l < 2; ++l)
                    if (step.state[l] != nullptr)
                    {
                        step.state[l][0] = step.s0[l];
                        step.state[l][1] = step.s1[l];
                    }
            }
        }
    };

#if defined (__SSE2__) || defined (_M_X64)
    inline __m128d toMidSide (__m128d v) noexcept
    {
        const __m128d l = _mm_unpacklo_pd (v, v);
        const __m128d r = _mm_xor_pd (_mm_unpackhi_pd (v, v), _mm_set_pd (-0.0, 0.0));
        return _mm_mul_pd (_mm_add_pd (l, r), _mm_set1_pd (0.5));
    }

    inline __m128d toLeftRight (__m128d v) noexcept
    {
        const __m128d m = _mm_unpacklo_pd (v, v);
        const __m128d s = _mm_xor_pd (_mm_unpackhi_pd (v, v), _mm_set_pd (-0.0, 0.0));
        return _mm_add_pd (m, s);
    }

    // Up to chainRun pairs in `v` through one step.
    // runStep, runPlan and the section are always inlined, so that runPlanRunsFused (below) holds
    // their arithmetic itself and fuses it, whatever the inliner would decide (a build with
    // sanitizers once left runPlan a call, which ran the chain unfused there and changed its bits).
    template <int M>
    forcedinline void runStep (ChainStep& step, __m128d* v, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        if (step.toDomain >= 0)
        {
            if (step.halved)
                for (int j = 0; j < count; ++j)
                    v[j] = toLeftRight (v[j]);  // (l + r, l - r): twice mid and side
            else
                for (int j = 0; j < count; ++j)
                    v[j] = step.toDomain == 1 ? toMidSide (v[j]) : toLeftRight (v[j]);
        }
        const __m128d b0 = _mm_load_pd (step.b0), b1 = _mm_load_pd (step.b1), b2 = _mm_load_pd (step.b2);
        const __m128d a1 = _mm_load_pd (step.a1), a2 = _mm_load_pd (step.a2);
        __m128d s0 = _mm_load_pd (step.s0), s1 = _mm_load_pd (step.s1);
        // Transposed direct form II; the input's term joins the state first, so the wait on the
        // previous output is a multiply and one subtraction.
        auto section = [&] (__m128d in) TORVELIN_CHAIN_ALWAYS_INLINE
        {
            const __m128d out = _mm_add_pd (_mm_mul_pd (b0, in), s0);
            s0 = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (b1, in), s1), _mm_mul_pd (a1, out));
            s1 = _mm_sub_pd (_mm_mul_pd (b2, in), _mm_mul_pd (a2, out));
            return out;
        };
        if (step.passes)
        {
            // The passing lane's value is kept as it was, whatever its filter's state did.
            const __m128d keep = _mm_load_pd (reinterpret_cast<const double*> (step.keep));
            const __m128d passScale = _mm_set1_pd (step.halved ? 0.5 : 1.0);
            if (step.halved)
                for (int j = 0; j < count; ++j)
                    v[j] = _mm_or_pd (_mm_and_pd (keep, section (v[j])), _mm_andnot_pd (keep, _mm_mul_pd (v[j], passScale)));
            else
                for (int j = 0; j < count; ++j)
                    v[j] = _mm_or_pd (_mm_and_pd (keep, section (v[j])), _mm_andnot_pd (keep, v[j]));
        }
        else
        {
            for (int j = 0; j < count; ++j)
                v[j] = section (v[j]);
        }
        _mm_store_pd (step.s0, s0);
        _mm_store_pd (step.s1, s1);
    }

    // Up to chainRun samples (pairs in `x`) through every step of a plan.
    template <int M>
    forcedinline void runPlan (ChainPlan& plan, double* x, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        __m128d v[chainRun];
        for (int j = 0; j < count; ++j)
            v[j] = _mm_load_pd (x + 2 * j);
        for (int k = 0; k < plan.numSteps; ++k)
            runStep<M> (plan.steps[(size_t) k], v, m);
        if (plan.endsMidSide)
            for (int j = 0; j < count; ++j)
                v[j] = toLeftRight (v[j]);
        for (int j = 0; j < count; ++j)
            _mm_store_pd (x + 2 * j, v[j]);
    }

#else
    template <int M>
    forcedinline void runPlan (ChainPlan& plan, double* x, int m) noexcept
    {
        const int count = M > 0 ? M : m;
        auto change = [&] (int domain)
        {
            for (int j = 0; j < count; ++j)
            {
                const double a = x[2 * j], b = x[2 * j + 1];
                x[2 * j] = domain == 1 ? (a + b) * 0.5 : a + b;
                x[2 * j + 1] = domain == 1 ? (a + -b) * 0.5 : a + -b;
            }
        };
        for (int k = 0; k < plan.numSteps; ++k)
        {
            auto& step = plan.steps[(size_t) k];
            if (step.toDomain >= 0)
                change (step.halved ? 0 : step.toDomain);
            for (int l = 0; l < 2; ++l)
            {
                double s0 = step.s0[l], s1 = step.s1[l];
                for (int j = 0; j < count; ++j)
                {
                    const double in = x[2 * j + l];
                    const double out = step.b0[l] * in + s0;
                    s0 = (step.b1[l] * in + s1) - step.a1[l] * out;
                    s1 = step.b2[l] * in - step.a2[l] * out;
                    if (step.keep[l] != 0)
                        x[2 * j + l] = out;
                    else if (step.halved)
                        x[2 * j + l] = in * 0.5;
                }
                step.s0[l] = s0;
                step.s1[l] = s1;
            }
        }
        if (plan.endsMidSide)
            change (0);
    }
#endif
}

namespace
{
    // A chain over a run of samples in segments of pairs; `plans (pairs, n)` runs a segment of n
    // pairs through every plan.
    template <typename Plans>
    void runSegments (float* left, float* right, int numSamples, Plans&& plans) noexcept
    {
        alignas (16) double pairs[2 * chainSegment];
        for (int start = 0; start < numSamples; start += chainSegment)
        {
            const int n = std::min (chainSegment, numSamples - start);
            float* l = left + start;
            float* r = right + start;
            int j = 0;
#if defined (__SSE2__) || defined (_M_X64)
            // Whole pairs in and out: the runs load each pair as one, which a pair stored as two
            // halves would make wait until both halves reached the cache.
            for (; j + 4 <= n; j += 4)
            {
                const __m128 l4 = _mm_loadu_ps (l + j), r4 = _mm_loadu_ps (r + j);
                const __m128d lLow = _mm_cvtps_pd (l4), rLow = _mm_cvtps_pd (r4);
                const __m128d lHigh = _mm_cvtps_pd (_mm_movehl_ps (l4, l4)), rHigh = _mm_cvtps_pd (_mm_movehl_ps (r4, r4));
                _mm_store_pd (pairs + 2 * j, _mm_unpacklo_pd (lLow, rLow));
                _mm_store_pd (pairs + 2 * j + 2, _mm_unpackhi_pd (lLow, rLow));
                _mm_store_pd (pairs + 2 * j + 4, _mm_unpacklo_pd (lHigh, rHigh));
                _mm_store_pd (pairs + 2 * j + 6, _mm_unpackhi_pd (lHigh, rHigh));
            }
            for (; j < n; ++j)
                _mm_store_pd (pairs + 2 * j, _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (l + j), _mm_load_ss (r + j))));
#endif
            for (; j < n; ++j)
            {
                pairs[2 * j] = l[j];
                pairs[2 * j + 1] = r[j];
            }
            plans (pairs, n);
            j = 0;
#if defined (__SSE2__) || defined (_M_X64)
            for (; j + 4 <= n; j += 4)
            {
                const __m128 p01 = _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (pairs + 2 * j)), _mm_cvtpd_ps (_mm_load_pd (pairs + 2 * j + 2)));
                const __m128 p23 = _mm_movelh_ps (_mm_cvtpd_ps (_mm_load_pd (pairs + 2 * j + 4)), _mm_cvtpd_ps (_mm_load_pd (pairs + 2 * j + 6)));
                // p01 = l0 r0 l1 r1, p23 = l2 r2 l3 r3
                _mm_storeu_ps (l + j, _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0)));
                _mm_storeu_ps (r + j, _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1)));
            }
#endif
            for (; j < n; ++j)
            {
                l[j] = (float) pairs[2 * j];
                r[j] = (float) pairs[2 * j + 1];
            }
        }
    }

    // The runs of a segment through every step of a plan.
    forcedinline void runPlanRuns (ChainPlan& plan, double* pairs, int n) noexcept
    {
        int j = 0;
        for (; j + chainRun <= n; j += chainRun)
            runPlan<chainRun> (plan, pairs + 2 * j, chainRun);
        if (j < n)
            runPlan<0> (plan, pairs + 2 * j, n - j);
    }

#if TORVELIN_CHAIN_FUSED
    // The same runs built for AVX2 and FMA, where GCC fuses each product with the sum after it into
    // one multiply-add (one rounding where there were two; a clang build keeps them apart) and uses
    // the three-operand forms: half the operations, so far more of the steps overlap. The chain's
    // output moves by those roundings only, far below -90 dB of the unfused chain; nothing is
    // decided on it but whether a correction designed for no move has died away below 1e-9.
    __attribute__ ((target ("avx2,fma"))) void runPlanRunsFused (ChainPlan& plan, double* pairs, int n) noexcept
    {
        runPlanRuns (plan, pairs, n);
    }

    // Worked out once at start-up, never on the audio thread.
    const bool chainFused = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }();
#endif

    // One plan over a segment of n pairs, from its links' states and back to them.
    void runSegment (ChainPlan& plan, double* pairs, int n) noexcept
    {
#if TORVELIN_CHAIN_FUSED
        if (chainFused)
            runPlanRunsFused (plan, pairs, n);
        else
#endif
            runPlanRuns (plan, pairs, n);
        plan.storeStates();
    }
}

void BandEq::filterChain (const ChainLink* chain, int numLinks, float* left, float* right, int numSamples) noexcept
{
    if (numLinks <= 0)
        return;
    ChainPlan plan;
    runSegments (left, right, numSamples, [&] (double* pairs, int n)
    {
        for (int first = 0; first < numLinks;)
        {
            first = plan.build (chain, first, numLinks);
            runSegment (plan, pairs, n);
        }
    });
}

struct BandEq::ChainCache::Plans
{
    struct Key
    {
        const BiquadCascade* cascade = nullptr;
        const CascadeState* state = nullptr;
        int32_t stereo = 0;
        int32_t count = 0;
    };
    uint32_t stateWrites = 0;
    uint32_t linkChanges = 0;
    bool halve = false;

    // Every link takes at least one plan's room (a cascade has fewer sections than a plan has
    // steps), so a chain of up to numBands links needs at most numBands plans.
    std::array<ChainPlan, numBands> plans;
    int numPlans = 0;
    int numLinks = -1;                  // -1: nothing planned
    std::array<Key, numBands> keys;
    std::array<uint32_t, numBands> designs;     // each link's design count, as its plan has it
    std::array<SectionAt, (size_t) numBands * maxSections> where;
};

BandEq::ChainCache::ChainCache (bool midSideUnhalved) : plans (std::make_unique<Plans>())
{
    plans->halve = midSideUnhalved;
}
BandEq::ChainCache::~ChainCache() = default;

void BandEq::filterChain (ChainCache& cache, uint32_t linkChanges, const ChainLink* chain, const uint32_t* designs,
                          uint32_t stateWrites, int numLinks, float* left, float* right, int numSamples) noexcept
{
    auto& c = *cache.plans;
    if (numLinks > numBands)
    {
        c.numLinks = -1;
        filterChain (chain, numLinks, left, right, numSamples);
        return;
    }
    if (numLinks <= 0)
        return;

    // The same links as last time, unless they may have changed, and the links whose design count
    // moved (a bit each: numBands fit). Only those links' cascades are read, and the plans stay
    // as long as their section counts do.
    bool same = c.numLinks == numLinks;
    if (same && c.linkChanges != linkChanges)
        for (int k = 0; same && k < numLinks; ++k)
        {
            const auto& key = c.keys[(size_t) k];
            const auto& link = chain[k];
            same = key.cascade == link.cascade && key.state == link.state && key.stereo == link.stereo;
        }
    c.linkChanges = linkChanges;
    uint32_t moved = 0;
    if (same)
    {
        int k = 0;
#if defined (__SSE2__) || defined (_M_X64)
        for (; k + 4 <= numLinks; k += 4)
        {
            const __m128i was = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (c.designs.data() + k));
            const __m128i now = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (designs + k));
            moved |= (uint32_t) (~_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (was, now))) & 15) << k;
        }
#endif
        for (; k < numLinks; ++k)
            moved |= (uint32_t) (c.designs[(size_t) k] != designs[k]) << k;
    }

    // The filters redesigned since the last call are read again.
    for (uint32_t m = moved; same && m != 0; m &= m - 1)
    {
        const int k = lowestBit (m);
        auto& key = c.keys[(size_t) k];
        if (key.count != key.cascade->count)
        {
            same = false;
            break;
        }
        c.designs[(size_t) k] = designs[k];
        for (int i = 0; i < key.count; ++i)
        {
            const auto& at = c.where[(size_t) (k * maxSections + i)];
            auto& step = c.plans[at.plan].steps[at.step];
            const auto& biquad = key.cascade->biquads[(size_t) i];
            if (at.lane != 1)
                ChainPlan::setFilter (step, 0, biquad);
            if (at.lane != 0)
                ChainPlan::setFilter (step, 1, biquad);
        }
    }

    bool loadStates = c.stateWrites != stateWrites;
    if (! same)
    {
        c.numPlans = 0;
        for (int first = 0; first < numLinks; ++c.numPlans)
            first = c.plans[(size_t) c.numPlans].build (chain, first, numLinks, c.where.data(), c.numPlans, c.halve);
        for (int k = 0; k < numLinks; ++k)
        {
            c.keys[(size_t) k] = { chain[k].cascade, chain[k].state, chain[k].stereo, chain[k].cascade->count };
            c.designs[(size_t) k] = designs[k];
        }
        c.numLinks = numLinks;
        loadStates = false;  // the build took them
    }
    c.stateWrites = stateWrites;

    runSegments (left, right, numSamples, [&] (double* pairs, int n)
    {
        for (int p = 0; p < c.numPlans; ++p)
        {
            auto& plan = c.plans[(size_t) p];
            if (loadStates)
                plan.loadStates();
            runSegment (plan, pairs, n);
        }
        loadStates = false;  // the plans hold them from here on
    });
}

} // namespace torvelin::mix
