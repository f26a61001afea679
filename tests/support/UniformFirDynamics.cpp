// The reference equaliser (see UniformFirBandEq.h), its dynamic bands' detectors: the code as it
// stood, in its own namespace.

#include "support/UniformFirBandEqCommon.h"
#include "dsp/mix/EqDetectors.h"

namespace torvelin::mix::uniform
{

namespace
{
    // The detector filters of one block, one chain per column: coefficients, states and inputs.
    struct DetectorChains
    {
        const double *b0, *b1, *b2, *a1, *a2;
        double *s0, *s1;
        const double* const* input;
        int count;   // a multiple of four
    };

    using DetectorLevels = float[BandEq::blockLength][2 * numBands + 4];

    // Every chain, sample by sample, two to a register: the arithmetic of runBiquad on each, then
    // the level |(float) y| (the rounding first, then the sign dropped, as std::abs of the float).
    void runDetectorChains (const DetectorChains& d, DetectorLevels& levels, int numSamples) noexcept
    {
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 floatAbs = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < d.count; c += 2)
            {
                const __m128d x = _mm_set_pd (d.input[c + 1][i], d.input[c][i]);
                const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (d.b0 + c), x), _mm_load_pd (d.s0 + c));
                _mm_store_pd (d.s0 + c, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_load_pd (d.b1 + c), x), _mm_mul_pd (_mm_load_pd (d.a1 + c), y)),
                                                    _mm_load_pd (d.s1 + c)));
                _mm_store_pd (d.s1 + c, _mm_sub_pd (_mm_mul_pd (_mm_load_pd (d.b2 + c), x), _mm_mul_pd (_mm_load_pd (d.a2 + c), y)));
                _mm_storel_pi (reinterpret_cast<__m64*> (levels[i] + c), _mm_and_ps (_mm_cvtpd_ps (y), floatAbs));
            }
#else
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < d.count; ++c)
            {
                const Biquad b { d.b0[c], d.b1[c], d.b2[c], d.a1[c], d.a2[c] };
                double st[2] = { d.s0[c], d.s1[c] };
                levels[i][c] = std::abs ((float) runBiquad (b, st, d.input[c][i]));
                d.s0[c] = st[0];
                d.s1[c] = st[1];
            }
#endif
    }

#if TORVELIN_EQ_AVX
    // The same four to a register, where the processor has AVX (plain multiplies and adds, no fused
    // ones, so every value is the same). Unaligned loads: some compilers do not align the stack to
    // 32 bytes.
    __attribute__ ((target ("avx"))) void runDetectorChainsAvx (const DetectorChains& d, DetectorLevels& levels, int numSamples) noexcept
    {
        const __m128 floatAbs = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < d.count; c += 4)
            {
                const __m256d x = _mm256_set_pd (d.input[c + 3][i], d.input[c + 2][i], d.input[c + 1][i], d.input[c][i]);
                const __m256d y = _mm256_add_pd (_mm256_mul_pd (_mm256_loadu_pd (d.b0 + c), x), _mm256_loadu_pd (d.s0 + c));
                _mm256_storeu_pd (d.s0 + c, _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_loadu_pd (d.b1 + c), x),
                                                                         _mm256_mul_pd (_mm256_loadu_pd (d.a1 + c), y)),
                                                          _mm256_loadu_pd (d.s1 + c)));
                _mm256_storeu_pd (d.s1 + c, _mm256_sub_pd (_mm256_mul_pd (_mm256_loadu_pd (d.b2 + c), x),
                                                          _mm256_mul_pd (_mm256_loadu_pd (d.a2 + c), y)));
                _mm_storeu_ps (levels[i] + c, _mm_and_ps (_mm256_cvtpd_ps (y), floatAbs));
            }
    }
#endif
}

// The detectors of the dynamic bands over a run of samples. They hear the equaliser's input (or,
// in the FIR modes, its delayed copy), never the filtered signal, so each band can follow its
// input through the whole run before the bands filter it.
void BandEq::runDetectors (const float* left, const float* right, int numSamples, bool firPath) noexcept
{
    numSamples = std::min (numSamples, (int) blockLength);
    auto runs = [&] (const BandState& st)
    {
        return firPath ? st.dynamicCount != 0 : (st.active && st.cascade.count != 0 && bandIsDynamic (st.band));
    };

    // The FIR modes follow in single precision, through the equaliser's own bank (held against
    // the double detectors in its own tests), so that these renders differ from the equaliser's in
    // their convolution only. A bank per block gives the bits of one kept across blocks: the
    // states it takes and gives back are floats either way.
    if (firPath)
    {
        torvelin::mix::EqFastDetectorBank bank;
        bank.setWidth (torvelin::mix::EqFastDetectorBank::widestSupported());
        torvelin::mix::EqDetectorBank::Band list[numBands];
        int count = 0;
        for (auto& st : bands)
            if (runs (st))
                list[count++] = { &st.detector, &st.detectorState, &st.envelope, st.band.stereo };
        bank.assign (list, count);
        bank.run (left, right, numSamples, attackCoeff, releaseCoeff);
        bank.release();
        return;
    }

    // The four signals a detector can hear, in double as the detector filters run.
    alignas (16) double sources[4][blockLength];
    for (int i = 0; i < numSamples; ++i)
    {
        sources[0][i] = left[i];
        sources[1][i] = right[i];
        sources[2][i] = (left[i] + right[i]) * 0.5f;
        sources[3][i] = (left[i] - right[i]) * 0.5f;
    }

    // One chain per detector filter: a STEREO band has two (left and right), the others one. Each
    // chain is a recursion of its own, so they run side by side, two to a register, sample by
    // sample: the arithmetic of runBiquad on each, in the same order.
    constexpr int maxChains = 2 * numBands;
    alignas (16) double b0[maxChains + 4], b1[maxChains + 4], b2[maxChains + 4], a1[maxChains + 4], a2[maxChains + 4];
    alignas (16) double s0[maxChains + 4], s1[maxChains + 4];
    const double* input[maxChains + 4];
    double* state[maxChains];
    BandState* following[numBands];
    int numChains = 0, numFollowing = 0;

    auto addChain = [&] (const Biquad& b, double* st, const double* source)
    {
        b0[numChains] = b.b0;
        b1[numChains] = b.b1;
        b2[numChains] = b.b2;
        a1[numChains] = b.a1;
        a2[numChains] = b.a2;
        s0[numChains] = st[0];
        s1[numChains] = st[1];
        state[numChains] = st;
        input[numChains] = source;
        ++numChains;
    };

    // Follower b hears chain b; a STEREO band also hears the louder of that and its right chain,
    // which comes after every first chain. The STEREO bands come first, so the louder-of-two is
    // taken over one contiguous run.
    for (auto& st : bands)
        if (runs (st) && ((StereoMode) st.band.stereo == StereoMode::stereo || st.band.stereo < 0 || st.band.stereo > 4))
        {
            addChain (st.detector, st.detectorState[0].data(), sources[0]);
            following[numFollowing++] = &st;
        }
    const int numStereo = numFollowing;
    for (auto& st : bands)
    {
        if (! runs (st))
            continue;
        double* d0 = st.detectorState[0].data();
        double* d1 = st.detectorState[1].data();
        switch ((StereoMode) st.band.stereo)
        {
            case StereoMode::left:  addChain (st.detector, d0, sources[0]); break;
            case StereoMode::right: addChain (st.detector, d1, sources[1]); break;
            case StereoMode::mid:   addChain (st.detector, d0, sources[2]); break;
            case StereoMode::side:  addChain (st.detector, d0, sources[3]); break;
            case StereoMode::stereo:
            default:
                continue;
        }
        following[numFollowing++] = &st;
    }
    for (int b = 0; b < numStereo; ++b)
        addChain (following[b]->detector, following[b]->detectorState[1].data(), sources[1]);

    if (numFollowing == 0)
        return;

    // The chain count is filled up to a multiple of four with silent partners, so every register is full.
    const int paddedChains = (numChains + 3) & ~3;
    for (int c = numChains; c < paddedChains; ++c)
    {
        b0[c] = b1[c] = b2[c] = a1[c] = a2[c] = 0.0;
        s0[c] = s1[c] = 0.0;
        input[c] = input[numChains - 1];
    }

    alignas (16) float levels[blockLength][maxChains + 4];
    const DetectorChains chains { b0, b1, b2, a1, a2, s0, s1, input, paddedChains };
#if TORVELIN_EQ_AVX
    if (useAvx)
        runDetectorChainsAvx (chains, levels, numSamples);
    else
#endif
        runDetectorChains (chains, levels, numSamples);

    for (int c = 0; c < numChains; ++c)
    {
        state[c][0] = s0[c];
        state[c][1] = s1[c];
    }

    // The followers, four bands to a register: each moves towards its level at the attack or the
    // release rate, whichever the direction asks for.
    alignas (16) float envelopes[numBands];
    for (int b = 0; b < numFollowing; ++b)
        envelopes[b] = following[b]->envelope;
    const int numQuads = (numFollowing + 3) / 4;
    for (int b = numFollowing; b < 4 * numQuads; ++b)
        envelopes[b] = 0.0f;

    alignas (16) float heard[numBands];
    for (int b = numFollowing; b < 4 * numQuads; ++b)
        heard[b] = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        for (int b = 0; b < numFollowing; ++b)
            heard[b] = levels[i][b];
        for (int b = 0; b < numStereo; ++b)
            heard[b] = std::max (heard[b], levels[i][numFollowing + b]);
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 attack = _mm_set1_ps (attackCoeff), release = _mm_set1_ps (releaseCoeff);
        for (int q = 0; q < numQuads; ++q)
        {
            const __m128 x = _mm_load_ps (heard + 4 * q);
            const __m128 e = _mm_load_ps (envelopes + 4 * q);
            const __m128 up = _mm_cmpgt_ps (x, e);
            const __m128 coefficient = _mm_or_ps (_mm_and_ps (up, attack), _mm_andnot_ps (up, release));
            _mm_store_ps (envelopes + 4 * q, _mm_add_ps (e, _mm_mul_ps (_mm_sub_ps (x, e), coefficient)));
        }
#else
        for (int b = 0; b < numFollowing; ++b)
            envelopes[b] += (heard[b] - envelopes[b]) * (heard[b] > envelopes[b] ? attackCoeff : releaseCoeff);
#endif
    }
    for (int b = 0; b < numFollowing; ++b)
        following[b]->envelope = envelopes[b];
}

} // namespace torvelin::mix::uniform
