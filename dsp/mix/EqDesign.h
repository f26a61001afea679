#pragma once

#include <array>
#include <complex>
#include <cstdint>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

// The equaliser's settings and its filter design. Every band is described by an analog prototype
// (a short list of first- and second-order sections shaped by the band type, the slope and the EQ
// model); the functions here turn those sections into exact analog responses (for the FIR kernels
// and the EQ graph) and into digital biquads (for the zero-latency path). They keep no state and
// allocate nothing, so the audio thread, the FIR worker and the editor can all call them.

namespace torvelin::mix
{

inline constexpr int numBands = 24;
inline constexpr int maxSections = 14;

enum class BandType : int32_t
{
    bell = 0,
    lowShelf,
    highShelf,
    lowCut,
    highCut,
    notch,
    bandPass,
    tilt,
    allPass,
    flatTilt
};

enum class EqModel : int32_t
{
    off = 0,
    tube,
    console,
    punch,
    clean
};

enum class PhaseMode : int32_t
{
    zeroLatency = 0,
    naturalPhase,
    linearPhase
};

enum class StereoMode : int32_t
{
    stereo = 0,
    left,
    right,
    mid,
    side
};

// Band types whose gain field means something.
constexpr bool isGainType (int32_t type) noexcept
{
    return type == (int32_t) BandType::bell || type == (int32_t) BandType::lowShelf
        || type == (int32_t) BandType::highShelf || type == (int32_t) BandType::tilt
        || type == (int32_t) BandType::flatTilt;
}

// Band types that can follow a dynamic detector.
constexpr bool isDynamicType (int32_t type) noexcept
{
    return type == (int32_t) BandType::bell || type == (int32_t) BandType::lowShelf
        || type == (int32_t) BandType::highShelf || type == (int32_t) BandType::tilt;
}

// One band; the defaults are those of a band that was never touched.
struct EqBand
{
    bool on = false;
    int32_t type = (int32_t) BandType::bell;
    float freqHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 1.0f;
    int32_t slope = 1;   // 6, 12, 18, 24, 36, 48, 72, 96 dB/oct, BRICKWALL (cuts only)
    int32_t stereo = 0;  // StereoMode
    bool dynamic = false;
    float rangeDb = -6.0f;
    float thresholdDb = -30.0f;
};

// The whole equaliser.
struct EqSettings
{
    int32_t model = (int32_t) EqModel::off;
    std::array<EqBand, numBands> bands {};
    bool autoGain = false;
    float outputDb = 0.0f;
    int32_t soloBand = -1;
    float gainScale = 100.0f;
    int32_t phaseMode = (int32_t) PhaseMode::zeroLatency;
    int32_t linearResolution = 1;
    float dynAttackMs = 10.0f;
    float dynReleaseMs = 150.0f;

    // True when switching from `other` to these settings needs no filter redesign: output gain,
    // the dynamic timings and each band's dynamics are applied without one.
    bool sameDesign (const EqSettings& other) const noexcept;
};

// One analog section; w0 is in radians per sample.
struct AnalogSection
{
    int32_t kind = 2;
    double w0 = 0.1;
    double q = 0.7071;
    double a = 1.0;
    double gain = 1.0;
};

// Section kinds.
namespace SectionKind
{
    inline constexpr int32_t lowPass2 = 0;
    inline constexpr int32_t highPass2 = 1;
    inline constexpr int32_t peak = 2;
    inline constexpr int32_t lowShelf2 = 3;
    inline constexpr int32_t highShelf2 = 4;
    inline constexpr int32_t lowPass1 = 5;
    inline constexpr int32_t highPass1 = 6;
    inline constexpr int32_t notch = 7;
    inline constexpr int32_t bandPass = 8;
    inline constexpr int32_t allPass2 = 9;
    inline constexpr int32_t lowShelf1 = 10;
    inline constexpr int32_t highShelf1 = 11;
}

constexpr bool isFirstOrderKind (int32_t kind) noexcept
{
    return kind == SectionKind::lowPass1 || kind == SectionKind::highPass1
        || kind == SectionKind::lowShelf1 || kind == SectionKind::highShelf1;
}

// A fixed-size list of up to 14 sections; a fresh entry is an identity peak.
struct SectionList
{
    int32_t count = 0;
    std::array<AnalogSection, maxSections> sections {};

    // Appending past the last entry is silently dropped.
    void append (const AnalogSection& s) noexcept
    {
        if (count < maxSections)
            sections[(size_t) count++] = s;
    }
};

// Coefficients of one digital section (a0 = 1); a first-order section has b2 = a2 = 0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The digital filter of one band: coefficients only. Its state (two doubles per biquad and channel)
// belongs to whoever runs it, so one cascade can run on several channels.
struct BiquadCascade
{
    int32_t count = 0;
    std::array<Biquad, maxSections> biquads {};
};

// Band to analog sections. Frequency, Q and gain come separately so callers can pass smoothed
// values, a scaled gain or a dynamic one.
SectionList planBandSections (const EqBand& band, int model, double sampleRate,
                              double freqHz, double q, double gainDb) noexcept;

// planBandSections into `list`, for a caller that plans one band again and again (a dynamic band's
// corrections as its gain moves): only the count and the entries below it are written, which spares
// filling a fresh list on every plan. The entries past the count keep what they held; the sections
// below it come out exactly as planBandSections returns them.
void planBandSections (SectionList& list, const EqBand& band, int model, double sampleRate,
                       double freqHz, double q, double gainDb) noexcept;

// planBandSections into `list` for the FIR modes' dynamic corrections, with each shape's 10^(dB / d)
// taken as exp (dB ln 10 / d): within a few last places of the plain plan (the corrections only
// need their own output far below the signal), and quicker, as they are planned again and again.
void planCorrectionSections (SectionList& list, const EqBand& band, int model, double sampleRate,
                             double freqHz, double q, double gainDb) noexcept;

// planCorrectionSections (clean model) for one band again and again as its gain moves: what the
// band's type, frequency and Q and the rate fix is kept from the last plan, and a plan at another
// gain for the same band works out only the sections' shapes. The sections come out exactly as
// planCorrectionSections plans them; any change of those settings plans in full again.
struct CorrectionPlan
{
    int32_t type = -1;
    float freqHz = 0.0f, q = 0.0f;
    double sampleRate = 0.0;
    int32_t count = 0;
    std::array<AnalogSection, 2> sections {};

    void plan (SectionList& list, const EqBand& band, double sampleRate, double gainDb) noexcept;
};

// The exact response of one analog section at omega radians per sample, gain included.
std::complex<double> sectionResponse (const AnalogSection& section, double omega) noexcept;

// Product of the responses of the first `count` sections of a list.
std::complex<double> listResponse (const SectionList& list, double omega) noexcept;

// A biquad whose magnitude matches the analog section at 0, at pi and at warp * w0.
Biquad designMatched (const AnalogSection& section, double warp) noexcept;

// The digital section for an analog one; `warpOut` receives the warp of the matched design that was
// kept (1 where no search is made).
Biquad digitizeSection (const AnalogSection& section, float& warpOut) noexcept;

// What the design of one section keeps between redesigns at the same corner: the frequencies a warp
// search checks its candidates at, the candidates' match frequencies, and the match frequency of a
// kept warp. None of it depends on the gain, so a caller that digitizes sections of one corner again
// and again (a dynamic band as its gain moves) keeps one and each redesign only works out what the
// gain changes. Every part is recomputed when the corner moves; the designs come out exactly as
// without it.
struct MatchPoint
{
    double w0 = -1.0, warp = -1.0;      // what the point was worked out for
    double x, xx;                       // the match frequency over the corner, and its square
    double phi0, phi1, phi2;
};

// The figures are only read once the key beside them names the corner, so a fresh grid costs nothing
// to make.
struct WarpSearchGrid
{
    double w0 = -1.0;   // the corner the error grid was worked out for
    std::array<double, 10> w, x, xx, c1, s1, c2, s2;   // the grid, over the corner, cos and sin of it and of twice it
    double piW0 = -1.0; // the corner of pi over the corner
    double xPi, xxPi;
    std::array<MatchPoint, 5> candidates;
    MatchPoint kept;
    double exactW0 = -1.0;  // the corner of the exact measure's z^-1 and z^-2 over the grid, as std::polar forms them
    std::array<double, 10> z1r, z1i, z2r, z2i;
    int32_t lastBest = 0;   // the candidate the last search kept, checked first by the next one
};

// digitizeSection with the search's frequencies kept in `grid` (recomputed when the corner moves). The
// grid also remembers the candidate the search kept, which the next search checks first; the warp
// and the coefficients never depend on it.
Biquad digitizeSection (const AnalogSection& section, float& warpOut, WarpSearchGrid& grid) noexcept;

// designMatched with the match frequency kept in `grid`.
Biquad designMatched (const AnalogSection& section, double warp, WarpSearchGrid& grid) noexcept;

// The response of a digital section at omega radians per sample.
std::complex<double> biquadResponse (const Biquad& b, double omega) noexcept;

// One sample through one biquad in transposed direct form II; `state` holds two doubles.
inline double runBiquad (const Biquad& b, double* state, double x) noexcept
{
    const double y = b.b0 * x + state[0];
    state[0] = b.b1 * x - b.a1 * y + state[1];
    state[1] = b.b2 * x - b.a2 * y;
    return y;
}

// One sample of two channels through one biquad, side by side: runBiquad's arithmetic on each.
inline void runBiquadPair (const Biquad& b, double* left, double* right, double& xl, double& xr) noexcept
{
#if defined (__SSE2__) || defined (_M_X64)
    const __m128d x = _mm_set_pd (xr, xl);
    const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (b.b0), x), _mm_set_pd (right[0], left[0]));
    const __m128d s0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (b.b1), x), _mm_mul_pd (_mm_set1_pd (b.a1), y)),
                                   _mm_set_pd (right[1], left[1]));
    const __m128d s1 = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (b.b2), x), _mm_mul_pd (_mm_set1_pd (b.a2), y));
    _mm_storel_pd (left, s0);
    _mm_storeh_pd (right, s0);
    _mm_storel_pd (left + 1, s1);
    _mm_storeh_pd (right + 1, s1);
    _mm_storel_pd (&xl, y);
    _mm_storeh_pd (&xr, y);
#else
    xl = runBiquad (b, left, xl);
    xr = runBiquad (b, right, xr);
#endif
}

// One sample of one channel through a cascade; `state` holds two doubles per biquad.
inline float runCascade (const BiquadCascade& cascade, double* state, float input) noexcept
{
    double y = input;
    for (int i = 0; i < cascade.count; ++i)
        y = runBiquad (cascade.biquads[(size_t) i], state + 2 * i, y);
    return (float) y;
}

} // namespace torvelin::mix
