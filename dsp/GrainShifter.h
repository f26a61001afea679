#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace torvelin
{

// The delay-line pitch shifter behind transpose, HARMONY, post FX PITCH and SHIMMER's feedback.
//
// Four overlapping grains, a quarter of a grain apart, read a stereo delay line; each grain's delay
// changes by 1 - ratio per sample, so it plays the input at the pitch ratio, and its sin^2 window
// (the four always sum to 2) is zero where a grain starts. A new grain carries on along the path the
// newest grain reads, as long as a whole grain fits between the write position and the end of the
// line; when it does not, it jumps back (pitch up) or forward (pitch down) by the lag, up to
// searchSeconds, at which normalised cross-correlation finds the signal best matching what that path
// reads now (as WSOLA does). The grains so always sound in phase: the output sits at input x ratio
// for any input frequency, with no cancelling frequencies, at the input's level for a tone (the sum
// is scaled by 0.5), and a jump re-aligns on the current audio at most a grain's length after a note
// changes.
//
// Per sample it costs one sine, one cosine and eight interpolated reads per channel; a correlation
// search (a coarse pass on every few samples and lags, then a fine pass around its best lag) runs
// only when a grain has to jump.
class GrainShifter
{
public:
    static constexpr int numTaps = 4;
    static constexpr double searchSeconds = 0.015;      // longest jump beyond the start of the span
    static constexpr double correlationSeconds = 0.010; // stretch compared by the search
    // Grain length of every user. Shorter grains hand over sooner after a jump, so two paths some
    // milliseconds apart in a moving pitch (a vibrato) overlap less: 30 ms keeps a sung vibrato's
    // depth within 5 % a fifth up or down (70 ms grains lost 23 % of it), and an upward shift reads
    // no further back than (ratio - 1) x 30 ms plus the search.
    static constexpr double defaultGrainSeconds = 0.03;

    // Sizes and clears the lines. Allocates when a line grows: prepare only.
    //
    // With fixedLatency on, the shifter delays its output by one fixed latency (getLatency(): a
    // grain and two samples, the least that lets an octave-up grain that starts on an onset end
    // before it reaches the write position) for every ratio and input: every grain starts at least
    // that far behind the write position, so none reads an onset early, and an onset found in the
    // input puts every grain on one path that reads it exactly the latency later (a 1 ms crossfade
    // from the grains before leads into it). Without it (the default) the grains start as close
    // behind the write position as they fit, and the delay depends on the ratio and the signal.
    void prepare (double sampleRate, double grainSeconds = defaultGrainSeconds, bool fixedLatency = false);
    // The fixed latency in samples; 0 without fixedLatency.
    int getLatency() const noexcept { return latency; }
    // A channel's input the given number of samples before the last frame written (0 = that frame).
    float delayedInput (int channel, int samplesBack) const noexcept
    {
        return rings[channel][(size_t) ((writeIndex - 1 - samplesBack) & mask)];
    }

    // Silent lines, grains back at their start; keeps the ratio.
    void clear() noexcept;

    // Kept within two octaves down and one up, the span the line is sized for.
    void setRatio (double newRatio) noexcept { ratio = std::isfinite (newRatio) ? std::clamp (newRatio, 0.25, 2.0) : 1.0; }
    double getRatio() const noexcept { return ratio; }

    // Writes one frame (channels 1 or 2) without reading: keeps the lines current while the owner
    // does not need shifted output.
    void write (const float* frame, int channels) noexcept;
    // write over n stereo frames.
    void writeStereo (const float* left, const float* right, int n) noexcept;
    // writeStereo with the frames' mono mix at hand: mid[i] must be 0.5f * (left[i] + right[i]).
    void writeStereo (const float* left, const float* right, const float* mid, int n) noexcept;
    // The lines at the write position, for an owner that stores stereo frames into them in its own
    // loop, as writeStereo (left, right, mid, n) would: up to `room` frames (to the lines' end),
    // then movedOn with the count stored.
    struct WriteSpan
    {
        float* left;
        float* right;
        float* mid;
        int room;
    };
    WriteSpan writeSpan() noexcept
    {
        const auto at = (size_t) writeIndex;
        return { rings[0].data() + at, rings[1].data() + at, analysis.data() + at, mask + 1 - writeIndex };
    }
    void movedOn (int frames) noexcept { writeIndex = (writeIndex + frames) & mask; }
    // write of one stereo frame, inline for an owner's own per-sample loop.
    void writeStereoFrame (float left, float right) noexcept
    {
        rings[0][(size_t) writeIndex] = left;
        rings[1][(size_t) writeIndex] = right;
        analysis[(size_t) writeIndex] = 0.5f * (left + right);
        writeIndex = (writeIndex + 1) & mask;
    }

    // Writes one frame and replaces it by the shifted frame.
    void process (float* frame, int channels) noexcept;
    // process over n stereo frames in place: the same as n calls on { left[i], right[i] }.
    void processStereo (float* left, float* right, int n) noexcept;

    // Puts every grain on one path at the start of the usable span. An owner calls it when its
    // shifted output starts after the lines were only written, so it starts in phase on current audio.
    void realign() noexcept;

    double getGrainLength() const noexcept { return grainLength; }
    int getRingSize() const noexcept { return mask + 1; }
    // The longest delay a grain can read at, for shifts of up to an octave either way.
    double getMaxDelay() const noexcept { return grainLength + searchLength + 2.0 + (latency > 0 ? latency - 1 : 0); }
    double getDelay (int grain) const noexcept { return delay[grain]; }

private:
    template <typename Mid>
    void writeStereoRuns (const float* left, const float* right, int n, Mid mid) noexcept;
    void processFrame (float* frame, int channels) noexcept;
    // processFrame once its new phase and the grains' window weights are known.
    void processFrameAt (float* frame, int channels, double newPhase, const float* weight) noexcept;
    void processStereoRuns (float* left, float* right, int n) noexcept;
    void processStereoSse41 (float* left, float* right, int n) noexcept;
    // The four grains read at the given delays, weighted and halved, for each channel.
    void readGrains (const double* delays, const float* weight, float* out, int channels) const noexcept;
    void processSse41 (float* frame, int channels) noexcept;
    double grainPhase (int k) const noexcept;
    void restart (int k) noexcept;
    // Extra delay (0 ... searchLength + 1) for a grain starting at startDelay, so that it reads in
    // phase with the path now read at referenceDelay.
    double alignedExtra (double referenceDelay, double startDelay) noexcept;
    double correlationAt (int referenceBase, int candidateBase, int step) const noexcept;
    // Nearest delay at which a grain may start: 1, or the fixed latency.
    double spanStart() const noexcept { return latency > 0 ? (double) latency : 1.0; }
    // Fixed latency: follows the input's level and schedules a realignment onto each onset. The
    // follower's state is passed in, so that a caller's loop may hold it in registers.
    void detectOnset (float monoInput, float& fast, float& slow, int& since) noexcept;
    void realignOnOnset() noexcept;
    // The coarse pass: the score of every coarseStep-th lag from coarseStep to the end of the span,
    // into coarseScores; the lags' sums run side by side, each in the order correlationAt takes.
    void coarseScoresFor (int referenceBase, int startBase, int numLags) noexcept;
    // The fine pass's scores of the four lags firstLag ... firstLag + 3 in one pass over the
    // stretch, each the bits of correlationAt (referenceBase, startBase - lag, 1).
    void fineScoresOfFour (int referenceBase, int startBase, int firstLag, double* scores) noexcept;

    std::vector<float> rings[2];
    std::vector<float> analysis; // mono sum the alignment compares
    // The coarse pass's samples: the reference's every coarseStep-th one, the candidates' ones on
    // the same lattice, and the lags' scores.
    std::vector<float> coarseReference, coarseCandidates;
    std::vector<double> coarseScores;
    // The fine pass's samples: the reference's, and the candidates' from the first lag's on.
    std::vector<float> fineReference, fineCandidates;
    int32_t writeIndex = 0;
    int32_t mask = 0;
    double grainLength = 3087.0;
    double phaseStep = 1.0 / 3087.0; // 1 / grainLength, a grain's advance of the phase per frame
    int searchLength = 661;
    int correlationLength = 441;
    int coarseStep = 4;
    double phase = 0.0;
    double ratio = 1.0;
    double delay[numTaps] {};
    double lastU[numTaps] {};
    int lastRestarted = 0;
    bool useSse41 = false;
    bool useAvx = false;

    // Fixed latency. The onset detector compares a 1 ms energy with a 30 ms one; an onset schedules
    // a realignment (in frames counted by frameCount) a crossfade before it is due at the output.
    static constexpr int maxPendingOnsets = 4;
    int latency = 0;
    int crossfadeLength = 48;
    int refractory = 1440;
    float fastCoefficient = 0.0f, slowCoefficient = 0.0f;
    float fastEnergy = 0.0f, slowEnergy = 0.0f;
    int sinceOnset = 0;
    int64_t frameCount = 0;
    int64_t pendingOnsets[maxPendingOnsets] {};
    int numPendingOnsets = 0;
    int crossfadeLeft = 0;
    double fadingDelay[numTaps] {};
};

} // namespace torvelin
