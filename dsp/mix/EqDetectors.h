#pragma once

#include "dsp/mix/EqDesign.h"

#include <array>
#include <cstdint>

namespace torvelin::mix
{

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
class EqDetectorBank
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
    void clearStates() noexcept;

    int size() const noexcept { return numFollowing; }

    // Up to maxSamples samples through every detector and follower; reads each band's envelope
    // before and writes it after. With `snapshots`, the envelopes after every `tick` samples also
    // go to one row of maxBands floats each (in the bank's own order, see publish()), as a call per
    // tick would leave them.
    void run (const float* left, const float* right, int numSamples, float attack, float release,
              int tick = 0, float* snapshots = nullptr) noexcept;

    // A snapshot row's envelopes to their bands.
    void publish (const float* row) const noexcept;

private:
    void runPlain (const double (*sources)[8], int numSamples, float attack, float release) noexcept;

    // Coefficients and states, one lane per filter. Lanes [0, followerLanes) hold each band's
    // first filter (band f in lane f), lanes [followerLanes, followerLanes + numStereo) the right
    // filters of the STEREO bands, which come first among the bands. Unused lanes hold a silent
    // filter (all coefficients zero).
    alignas (64) double b0[maxChains] {}, b1[maxChains] {}, b2[maxChains] {}, a1[maxChains] {}, a2[maxChains] {};
    alignas (64) double s0[maxChains] {}, s1[maxChains] {};
    alignas (64) int64_t source[maxChains] {};      // 0 left, 1 right, 2 mid, 3 side, 4 silence
    alignas (64) float envelopes[maxBands] {};
    alignas (64) double sourceRows[maxSamples][8] {}; // per sample: left, right, mid, side, then silence
    double* home[maxChains] {};                     // where each lane's state goes back to
    float* envelopeOf[maxBands] {};
    int width = 1;
    int numFollowing = 0, numStereo = 0;
    int followerLanes = 0;                          // numFollowing rounded up to the width
    int snapshotTick = 0;                           // the run's tick, 0 for none
    float* snapshotRows = nullptr;

    template <int W, int F, int S> friend struct DetectorBatch;
    friend struct DetectorKernels;
};

} // namespace torvelin::mix
