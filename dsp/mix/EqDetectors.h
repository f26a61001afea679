#pragma once

#include "dsp/mix/EqDesign.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>

namespace torvelin::mix
{

// What both detector banks keep besides their filters' coefficients: the filter states, one lane
// per filter; the followers' envelopes; where each lane's state goes back to; the layout; and a
// run's snapshot rows. The states go back to the bands as doubles whatever the bank's precision.
template <typename Sample, int MaxBands>
struct DetectorBankFrame
{
    static constexpr int maxChains = 2 * MaxBands;

    // Gives the states back to their bands and forgets the layout.
    void returnStates() noexcept
    {
        for (int c = 0; c < maxChains; ++c)
        {
            if (home[c] != nullptr)
            {
                home[c][0] = s0[c];
                home[c][1] = s1[c];
            }
            home[c] = nullptr;
            s0[c] = s1[c] = Sample (0);
        }
        for (int b = 0; b < MaxBands; ++b)
        {
            envelopeOf[b] = nullptr;
            envelopes[b] = 0.0f;
        }
        numFollowing = numStereo = followerLanes = 0;
    }

    void clearStates() noexcept
    {
        std::fill (std::begin (s0), std::end (s0), Sample (0));
        std::fill (std::begin (s1), std::end (s1), Sample (0));
    }

    void publish (const float* row) const noexcept
    {
        for (int f = 0; f < numFollowing; ++f)
            *envelopeOf[f] = row[f];
    }

    // Where publish puts follower f's envelope (f below the number of followers).
    float* envelopeTarget (int f) const noexcept { return envelopeOf[f]; }

    // Lane c takes a band's state (and gives it back there).
    void takeState (int c, double* state) noexcept
    {
        s0[c] = (Sample) state[0];
        s1[c] = (Sample) state[1];
        home[c] = state;
    }

    // A run's start: the snapshot rows to fill (every `tick` samples), or none.
    void beginRun (int tick, float* snapshots) noexcept
    {
        snapshotTick = snapshots != nullptr && tick > 0 ? tick : 0;
        snapshotRows = snapshots;
    }

    void takeEnvelopes() noexcept
    {
        for (int f = 0; f < numFollowing; ++f)
            envelopes[f] = *envelopeOf[f];
    }

    // A run's end: the envelopes back to their bands, and a last, shorter tick's row holding where
    // the run ended.
    void endRun (int numSamples) noexcept
    {
        for (int f = 0; f < numFollowing; ++f)
            *envelopeOf[f] = envelopes[f];
        if (snapshotTick > 0 && numSamples % snapshotTick != 0)
            std::copy (envelopes, envelopes + numFollowing, snapshotRows + (numSamples / snapshotTick) * MaxBands);
        snapshotTick = 0;
        snapshotRows = nullptr;
    }

    // Follower f's step on the level it heard at sample i of the run.
    void follow (int f, int i, float heard, float attack, float release) noexcept
    {
        envelopes[f] += (heard - envelopes[f]) * (heard > envelopes[f] ? attack : release);
        if (snapshotTick > 0 && (i + 1) % snapshotTick == 0)
            snapshotRows[((i + 1) / snapshotTick - 1) * MaxBands + f] = envelopes[f];
    }

    alignas (64) Sample s0[maxChains] {}, s1[maxChains] {};
    alignas (64) float envelopes[MaxBands] {};
    double* home[maxChains] {};                     // where each lane's state goes back to
    float* envelopeOf[MaxBands] {};
    int width = 1;
    int numFollowing = 0, numStereo = 0;
    int followerLanes = 0;                          // numFollowing rounded up to the width
    int snapshotTick = 0;                           // the run's tick, 0 for none
    float* snapshotRows = nullptr;
};

// The detectors of the equaliser's dynamic bands: one detector filter per band and channel it
// hears (a STEREO band hears left and right, the others one signal), and one envelope follower per
// band that moves towards the louder of its levels at the attack or the release rate.
//
// The detector filters are independent recursions, so they run side by side, `width` to a
// register, with their states held in registers over a whole block; only the envelopes go back to
// the bands after each block. The layout (which filter sits in which lane) is built by assign(),
// once per change of the set of bands or their stereo modes, not per block. Every value goes
// through exactly runBiquad's arithmetic and the follower's, in the same order, whatever the
// width, so the envelopes are bit for bit those of a plain loop.
class EqDetectorBank : private DetectorBankFrame<double, numBands>
{
public:
    static constexpr int maxBands = numBands;
    static constexpr int maxChains = 2 * maxBands;  // a multiple of every width
    static constexpr int maxSamples = 256;          // per run() call

    using DetectorState = std::array<std::array<double, 2>, 2>;

    // One band to follow: its detector filter, its filter state (two doubles per channel; a
    // single-channel band keeps its state in [1] for RIGHT and in [0] otherwise), its envelope and
    // its stereo mode (anything but LEFT, RIGHT, MID and SIDE counts as STEREO).
    struct Band
    {
        const Biquad* filter = nullptr;
        DetectorState* state = nullptr;
        float* envelope = nullptr;
        int32_t stereo = 0;
    };

    // The widest register the processor runs the filters in: 8 (AVX-512), 4 (AVX2), 2 (SSE2), or
    // 1 where the compiler has no vector types.
    static int widestSupported() noexcept;

    // Chooses the lanes per register (clamped to what the processor supports); gives the states
    // back to their bands and forgets the layout, so assign() must follow.
    void setWidth (int lanes) noexcept;
    int getWidth() const noexcept { return width; }

    // Lays the bands out (their order is kept for nothing but the lanes) and takes their filter
    // coefficients and states; the states of the bands assigned before go back to those first.
    void assign (const Band* bands, int count) noexcept;

    // Gives the states back to their bands and empties the bank.
    void release() noexcept;

    // Zeroes the states the bank holds (its bands' own copies are the caller's to clear).
    using DetectorBankFrame::clearStates;

    int size() const noexcept { return numFollowing; }

    // Up to maxSamples samples through every detector and follower; reads each band's envelope
    // before and writes it after. With `snapshots`, the envelopes after every `tick` samples also
    // go to one row of maxBands floats each (in the bank's own order, see publish()), as a call per
    // tick would leave them.
    void run (const float* left, const float* right, int numSamples, float attack, float release,
              int tick = 0, float* snapshots = nullptr) noexcept;

    // A snapshot row's envelopes to their bands.
    using DetectorBankFrame::publish;

    // The layout of a bank with lanes of `width` (see the lanes below): the followers' envelopes
    // and counts, and place (lane, band, state, signal) for each filter, the signal 0 left, 1 right,
    // 2 mid, 3 side.
    template <typename Place>
    static void layOut (const Band* bands, int count, int width, float** envelopeOf, int& numFollowing, int& numStereo,
                        int& followerLanes, Place&& place) noexcept
    {
        auto isStereo = [] (int32_t mode)
        {
            return mode < (int32_t) StereoMode::left || mode > (int32_t) StereoMode::side;
        };

        int stereoCount = 0;
        for (int b = 0; b < count; ++b)
            stereoCount += isStereo (bands[b].stereo) ? 1 : 0;
        followerLanes = (count + width - 1) / width * width;

        // STEREO bands first, so their right filters fill the lanes from followerLanes on in order.
        numFollowing = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int b = 0; b < count; ++b)
            {
                const Band& band = bands[b];
                if (isStereo (band.stereo) != (pass == 0))
                    continue;
                auto& st = *band.state;
                const int f = numFollowing++;
                envelopeOf[f] = band.envelope;
                switch ((StereoMode) band.stereo)
                {
                    case StereoMode::left:  place (f, band, st[0].data(), 0); break;
                    case StereoMode::right: place (f, band, st[1].data(), 1); break;
                    case StereoMode::mid:   place (f, band, st[0].data(), 2); break;
                    case StereoMode::side:  place (f, band, st[0].data(), 3); break;
                    case StereoMode::stereo:
                    default:
                        place (f, band, st[0].data(), 0);
                        place (followerLanes + f, band, st[1].data(), 1);
                        break;
                }
            }
        numStereo = stereoCount;
    }

private:
    void runPlain (const double (*sources)[8], int numSamples, float attack, float release) noexcept;

    // Coefficients and states, one lane per filter. Lanes [0, followerLanes) hold each band's
    // first filter (band f in lane f), lanes [followerLanes, followerLanes + numStereo) the right
    // filters of the STEREO bands, which come first among the bands. Unused lanes hold a silent
    // filter (all coefficients zero).
    alignas (64) double b0[maxChains] {}, b1[maxChains] {}, b2[maxChains] {}, a1[maxChains] {}, a2[maxChains] {};
    alignas (64) int64_t source[maxChains] {};      // 0 left, 1 right, 2 mid, 3 side, 4 silence
    alignas (64) double sourceRows[maxSamples][8] {}; // per sample: left, right, mid, side, then silence

    template <int W, int F, int S> friend struct DetectorBatch;
    friend struct DetectorKernels;
};

} // namespace torvelin::mix

namespace torvelin::mix
{

// The same detectors in single precision, twice the filters to a register: the FIR modes' bank.
// Their envelopes follow those of EqDetectorBank within a hundredth of a dB up to 96 kHz (a few
// hundredths for a 10 Hz detector at 192 kHz), not bit for bit; the moves the bands publish follow
// the envelopes by at most 0.75 dB per dB. It takes the bands' double states and coefficients
// rounded to float and gives the states back as doubles. Every value goes through the same
// arithmetic (float runBiquad, then the follower) in the same order whatever the width, so the
// envelopes at every width are bit for bit those of its plain loop.
class EqFastDetectorBank : private DetectorBankFrame<float, EqDetectorBank::maxBands>
{
public:
    static constexpr int maxBands = EqDetectorBank::maxBands;
    static constexpr int maxChains = EqDetectorBank::maxChains;   // a multiple of every width
    static constexpr int maxSamples = EqDetectorBank::maxSamples;
    using Band = EqDetectorBank::Band;

    // The widest register of floats the processor runs the filters in: 8 (AVX2), 4 (SSE2), or 1.
    static int widestSupported() noexcept;

    // As EqDetectorBank's (widths between the supported ones round down).
    void setWidth (int lanes) noexcept;
    int getWidth() const noexcept { return width; }
    void assign (const Band* bands, int count) noexcept;
    void release() noexcept;
    using DetectorBankFrame::clearStates;
    int size() const noexcept { return numFollowing; }
    void run (const float* left, const float* right, int numSamples, float attack, float release,
              int tick = 0, float* snapshots = nullptr) noexcept;
    using DetectorBankFrame::publish;
    using DetectorBankFrame::envelopeTarget;

private:
    void runPlain (int numSamples, float attack, float release) noexcept;

    // The lanes as in EqDetectorBank; the feedback as d1 = a1 + 2, d2 = 1 - a2 (see the filter).
    alignas (64) float b0[maxChains] {}, b1[maxChains] {}, b2[maxChains] {}, d1[maxChains] {}, d2[maxChains] {};
    alignas (64) int32_t source[maxChains] {};      // 0 left, 1 right, 2 mid, 3 side, 4 unused
    alignas (64) float sourceRows[maxSamples][8] {}; // per sample: left, right, mid, side, then zeros

    template <int W, int F, int S> friend struct FastDetectorBatch;
    friend struct FastDetectorKernels;
};

} // namespace torvelin::mix
