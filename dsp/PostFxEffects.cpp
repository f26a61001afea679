#include "dsp/PostFxEngine.h"
#include "dsp/DspPrimitives.h"
#include "dsp/PostFxLanes.h"
#include "dsp/LaneSines.h"
#include "dsp/LaneTanh.h"
#include "dsp/mix/FastCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

// The first per-sample stages of the post FX engine, in the order every sample passes them: SLICE,
// TAPE, PITCH, VOX, the history write, REEL and TAPE STOP. Each stage keeps its ring, index and
// followers current on every sample, whatever its gate, so an effect that opens later finds the
// recent past in place; its own sound is computed only while its gate is above gateFloor.

namespace torvelin
{

using postfxlanes::Lanes;
using postfxlanes::laneStep;

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double twoPi = 2.0 * pi;

    // The fixed drives' normalisations, computed once.
    const float sliceNorm = 1.0f / std::tanh (1.6f);
    const float stopNorm = 1.0f / std::tanh (1.3f);

    inline uint32_t bitsOf (float v) noexcept
    {
        uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    }
}

void PostFxEngine::SectionLanes::take (const IirSection* const (&sections)[4]) noexcept
{
    // A lane without a section, or whose design is not second order (the engine makes none), is
    // all zero: its output is zero and nothing reads it.
    for (int lane = 0; lane < 4; ++lane)
    {
        const auto* design = sections[lane] != nullptr ? sections[lane]->coefficients.get() : nullptr;
        const bool secondOrder = design != nullptr && design->coefficients.size() == 5;
        jassert (sections[lane] == nullptr || secondOrder);
        for (int m = 0; m < 5; ++m)
            k[m][lane] = secondOrder ? design->coefficients[m] : 0.0f;
    }
}

void PostFxEngine::SectionLanes::clear() noexcept
{
    std::fill (std::begin (s1), std::end (s1), 0.0f);
    std::fill (std::begin (s2), std::end (s2), 0.0f);
}

void PostFxEngine::takeLaneDesigns() noexcept
{
    auto at = [this] (int ch, int filter) -> const IirSection* { return &tapeFilters[ch * tapeFiltersPerChannel + filter]; };
    tapeLanes[0].take ({ at (0, toneLowPass), at (1, toneLowPass), at (0, hissHighPass), at (1, hissHighPass) });
    tapeLanes[1].take ({ at (0, bumpLowPass), at (1, bumpLowPass), nullptr, nullptr });
    tapeLanes[2].take ({ at (0, bumpHighPass), at (1, bumpHighPass), nullptr, nullptr });
    reelLanes[0].take ({ at (0, reelLowPass9000), at (1, reelLowPass9000), nullptr, nullptr });
    reelLanes[1].take ({ at (0, reelLowPass5200), at (1, reelLowPass5200), nullptr, nullptr });
}

float PostFxEngine::readHistory (int channel, double position) const noexcept
{
    return readRing (historyRing.getReadPointer (channel), historyMask, position);
}

double PostFxEngine::wrapInto (double x, double period) noexcept
{
    // A bar of four beats, as most callers wrap, without the remainder's division: x / 4 and 4 n
    // are exact, and so is x - 4 floor (x / 4), rounded once like fmod's result plus the period
    // below, so both give the same bits.
    double q = period == 4.0 ? x - 4.0 * std::floor (x * 0.25) : std::fmod (x, period);
    if (q < 0.0)
        q += period;
    if (q >= period) // a tiny negative x rounds up to the period itself
        q -= period;
    return q;
}

//==============================================================================
void PostFxEngine::runSlice (float& l, float& r, const SampleFrame& f) noexcept
{
    const int w = (int) (sliceCount & sliceMask);
    sliceRing.getWritePointer (0)[w] = l;
    sliceRing.getWritePointer (1)[w] = r;

    const float g = f.gate[postSlice];
    if (g > gateFloor)
    {
        const double spb = samplesPerBeat;
        const double beatInBar = wrapInto (f.beat, 4.0);
        const int step = juce::jlimit (0, 15, (int) (4.0 * beatInBar));
        const int row = (int) ((int64_t) std::floor (f.beat / 4.0) & 1); // alternate bars, alternate rows
        const int kind = settings.sliceKinds[row][step];
        const int param = settings.sliceSteps[row][step];

        // The previous bar must be in the ring before anything can be sliced from it.
        if (kind != 0 && sliceCount > (int64_t) (4.0 * spb) + 8)
        {
            const double sr = sampleRate;
            const double stepLen = spb / 4.0;
            const double barLen = 4.0 * spb;
            const double since = (beatInBar - step / 4.0) * spb; // samples since the sixteenth began
            const double start = (double) sliceCount - since;   // ring position where it began
            double p = 0.0, loopLen = 0.0, inLoop = 0.0;
            float gain = 1.0f;

            switch (kind)
            {
                case 1: p = start - barLen + (param - step) * stepLen + since; break; // sixteenth `param` of the last bar
                case 2: p = start - 2.0 - since; break;                               // backwards from the start
                case 3:                                                               // last bar's, double speed, twice
                    loopLen = stepLen / 2.0;
                    inLoop = std::fmod (since, loopLen);
                    p = start - barLen + 2.0 * inLoop;
                    break;
                case 4: p = start - barLen + since / 2.0; break;                      // last bar's, half speed
                case 5:                                                               // repeats its first quarter or half
                    loopLen = stepLen * ((param & 1) != 0 ? 0.25 : 0.5);
                    inLoop = std::fmod (since, loopLen);
                    p = start + inLoop;
                    break;
                case 6:                                                               // 20 ms repeats
                    loopLen = 0.02 * sr;
                    inLoop = std::fmod (since, loopLen);
                    p = start + inLoop;
                    break;
                case 7: gain = 0.0f; break;                                           // silence
                default:                                                              // slows to a stop
                    p = start + since - since * since / (2.0 * stepLen);
                    gain = (float) (1.0 - 0.6 * since / stepLen);
                    break;
            }

            // Short fades at the sixteenth's edges and at every loop turn keep the cuts click-free.
            const double edge = 0.003 * sr;
            const double fade = std::min ((stepLen - since) / edge, since / edge);
            if (loopLen > 0.0)
            {
                const double loopEdge = std::min (loopLen / 4.0, 0.001 * sr);
                gain *= (float) std::min (1.0, std::min ((loopLen - inLoop) / loopEdge, inLoop / loopEdge));
            }

            // Never past the newest samples, whose right-hand neighbours are not written yet.
            p = std::min ((double) (sliceCount - 3), p);

            float zl = 0.0f, zr = 0.0f;
            if (kind != 7)
            {
                zl = gain * readRing (sliceRing.getReadPointer (0), sliceMask, p);
                zr = gain * readRing (sliceRing.getReadPointer (1), sliceMask, p);
            }

            if (settings.slicePan == 1)
            {
                // Odd sixteenths lean right, even ones left, through a soft drive.
                const float lean = (step & 1) != 0 ? 0.55f : -0.55f;
                zl = std::tanh (1.6f * (1.0f - lean) * zl) * sliceNorm;
                zr = std::tanh (1.6f * (1.0f + lean) * zr) * sliceNorm;
            }

            const float m = (float) std::min (fade, 1.0) * g;
            l = (1.0f - m) * l + m * zl;
            r = (1.0f - m) * r + m * zr;
        }
    }

    ++sliceCount;
}

//==============================================================================
void PostFxEngine::runTapeWow (int n, bool tapeMayRun, double* sines) noexcept
{
    // The phases advance on every sample, whatever the gate; the sines (of the phases in turns, with
    // their offsets of 1.3 and 0.4 radians as turns) are wanted only while TAPE may run.
    for (int i = 0; i < n; ++i)
    {
        for (int k = 0; k < 3; ++k)
        {
            wowPhases[k] += wowSteps[k];
            if (wowPhases[k] >= 1.0)
                wowPhases[k] -= 1.0;
        }
        if (tapeMayRun)
        {
            sines[3 * i] = wowPhases[1] + 1.3 / twoPi;
            sines[3 * i + 1] = wowPhases[0];
            sines[3 * i + 2] = wowPhases[2] + 0.4 / twoPi;
        }
    }
    if (tapeMayRun)
        lanesines::sinTurnsMany (sines, sines, 3 * n);
}

bool PostFxEngine::runTapeFront (float l, float r, const SampleFrame& f, const double* wow, float* args, TapeStep& step) noexcept
{
    wowRing.getWritePointer (0)[wowIndex] = l;
    wowRing.getWritePointer (1)[wowIndex] = r;

    // 5 ms attack, 300 ms release: the hiss follows the signal and is silent on silence.
    const float peak = std::max (std::abs (l), std::abs (r));
    envelope += (peak - envelope) * (peak > envelope ? attackCoef : releaseCoef);

    const float g = f.gate[postTape];
    step.on = g > gateFloor;
    if (step.on)
    {
        float scale = settings.colourOn ? settings.tapeWow : 1.0f;
        if (autoLevelOn)
            scale = std::min (scale, 1.2f); // the level stages would chase deep wow
        const double flutter = autoLevelOn ? 0.00025 : 0.0007;

        // 150 ms one-poles, advanced only while TAPE runs.
        const float level = settings.tapeAmount * curve;
        tapeDriveSmooth += (level - tapeDriveSmooth) * tapeSmoothCoef;
        tapeDepthSmooth += (level * scale - tapeDepthSmooth) * tapeSmoothCoef;

        // Flutter (6.3 Hz), wow (0.55 Hz) and a slow drift (1.7 Hz) around a 4 ms tape delay, their
        // sines from runTapeWow by the fast sine, within about 2e-16 of the library's (a delay that
        // moves by 1e-13 samples at most).
        const double seconds = (flutter * wow[0] + 0.0026 * wow[1] + 0.0004 * wow[2]) * tapeDepthSmooth + 0.004;
        // Deep wow (tapeWow above about 1.2 without the level stages) swings the delay below zero;
        // a read ahead of the newest samples would land on the ring's oldest ones, so it is held
        // where the SLICE reads are held, three samples behind the newest.
        const double p = std::min (wowIndex - seconds * sampleRate, wowIndex - 3.0);

        const float c = 0.6f * tapeDriveSmooth + 0.6f;
        const float k = 1.6f * c;
        if (k != tapeNormFor) // once the drive has settled, so has its normalisation
        {
            tapeNormFor = k;
            tapeNorm = 1.0f / std::tanh (k);
        }
        const float hissGain = 0.0045f * tapeDriveSmooth * hissAmount * std::min (1.0f, 30.0f * envelope);

        float w[2];
        readRingPair (wowRing.getReadPointer (0), wowRing.getReadPointer (1), wowRingSize - 1, p, w[0], w[1]);
        args[0] = k * w[0];
        args[1] = k * w[1];
        step.c = c;
        step.norm = tapeNorm;
        step.hissGain = hissGain;
        step.g = g;
    }

    wowIndex = (wowIndex + 1) & (wowRingSize - 1);
    return step.on;
}

void PostFxEngine::runTapeBack (float& l, float& r, const float* tanhs, const TapeStep& step) noexcept
{
    if (! step.on)
        return;

    // Per channel: the tone low-pass on the driven tape, its bump (a low-pass, then a high-pass),
    // and the hiss high-pass on the channel's noise, drawn whatever the hiss level; both channels
    // side by side, the hiss beside the tone.
    const float c = step.c, norm = step.norm, hissGain = step.hissGain, g = step.g;
    const auto noiseLeft = (float) (2.0 * nextUniform (noiseState) - 1.0);
    const auto noiseRight = (float) (2.0 * nextUniform (noiseState) - 1.0);
    const Lanes in { tanhs[0] * norm, tanhs[1] * norm, noiseLeft, noiseRight };
    const Lanes toneAndHiss = laneStep (tapeLanes[0].k, tapeLanes[0].s1, tapeLanes[0].s2, in);
    const Lanes bumpLow = laneStep (tapeLanes[1].k, tapeLanes[1].s1, tapeLanes[1].s2, toneAndHiss);
    const Lanes bump = laneStep (tapeLanes[2].k, tapeLanes[2].s1, tapeLanes[2].s2, bumpLow);
    const float outLeft = toneAndHiss[0] + 0.25f * c * bump[0] + hissGain * toneAndHiss[2];
    const float outRight = toneAndHiss[1] + 0.25f * c * bump[1] + hissGain * toneAndHiss[3];
    l += g * (outLeft - l);
    r += g * (outRight - r);
}

//==============================================================================
void PostFxEngine::runPitch (float& l, float& r, const SampleFrame& f) noexcept
{
    const float g = f.gate[postPitch];
    if (g <= gateFloor)
    {
        pitchShifter.writeStereoFrame (l, r);
        pitchRunning = false;
    }
    else
    {
        float frame[2] { l, r };

        // The grains start in phase on what the line holds now when the effect comes back in.
        if (! pitchRunning)
            pitchShifter.realign();
        pitchRunning = true;

        pitchShifter.process (frame, 2);
        const float m = g * pitchMixNow;
        float* io[2] { &l, &r };
        for (int ch = 0; ch < 2; ++ch)
        {
            const float y = pitchFilters[ch].processSample (frame[ch]);
            *io[ch] = (1.0f - m) * *io[ch] + 1.1f * m * y;
        }
    }
}

//==============================================================================
void PostFxEngine::runVox (float& l, float& r, const SampleFrame& f) noexcept
{
    voxMidRing[(size_t) voxMidIndex] = (l + r) * 0.5f;

    const float g = f.gate[postVox];
    if (g > gateFloor)
    {
        const float drive = voxDrive, norm = voxDriveNorm;

        // High-pass, 220 Hz body, drive, then two low-pass pairs; a trace of the first pair stays.
        float v[2];
        const float in[2] { l, r };
        for (int ch = 0; ch < 2; ++ch)
        {
            const float h = voxHighPass.processSample (ch, in[ch]);
            const float s = std::tanh (drive * voxBody[ch].processSample (h)) * norm;
            const float l2 = voxLowPasses[1].processSample (ch, voxLowPasses[0].processSample (ch, s));
            const float l4 = voxLowPasses[3].processSample (ch, voxLowPasses[2].processSample (ch, l2));
            v[ch] = 0.012f * l2 + l4;
        }

        // A slowly moving 9-15 ms echo of the mid, smoothed twice, widens the voice as a side signal.
        voxPhase += 0.31 / sampleRate;
        if (voxPhase >= 1.0)
            voxPhase -= 1.0;
        const double p = voxMidIndex - (0.003 * std::sin (twoPi * voxPhase) + 0.012) * sampleRate;
        const float q = readRing (voxMidRing.data(), smallRingSize - 1, p);
        const float c = voxSideCoef;
        voxSideStates[0] = (1.0f - c) * q + c * voxSideStates[0];
        voxSideStates[1] = c * voxSideStates[1] + (1.0f - c) * voxSideStates[0];
        const float side = 0.35f * settings.voxWidth * voxSideStates[1];
        v[0] += side;
        v[1] -= side;

        l += g * (1.25f * v[0] - l);
        r += g * (1.25f * v[1] - r);
    }

    voxMidIndex = (voxMidIndex + 1) & (smallRingSize - 1);
}

void PostFxEngine::writeHistory (float l, float r) noexcept
{
    const int w = (int) (historyCount & historyMask);
    historyRing.getWritePointer (0)[w] = l;
    historyRing.getWritePointer (1)[w] = r;
}

//==============================================================================
bool PostFxEngine::runReelFront (const SampleFrame& f, float* args, ReelStep& step) noexcept
{
    const float g = f.gate[postReel];
    step.on = g > gateFloor;
    if (! step.on)
        return false;

    // The bar so far, replayed from its start at half speed: an octave down, slurred.
    const double spb = samplesPerBeat;
    const double sinceBar = wrapInto (f.beat, 4.0) * spb;
    const double edge = 0.004 * sampleRate;
    // At least an edge from both ends of the bar both quotients are 1 or more (a correctly rounded
    // quotient of a >= b > 0 is never below 1): the fade is 1 without them.
    const double untilBarEnd = 4.0 * spb - sinceBar;
    step.fade = sinceBar >= edge && untilBarEnd >= edge
                    ? 1.0f
                    : (float) std::min ({ 1.0, sinceBar / edge, untilBarEnd / edge });
    step.g = g;
    const double p = (double) historyCount - 3.0 - sinceBar / 2.0;
    float read[2];
    readRingPair (historyRing.getReadPointer (0), historyRing.getReadPointer (1), historyMask, p, read[0], read[1]);
    args[0] = 1.9f * read[0];
    args[1] = 1.9f * read[1];
    return true;
}

void PostFxEngine::runTapeStopFront (const SampleFrame& f, StopStep& step) noexcept
{
    const float g = f.gate[postTapeStop];
    float target = 0.0f;

    // A cycle of no bars has no stop (the modulo would be undefined).
    if (g > gateFloor && stopCycle > 0.0 && wrapInto (f.beat, stopCycle) >= stopStart)
    {
        // Each cycle's stop starts from the newest tape. A stop that fills the whole cycle never
        // leaves the stopping state, so the cycle's number marks its restart; otherwise its read
        // would fall further behind every cycle and leave the ring's ten seconds.
        const double cycleNumber = std::floor (f.beat / stopCycle);
        if (! stopping || cycleNumber != stopCycleNumber)
        {
            stopping = true;
            stopCycleNumber = cycleNumber;
            stopReadPos = (double) historyCount - 3.0;
        }

        // The tape slows to a halt by the end of the cycle: the read speed falls from 1 to 0.
        const double q = wrapInto (f.beat, stopCycle);
        const double u = std::max (0.0, 1.0 - (q - stopStart) / stopLength);
        const auto level = (float) std::sqrt (u);
        float read[2];
        readRingPair (historyRing.getReadPointer (0), historyRing.getReadPointer (1), historyMask, stopReadPos, read[0], read[1]);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float s = std::tanh (1.3f * read[ch]) * stopNorm;
            stopOut[ch] = level * tapeFilters[ch * tapeFiltersPerChannel + stopLowPass].processSample (s);
        }
        stopReadPos += std::pow (u, 1.6);
        target = 1.0f;
    }
    else
    {
        stopping = false;
        stopOut[0] = stopOut[1] = 0.0f;
    }

    // 1.5 ms glide in and out of the stopped tape.
    stopActivity += (target - stopActivity) * stopActivityCoef;
    step.mix = stopActivity > 1.0e-5f;
    step.k = g * stopActivity;
    step.out[0] = stopOut[0];
    step.out[1] = stopOut[1];

    ++historyCount;
}

//==============================================================================
__attribute__ ((flatten)) bool PostFxEngine::runSliceAndTapeFront (const SampleFrame* frames, int m, float* runL, float* runR,
                                                                  const double* wow, float* drive, TapeStep* tapeSteps) noexcept
{
    bool tapeOn = false;
    for (int j = 0; j < m; ++j)
    {
        float l = runL[j], r = runR[j];
        runSlice (l, r, frames[j]);
        runL[j] = l;
        runR[j] = r;
        tapeOn = runTapeFront (l, r, frames[j], wow + 3 * j, drive + 2 * j, tapeSteps[j]) || tapeOn;
    }
    return tapeOn;
}

__attribute__ ((flatten)) bool PostFxEngine::runTapeToReelFront (const SampleFrame* frames, int m, float* runL, float* runR, float* drive,
                                                                const TapeStep* tapeSteps, ReelStep* reelSteps, StopStep* stopSteps) noexcept
{
    bool reelOn = false;
    for (int j = 0; j < m; ++j)
    {
        const SampleFrame& frame = frames[j];
        float l = runL[j], r = runR[j];
        runTapeBack (l, r, drive + 2 * j, tapeSteps[j]);
        runPitch (l, r, frame);
        runVox (l, r, frame);
        writeHistory (l, r);
        runL[j] = l;
        runR[j] = r;
        reelOn = runReelFront (frame, drive + 2 * j, reelSteps[j]) || reelOn;
        runTapeStopFront (frame, stopSteps[j]);
    }
    return reelOn;
}

//==============================================================================
void PostFxEngine::runSection (IirSection& f, const float* x, int n) noexcept
{
    f.run (n, [x] (int i) { return x[i]; }, [] (int, float) {});
}

void PostFxEngine::runSectionsOnMid (IirSection& first, IirSection& second, const float* left, const float* right, int n) noexcept
{
    // The second section filters the first's output, kept in the send buffer: the tail stage
    // clears it anyway while the sends are shut, and process() sized it for the chunk.
    float* mid = sendBuffer.getWritePointer (0);
    first.run (n, [left, right] (int i) { return (left[i] + right[i]) * 0.5f; }, [mid] (int i, float y) { mid[i] = y; });
    runSection (second, mid, n);
}

void PostFxEngine::runShutFollowers (const float* left, const float* right, int n) noexcept
{
    // TAPE's phases and envelope, TAPE STOP's activity, the feedback gate's quiet count, and the
    // rings (SLICE's, TAPE's wow, the history, the VOX and PITCH lines), each with its loop's
    // arithmetic. They share no state, so each takes the chunk in the form that costs least: the
    // activity and the gate until they settle; the phases, the envelope and the filters in one pass
    // of their serial steps, with the rings' stores beside them.
    if (n <= 0)
        return;

    // TAPE STOP's glide out and the gate's fall each repeat one step on their own value; once a
    // step leaves every bit of the value as it was, every later step does too.
    auto settle = [] (float v, int64_t steps, auto step)
    {
        for (int64_t i = 0; i < steps; ++i)
        {
            const float next = step (v);
            if (bitsOf (next) == bitsOf (v))
                break;
            v = next;
        }
        return v;
    };
    const float activityCoef = stopActivityCoef;
    stopActivity = settle (stopActivity, n, [activityCoef] (float a) { return a + (0.0f - a) * activityCoef; });

    // advanceFeedbackGate on the shut delay's input, which is zero: the count climbs to its limit
    // and the gate falls on each sample whose count, once stepped, is past four seconds.
    {
        const int64_t quietLimit = (int) (4.0 * sampleRate);
        const int64_t quiet = quietCount;
        int64_t falls = 0;
        if (quiet >= idleLimit)
            falls = quiet > quietLimit ? n : 0;
        else if (idleLimit > quietLimit)
            falls = std::max ((int64_t) 0, n - std::max ((int64_t) 0, quietLimit - quiet));
        quietCount = (int) (quiet >= idleLimit ? quiet : std::min ((int64_t) idleLimit, quiet + n));
        const auto fall = (float) (1.0 / (2.0 * sampleRate));
        feedbackGate = settle (feedbackGate, falls, [fall] (float g) { return std::max (0.0f, g - fall); });
    }

    // The phases climb by their steps, wrapped after the chunk (wrapClimbedPhases).
    const double phasesBefore[3] { wowPhases[0], wowPhases[1], wowPhases[2] };
    const double steps[3] { wowSteps[0], wowSteps[1], wowSteps[2] };
    double phases[3] { phasesBefore[0], phasesBefore[1], phasesBefore[2] };
    float env = envelope;
    const float attack = attackCoef, release = releaseCoef;

    auto serialSteps = [&] (float peak)
    {
        for (int k = 0; k < 3; ++k)
            phases[k] += steps[k];
        env += (peak - env) * (peak > env ? attack : release);
    };

    // The delay's input filters (the second on the first's output) and the REVERB send's filters.
    IirSection* sections[4] { &delayInFilters[0], &delayInFilters[1], &reverbSendFilters[0], &reverbSendFilters[1] };
    bool secondOrder = true;
    for (auto* f : sections)
        secondOrder = secondOrder && f->coefficients != nullptr && f->coefficients->coefficients.size() == 5;

    // Without the lanes, the chunk in pieces that fit on the stack: their mid signal and peaks,
    // then the serial steps.
    constexpr int piece = 128;
    alignas (16) float mid[piece], peak[piece];
    auto measure = [&mid, &peak] (const float* l, const float* r, int m)
    {
        int i = 0;
#if defined (__SSE2__) || defined (_M_X64)
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (; i + 4 <= m; i += 4)
        {
            const __m128 a = _mm_loadu_ps (l + i), b = _mm_loadu_ps (r + i);
            _mm_store_ps (mid + i, _mm_mul_ps (_mm_add_ps (a, b), _mm_set1_ps (0.5f)));
            // std::max (|a|, |b|) is |a| unless |a| < |b|: maxps hands its second operand back
            // unless the first is greater, NaN included.
            _mm_store_ps (peak + i, _mm_max_ps (_mm_and_ps (b, magnitude), _mm_and_ps (a, magnitude)));
        }
#endif
        for (; i < m; ++i)
        {
            mid[i] = (l[i] + r[i]) * 0.5f;
            peak[i] = std::max (std::abs (l[i]), std::abs (r[i]));
        }
    };
    // The rings the shut engine keeps current take the input as it is: SLICE's, TAPE's wow, the
    // history (each stereo), VOX's mid line and PITCH's lines (stereo and mono). A piece ends
    // before the nearest ring's end, so each ring takes it as one run from its write position;
    // the positions move on after the piece.
    struct Rows
    {
        float *sliceL, *sliceR, *wowL, *wowR, *pastL, *pastR, *pitchL, *pitchR, *voxMid, *pitchMid;
    };
    auto rowsAt = [this] (Rows& rows, int wanted)
    {
        const auto pitch = pitchShifter.writeSpan();
        const int s = (int) (sliceCount & sliceMask), h = (int) (historyCount & historyMask);
        rows = { sliceRing.getWritePointer (0) + s, sliceRing.getWritePointer (1) + s,
                 wowRing.getWritePointer (0) + wowIndex, wowRing.getWritePointer (1) + wowIndex,
                 historyRing.getWritePointer (0) + h, historyRing.getWritePointer (1) + h,
                 pitch.left, pitch.right, voxMidRing.data() + voxMidIndex, pitch.mid };
        return std::min ({ wanted, sliceMask + 1 - s, wowRingSize - wowIndex, historyMask + 1 - h,
                           smallRingSize - voxMidIndex, pitch.room });
    };
    auto ringsMovedOn = [this] (int m)
    {
        sliceCount += m;
        wowIndex = (wowIndex + m) & (wowRingSize - 1);
        historyCount += m;
        voxMidIndex = (voxMidIndex + m) & (smallRingSize - 1);
        pitchShifter.movedOn (m);
    };
    // Samples [from, to) of a piece into the rings, one at a time.
    auto storeEach = [] (const Rows& rows, const float* l, const float* r, int from, int to)
    {
        for (int i = from; i < to; ++i)
        {
            rows.sliceL[i] = rows.wowL[i] = rows.pastL[i] = rows.pitchL[i] = l[i];
            rows.sliceR[i] = rows.wowR[i] = rows.pastR[i] = rows.pitchR[i] = r[i];
            rows.voxMid[i] = rows.pitchMid[i] = (l[i] + r[i]) * 0.5f;
        }
    };

#if defined (__SSE2__) || defined (_M_X64)
    if (secondOrder)
    {
        // The four sections side by side, lane by lane the scalar step: lane 0 the delay's first
        // filter on the mid signal, lane 1 its second filter one sample behind (on lane 0's last
        // output), lanes 2 and 3 the send's filters on the left and the right channel.
        alignas (16) float k[5][4], first[4], second[4];
        for (int j = 0; j < 4; ++j)
        {
            for (int m = 0; m < 5; ++m)
                k[m][j] = sections[j]->coefficients->coefficients[m];
            first[j] = sections[j]->s1;
            second[j] = sections[j]->s2;
        }
        __m128 K[5];
        for (int m = 0; m < 5; ++m)
            K[m] = _mm_load_ps (k[m]);
        __m128 s1 = _mm_load_ps (first), s2 = _mm_load_ps (second);
        const __m128 laneOne = _mm_castsi128_ps (_mm_setr_epi32 (0, -1, 0, 0));

        auto step = [&] (__m128 x)
        {
            const __m128 y = _mm_add_ps (_mm_mul_ps (K[0], x), s1);
            s1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (K[1], x), _mm_mul_ps (K[3], y)), s2);
            s2 = _mm_sub_ps (_mm_mul_ps (K[2], x), _mm_mul_ps (K[4], y));
            return y;
        };
        auto keepLaneOne = [laneOne] (__m128 moved, __m128 kept)
        {
            return _mm_or_ps (_mm_and_ps (laneOne, kept), _mm_andnot_ps (laneOne, moved));
        };
        // Each sample's four inputs: the mid signal, (lane 1 taken from y), left, right; and the
        // peak of the two channels for the envelope.
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 y = _mm_setzero_ps();
        auto stepOn = [&] (__m128 x, float peakNow)
        {
            serialSteps (peakNow);
            // (x0, y0, x1, y1), then (x0, y0, x2, x3).
            y = step (_mm_shuffle_ps (_mm_unpacklo_ps (x, y), x, _MM_SHUFFLE (3, 2, 1, 0)));
        };
        auto oneSample = [] (const float* l, const float* r, int i, float& peakNow)
        {
            peakNow = std::max (std::abs (l[i]), std::abs (r[i]));
            return _mm_setr_ps ((l[i] + r[i]) * 0.5f, 0.0f, l[i], r[i]);
        };

        for (int from = 0, m = 0; from < n; from += m)
        {
            Rows rows;
            m = rowsAt (rows, n - from);
            const float* l = left + from;
            const float* r = right + from;

            int i = 0;
            if (from == 0)
            {
                // The first sample: lane 1 has nothing to filter yet and keeps its states.
                float peakNow;
                const __m128 x = oneSample (l, r, 0, peakNow);
                const __m128 s1Before = s1, s2Before = s2;
                serialSteps (peakNow);
                y = step (x);
                s1 = keepLaneOne (s1, s1Before);
                s2 = keepLaneOne (s2, s2Before);
                storeEach (rows, l, r, 0, 1);
                i = 1;
            }
            // Nothing here but the serial steps waits on a chain: four samples' mid, peaks,
            // inputs and ring stores go beside every four steps, in the time the steps wait.
            for (; i + 4 <= m; i += 4)
            {
                const __m128 a = _mm_loadu_ps (l + i), b = _mm_loadu_ps (r + i);
                const __m128 c = _mm_mul_ps (_mm_add_ps (a, b), _mm_set1_ps (0.5f));
                // std::max (|a|, |b|) is |a| unless |a| < |b|: maxps hands its second operand
                // back unless the first is greater, NaN included.
                alignas (16) float peaks[4];
                _mm_store_ps (peaks, _mm_max_ps (_mm_and_ps (b, magnitude), _mm_and_ps (a, magnitude)));
                _mm_storeu_ps (rows.sliceL + i, a);
                _mm_storeu_ps (rows.sliceR + i, b);
                _mm_storeu_ps (rows.wowL + i, a);
                _mm_storeu_ps (rows.wowR + i, b);
                _mm_storeu_ps (rows.pastL + i, a);
                _mm_storeu_ps (rows.pastR + i, b);
                _mm_storeu_ps (rows.pitchL + i, a);
                _mm_storeu_ps (rows.pitchR + i, b);
                _mm_storeu_ps (rows.voxMid + i, c);
                _mm_storeu_ps (rows.pitchMid + i, c);
                const __m128 ca0 = _mm_unpacklo_ps (c, a), ca1 = _mm_unpackhi_ps (c, a);
                const __m128 zb0 = _mm_unpacklo_ps (_mm_setzero_ps(), b), zb1 = _mm_unpackhi_ps (_mm_setzero_ps(), b);
                stepOn (_mm_unpacklo_ps (ca0, zb0), peaks[0]);
                stepOn (_mm_unpackhi_ps (ca0, zb0), peaks[1]);
                stepOn (_mm_unpacklo_ps (ca1, zb1), peaks[2]);
                stepOn (_mm_unpackhi_ps (ca1, zb1), peaks[3]);
            }
            storeEach (rows, l, r, i, m);
            for (; i < m; ++i)
            {
                float peakNow;
                const __m128 x = oneSample (l, r, i, peakNow);
                stepOn (x, peakNow);
            }
            ringsMovedOn (m);
        }
        _mm_store_ps (first, s1);
        _mm_store_ps (second, s2);
        for (int j = 0; j < 4; ++j)
        {
            sections[j]->s1 = first[j];
            sections[j]->s2 = second[j];
        }
        // The second filter's last sample.
        const float last = _mm_cvtss_f32 (y);
        runSection (delayInFilters[1], &last, 1);
    }
    else
#endif
    {
        for (int from = 0, m = 0; from < n; from += m)
        {
            Rows rows;
            m = rowsAt (rows, std::min (piece, n - from));
            measure (left + from, right + from, m);
            storeEach (rows, left + from, right + from, 0, m);
            ringsMovedOn (m);
            for (int i = 0; i < m; ++i)
                serialSteps (peak[i]);
        }
        runSectionsOnMid (delayInFilters[0], delayInFilters[1], left, right, n);
        runSection (reverbSendFilters[0], left, n);
        runSection (reverbSendFilters[1], right, n);
    }

    wrapClimbedPhases (phases, phasesBefore, steps, 3, n);
    for (int k = 0; k < 3; ++k)
        wowPhases[k] = phases[k];
    envelope = env;
}

void PostFxEngine::runShut (float* left, float* right, int n) noexcept
{
    float* slice[2] { sliceRing.getWritePointer (0), sliceRing.getWritePointer (1) };
    float* wow[2] { wowRing.getWritePointer (0), wowRing.getWritePointer (1) };
    float* past[2] { historyRing.getWritePointer (0), historyRing.getWritePointer (1) };
    SampleFrame frame; // every gate at zero

    pitchRunning = false;
    muffleCount = 0;

    if (delaySilent)
    {
        // The sample leaves as it came: the rings take the chunk, and the phases and followers
        // step on with their values held in registers (the loop's arithmetic).
        stopping = false;
        stopOut[0] = stopOut[1] = 0.0f;
        runShutFollowers (left, right, n);
    }

    for (int i = 0; i < (delaySilent ? 0 : n); ++i)
    {
        float l = left[i], r = right[i];

        // SLICE
        const int s = (int) (sliceCount & sliceMask);
        slice[0][s] = l;
        slice[1][s] = r;
        ++sliceCount;

        // TAPE
        for (int k = 0; k < 3; ++k)
        {
            wowPhases[k] += wowSteps[k];
            if (wowPhases[k] >= 1.0)
                wowPhases[k] -= 1.0;
        }
        wow[0][wowIndex] = l;
        wow[1][wowIndex] = r;
        const float peak = std::max (std::abs (l), std::abs (r));
        envelope += (peak - envelope) * (peak > envelope ? attackCoef : releaseCoef);
        wowIndex = (wowIndex + 1) & (wowRingSize - 1);

        // PITCH
        const float pitchFrame[2] { l, r };
        pitchShifter.write (pitchFrame, 2);

        // VOX
        voxMidRing[(size_t) voxMidIndex] = (l + r) * 0.5f;
        voxMidIndex = (voxMidIndex + 1) & (smallRingSize - 1);

        // The history, then TAPE STOP gliding out of a stop that has just ended.
        const int h = (int) (historyCount & historyMask);
        past[0][h] = l;
        past[1][h] = r;
        stopping = false;
        stopOut[0] = stopOut[1] = 0.0f;
        stopActivity += (0.0f - stopActivity) * stopActivityCoef;
        if (stopActivity > 1.0e-5f)
        {
            const float k = 0.0f * stopActivity;
            l += k * (stopOut[0] - l);
            r += k * (stopOut[1] - r);
        }
        ++historyCount;

        if (delaySilent)
            continue; // the sample leaves as it came; the delay and the send move on below

        runDelay (l, r, frame);
        frame.index = i;
        runReverbSend (l, r, frame);
        left[i] = l;
        right[i] = r;
    }

    // With the delay silent the sample reaches the delay and the REVERB send unchanged. The
    // delay's input, times its shut gate, is zero on every sample: the quiet count runs on. The
    // send's own signal (its gate at zero) is cleared by the tail stage, and the dry duck is 1.
    // Only the filters' states and the ramps move on, channel by channel.
    if (delaySilent)
    {
        delayIndex = (delayIndex + n) & (delayLineSize - 1);
        for (auto* ramp : { &delaySamples, &delayMixSmooth, &reverbAmountSmooth })
            if (ramp->isSmoothing())
                for (int i = 0; i < n; ++i)
                    ramp->getNextValue();
    }
}

} // namespace torvelin
