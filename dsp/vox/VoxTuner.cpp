/*
 * Tracks the pitch of a voice, decides which note it should be on and steers a pitch shifter
 * towards it. processSample low-passes and decimates the input into a ring; after each hop
 * runAnalysis looks for a period in the newest window, and analyse turns that into a held note and
 * a target ratio, which processSample approaches sample by sample. On the way analyse also feeds
 * the meter, the key estimate, the display and the track ring that pitchTrack reads back. prepare
 * must run before any audio because it sizes the ring, and beginChunk must precede each chunk
 * because analysis times count from it.
 */
#include "dsp/vox/VoxTuner.h"

#include <algorithm>
#include <cmath>

// AVX on x86-64 with GCC or clang; not on Windows, where MinGW does not align the stack for it.
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define TORVELIN_TUNER_AVX 1
 #include <immintrin.h>
#else
 #define TORVELIN_TUNER_AVX 0
#endif

namespace torvelin::vox
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // Each entry belongs to a distance in semitones above the tonic. updateKey reads entry (n - k
    // + 12) % 12 for pitch class n under tonic k, so with tonic 9, pitch class 4 reads entry 7.
    constexpr double majorProfile[12] = { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    constexpr double minorProfile[12] = { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

    inline double roundHalfAway (double v) noexcept { return std::round (v); }

    // Needs hz above 0, since the logarithm of 0 is minus infinity. 440 gives 69 and 220 gives 57.
    inline double midiOf (double hz) noexcept { return 12.0 * std::log2 (hz / 440.0) + 69.0; }

    // Cumulative mean normalised difference of the window into cmnd[0 .. maxLag]. Each lag's 624
    // products are summed in eight interleaved single-precision partial sums, which the compiler
    // keeps in vector lanes.
    template <int maxLag, int diffLength>
    inline void differencesOf (const float* window, float* cmnd) noexcept
    {
        cmnd[0] = 1.0f;
        float running = 0.0f;
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            float partial[8] = {};
            const float* a = window;
            const float* b = window + tau;
            for (int j = 0; j < diffLength; j += 8)
                for (int k = 0; k < 8; ++k)
                {
                    const float d = a[j + k] - b[j + k];
                    partial[k] += d * d;
                }
            // Float addition depends on its order, so this pairing must stay the same as the one
            // in differencesAvx or the two paths drift apart in the last bits.
            const float diff = ((partial[0] + partial[1]) + (partial[2] + partial[3]))
                               + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
            running += diff;
            // This is the difference divided by the mean of all differences up to this lag: with
            // differences 2, 2, 2, lag 3 gives 3 * 2 / 6 = 1. The small constant makes an all-zero
            // window give 0 instead of NaN.
            cmnd[tau] = (float) tau * diff / (running + 1e-9f);
        }
    }

   #if TORVELIN_TUNER_AVX
    // The same sums where the processor has AVX: a lag's eight partials are one register, and four
    // lags run side by side so that an add need not wait for the one before it. Every lane adds its
    // products in the order above with plain multiplies and adds, so every value keeps its bits.
    __attribute__ ((target ("avx"))) void differencesAvx (const float* window, float* cmnd) noexcept
    {
        constexpr int maxLag = VoxTuner::maxLag, diffLength = VoxTuner::diffLength;
        static_assert (maxLag % 4 == 0 && diffLength % 8 == 0, "four lags and eight products at a time");
        cmnd[0] = 1.0f;
        float running = 0.0f;
        // Lags go 1 to 4, 5 to 8 and so on up to 397 to 400, so the last group ends exactly on
        // maxLag.
        for (int tau = 1; tau <= maxLag; tau += 4)
        {
            __m256 sum0 = _mm256_setzero_ps(), sum1 = _mm256_setzero_ps();
            __m256 sum2 = _mm256_setzero_ps(), sum3 = _mm256_setzero_ps();
            for (int j = 0; j < diffLength; j += 8)
            {
                const __m256 x = _mm256_loadu_ps (window + j);
                // The furthest read is j = 616, tau = 397, plus 3 for the fourth lag and 7 for the
                // last lane: index 1023, the window's final sample. A larger maxLag or diffLength
                // alone would run past it.
                const float* b = window + j + tau;
                const __m256 d0 = _mm256_sub_ps (x, _mm256_loadu_ps (b));
                const __m256 d1 = _mm256_sub_ps (x, _mm256_loadu_ps (b + 1));
                const __m256 d2 = _mm256_sub_ps (x, _mm256_loadu_ps (b + 2));
                const __m256 d3 = _mm256_sub_ps (x, _mm256_loadu_ps (b + 3));
                sum0 = _mm256_add_ps (sum0, _mm256_mul_ps (d0, d0));
                sum1 = _mm256_add_ps (sum1, _mm256_mul_ps (d1, d1));
                sum2 = _mm256_add_ps (sum2, _mm256_mul_ps (d2, d2));
                sum3 = _mm256_add_ps (sum3, _mm256_mul_ps (d3, d3));
            }
            float p[4][8];
            _mm256_storeu_ps (p[0], sum0);
            _mm256_storeu_ps (p[1], sum1);
            _mm256_storeu_ps (p[2], sum2);
            _mm256_storeu_ps (p[3], sum3);
            // The running sum needs every smaller lag first, so it is built here in rising lag
            // order once the four sums are finished.
            for (int q = 0; q < 4; ++q)
            {
                const float diff = ((p[q][0] + p[q][1]) + (p[q][2] + p[q][3])) + ((p[q][4] + p[q][5]) + (p[q][6] + p[q][7]));
                running += diff;
                cmnd[tau + q] = (float) (tau + q) * diff / (running + 1e-9f);
            }
        }
    }

    bool hasAvx() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }
   #endif
}

// The flag is false until prepare has asked the processor, so the portable path is the default.
void VoxTuner::normalisedDifferences (const float* frame, float* out) const noexcept
{
   #if TORVELIN_TUNER_AVX
    if (useAvx)
    {
        differencesAvx (frame, out);
        return;
    }
   #endif
    differencesOf<maxLag, diffLength> (frame, out);
}

void PitchClassMeter::add (int pc, float weight, double seconds) noexcept
{
    // The exchange takes the request and clears it in one step, so a request that arrives during
    // the clearing is served by the next call and not lost.
    if (resetRequest.exchange (false))
    {
        for (auto& w : weights)
            w.store (0.0f, std::memory_order_relaxed);
        total.store (0.0f, std::memory_order_relaxed);
    }

    if (pc >= 0 && enabled.load (std::memory_order_relaxed))
    {
        auto& w = weights[(size_t) pc];
        // A separate load and store is enough only while a single thread adds; a second writer
        // could overwrite an increment.
        w.store (w.load (std::memory_order_relaxed) + weight, std::memory_order_relaxed);
        total.store (total.load (std::memory_order_relaxed) + (float) seconds, std::memory_order_relaxed);
    }
}

//==============================================================================
VoxTuner::VoxTuner()
{
    for (auto& n : notes)
        n = { 0.0, 0.0, 60.0f, 0.0f };
}

int VoxTuner::decimationFor (double rate) noexcept
{
    constexpr double lowest = 22050.0, highest = 24000.0;
    // Written as a negation so that NaN takes this exit too, along with zero and negative rates.
    if (! (rate > 0.0))
        return 2;

    int best = 1;
    double bestDistance = -1.0;
    // One factor beyond the last that stays at or above the range is tried, so both neighbours
    // compete. At 32000 the factors are 1 (8000 too high) and 2 (6050 too low), and 2 wins. The
    // cap keeps the cast in range for huge rates.
    const int largest = (int) std::min (4096.0, rate / lowest) + 1;
    for (int d = 1; d <= largest; ++d)
    {
        const double r = rate / d;
        const double distance = r < lowest ? lowest - r : (r > highest ? r - highest : 0.0);
        // The strict comparison gives ties to the smaller factor, which keeps the higher analysis
        // rate.
        if (bestDistance < 0.0 || distance < bestDistance)
        {
            best = d;
            bestDistance = distance;
        }
    }
    return best;
}

void VoxTuner::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
   #if TORVELIN_TUNER_AVX
    useAvx = hasAvx();
   #endif
    decimation = decimationFor (sampleRate);
    analysisRate = sampleRate / decimation;
    analysisRing.assign ((size_t) analysisRingSize, 0.0f);
    // Both filters run in series at the full input rate. Their 4 kHz corner lies well under half
    // the analysis rate, so higher content is weakened before dropping samples could fold it down
    // into the pitch range.
    for (auto& f : decimationFilters)
        f.setLowPass (sampleRate, 4000.0, 0.7071);
    corrector.prepare (sampleRate, 28.0);
    reset();
}

void VoxTuner::reset() noexcept
{
    std::fill (analysisRing.begin(), analysisRing.end(), 0.0f);
    analysisWrite = hopCounter = decimationPhase = 0;
    for (auto& f : decimationFilters)
        f.reset();
    std::fill (std::begin (cmnd), std::end (cmnd), 0.0f);
    std::fill (std::begin (window), std::end (window), 0.0f);

    corrector.reset();
    corrector.ratio = 1.0f;
    smoothedRatio = targetRatio = 1.0f;
    retuneOffset = smoothedPitch = noteTime = prevRawPitch = wobPhase = wobTime = smoothedEdit = period = 0.0;
    // -1 means no note is held, which makes the next voiced analysis choose one without any
    // hysteresis.
    heldNote = -1;
    voiced = false;
    settledPhrase = false;
    chunkSample = 0;

    // The key detector starts its evidence afresh; the key it found stays.
    std::fill (std::begin (keyEnergy), std::end (keyEnergy), 0.0);
    keyTotal = keyCountdown = 0.0;
    // Correlations lie between -1 and 1, so -2 marks that no key has been scored yet.
    keyConfidence = -2.0;
}

// chunkSample restarts with the chunk, so an analysis is stamped chunkTime + chunkSample *
// beatsPerSample. At 120 beats a minute and 48 kHz, sample 480 lies 0.02 beats into the chunk.
void VoxTuner::beginChunk (double newChunkTime, double newBeatsPerSample, bool isRecording) noexcept
{
    chunkTime = newChunkTime;
    beatsPerSample = newBeatsPerSample;
    recording = isRecording;
    chunkSample = 0;
}

void VoxTuner::setNotes (const VoxNote* source, int count) noexcept
{
    // source must already be in order of start, because noteEditAt searches by bisection. A
    // negative count empties the table.
    noteCount = std::clamp (count, 0, maxNotes);
    for (int i = 0; i < noteCount; ++i)
        notes[(size_t) i] = source[i];
}

float VoxTuner::processSample (float x) noexcept
{
    // The filters have to see every input sample, including those the decimation drops, or their
    // state would be wrong.
    const float filtered = decimationFilters[1].process (decimationFilters[0].process (x));

    if (++decimationPhase >= decimation)
    {
        decimationPhase = 0;
        analysisRing[(size_t) analysisWrite] = filtered;
        analysisWrite = (analysisWrite + 1) % analysisRingSize;
        // A hop of 128 analysis samples is 256 input samples at 44.1 kHz, or about 5.8 ms between
        // pitch decisions.
        if (++hopCounter >= hopSize)
        {
            hopCounter = 0;
            runAnalysis (chunkTime + (double) chunkSample * beatsPerSample);
        }
    }

    ++chunkSample;

    // The target changes once per hop; this one-pole glide spreads each step over roughly 500
    // samples, about 11 ms at 44.1 kHz, so the ratio does not jump.
    smoothedRatio += (targetRatio - smoothedRatio) * 0.002f;
    corrector.ratio = smoothedRatio;
    // The shifter gets the full-band input; the filtered copy serves detection only.
    return corrector.process (x);
}

void VoxTuner::runAnalysis (double time) noexcept
{
    float sumSquares = 0.0f, peak = 0.0f;
    for (int j = 0; j < windowSize; ++j)
    {
        // analysisWrite is the slot to be written next, so the window begins windowSize slots
        // behind it and comes out oldest first. Adding the ring size keeps the remainder from
        // going negative: with analysisWrite 0 and j 0 the slot is 1024.
        const float v = analysisRing[(size_t) ((analysisWrite - windowSize + j + analysisRingSize) % analysisRingSize)];
        window[j] = v;
        sumSquares += v * v;
        peak = std::max (peak, std::abs (v));
    }
    const float rms = std::sqrt (sumSquares / (float) windowSize);

    // The window is settled once its oldest samples already carry the voice: a window that still
    // reaches back before the onset compares the voice with silence, and its period is provisional.
    float oldestPeak = 0.0f;
    for (int j = 0; j < settledSpan; ++j)
        oldestPeak = std::max (oldestPeak, std::abs (window[j]));
    const bool settled = oldestPeak > 0.1f * peak;

    // Every lag compares the window's head with a later stretch. A head of silence (a voice that
    // has only just begun after digital silence) makes every difference near 0 and would read as a
    // perfect period at the first lag searched: such a window holds nothing to analyse.
    float headSquares = 0.0f;
    for (int j = 0; j < diffLength; ++j)
        headSquares += window[j] * window[j];
    const float headRms = std::sqrt (headSquares / (float) diffLength);

    double f0 = 0.0, confidence = 0.0;

    if (rms > 0.003f && headRms > 0.003f)
    {
        normalisedDifferences (window, cmnd);

        // The first lag under the threshold is taken, not the deepest one. A period of 100 dips
        // again at 200 and 300, and choosing one of those would read the voice an octave or more
        // too low. At 22.05 kHz the lags span about 55 to 1000 Hz.
        int tau = -1;
        for (int t = minLag; t < maxLag; ++t)
            if (cmnd[t] < 0.15f)
            {
                tau = t;
                break;
            }

        if (tau > 0)
        {
            // The threshold is crossed on the way down, so the search walks on to the bottom of
            // the dip.
            while (tau + 1 < maxLag && cmnd[tau] > cmnd[tau + 1])
                ++tau;

            // A minimum at either end of the search is the slope of one outside it: the period
            // is longer (or shorter) than the range, and refining it would only bend it inwards.
            if (tau + 1 >= maxLag || (tau == minLag && cmnd[minLag - 1] <= cmnd[minLag]))
                tau = -1;
        }

        if (tau > 0)
        {
            // A parabola through the three points around the minimum gives a fraction of a lag.
            // Values 0.10, 0.04 and 0.06 around lag 100 give den 0.08 and an offset of 0.5 * 0.04
            // / 0.08 = 0.25, so 100.25. If den is almost 0, the whole lag stands.
            const double den = (double) cmnd[tau - 1] - 2.0 * (double) cmnd[tau] + (double) cmnd[tau + 1];
            double refined = tau;
            if (std::abs (den) > 1e-9)
                refined = tau + 0.5 * ((double) cmnd[tau - 1] - (double) cmnd[tau + 1]) / den;

            f0 = analysisRate / refined;
            // A lag gets here only with a value under 0.15, so a detected pitch has a confidence
            // above 0.85.
            confidence = std::clamp (1.0 - (double) cmnd[tau], 0.0, 1.0);

            // A near-flat curve at the search's first lag can throw the parabola's vertex anywhere;
            // a lag at or below zero is no period at all.
            if (! (refined > 0.0) || ! std::isfinite (f0))
                f0 = confidence = 0.0;
        }
    }

    // Called for silent windows too, because f0 = 0 is what ends a phrase and lets the ratio
    // return to 1.
    analyse (f0, confidence, rms, time, settled);
}

void VoxTuner::writeDisplay (float pitch, float output) noexcept
{
    // The counter may wrap: the ring size is a power of two, so the slot order carries on
    // unbroken.
    const uint32_t n = displayCount.load (std::memory_order_relaxed);
    displayPitch[n % displaySize].store (pitch, std::memory_order_relaxed);
    displayOutput[n % displaySize].store (output, std::memory_order_relaxed);
    displayCount.store (n + 1, std::memory_order_relaxed);
}

void VoxTuner::recordTrackPoint (double time, float pitch, float target) noexcept
{
    const uint32_t n = trackCount.load (std::memory_order_relaxed);
    trackTime[n % trackSize].store (time, std::memory_order_relaxed);
    trackPitch[n % trackSize].store (pitch, std::memory_order_relaxed);
    trackTarget[n % trackSize].store (target, std::memory_order_relaxed);
    // The release store comes last, so a reader that acquires this count also sees the three
    // values written before it.
    trackCount.store (n + 1, std::memory_order_release);
}

int VoxTuner::targetNote (double w) const noexcept
{
    // A key set in the parameters wins, then the detected one if automatic key is on; with
    // neither, the nearest semitone is the target. Any mode other than 0 counts as minor.
    int tonic = params.key, mode = params.scale;
    if (pitchSyncOn() && params.key < 0 && params.autoKey)
    {
        const int detected = detectedTonic.load (std::memory_order_relaxed);
        if (detected >= 0)
        {
            tonic = detected;
            mode = detectedMode.load (std::memory_order_relaxed);
        }
    }

    if (tonic < 0)
        return (int) roundHalfAway (w);

    const bool major = mode == 0;
    const int steps[7] = { 0, 2, major ? 4 : 3, 5, 7, major ? 9 : 8, major ? 11 : 10 };
    const double base = 12.0 * std::floor (w / 12.0);

    double best = 99.0;
    int chosen = (int) roundHalfAway (w);
    // The nearest scale note may lie in the next octave. For w = 59.8 in C minor the base is 48
    // and its own octave ends at 58, so 60 is found only with octave = 12. On a tie the first
    // candidate tried stays, so 61 in C major goes to 60.
    for (int octave = -12; octave <= 12; octave += 12)
        for (int s : steps)
        {
            const double candidate = base + octave + (double) ((tonic % 12 + s) % 12);
            const double distance = std::abs (candidate - w);
            if (distance < best)
            {
                best = distance;
                chosen = (int) candidate;
            }
        }
    return chosen;
}

float VoxTuner::noteEditAt (double time) const noexcept
{
    if (! recording || noteCount <= 0)
        return 0.0f;

    // The last note starting at or before time.
    const auto* first = notes.data();
    const auto* last = first + noteCount;
    const auto* after = std::upper_bound (first, last, time, [] (double t, const VoxNote& n) { return t < n.start; });
    if (after == first)
        return 0.0f;
    const auto& note = *(after - 1);
    // The end is exclusive: a note from 1 to 2 no longer applies at 2. Only the latest note to
    // start is consulted, even if an earlier one is still running.
    return note.end > time ? note.edit : 0.0f;
}

void VoxTuner::analyse (double f0, double confidence, float rms, double time, bool settled) noexcept
{
    const double hop = (double) hopSize / analysisRate;

    if (f0 > 0.0)
    {
        // Counted in input samples, not analysis samples, because the shifter runs at the full
        // rate: 220 Hz at 44.1 kHz is about 200.5.
        period = sampleRate / f0;
        corrector.targetLength = PitchShifter::windowForPeriod (period, corrector.baseLength);
    }
    else
    {
        period = 0.0;
    }

    // The level is capped so that loud passages cannot outweigh the rest of the evidence.
    const double weight = (double) std::min (rms, 0.3f) * confidence;
    int pc = -1;
    // Adding 12 before the second remainder keeps the class within 0 to 11 for notes below 0. 440
    // Hz is note 69, class 9.
    if (f0 > 0.0)
        pc = (int) (((std::lround (midiOf (f0)) % 12) + 12) % 12);
    meter.add (pc, (float) weight, hop);

    // This comes before the exit below, so the key is still followed while tuning is off.
    if (pitchSyncOn())
        updateKey (f0 > 0.0 && confidence > 0.6 ? pc : -1, weight, hop);

    if (f0 <= 0.0 || ! params.tune)
    {
        writeDisplay (-1.0f, -1.0f);
        voiced = false;
        settledPhrase = false;
        heldNote = -1;
        smoothedEdit = 0.0;
        targetRatio = 1.0f;
        if (recording)
            recordTrackPoint (time, -1.0f, -1.0f);
        return;
    }

    // Octave errors against the previous analysis are folded back. The first settled window of a
    // phrase is the phrase's first reliable pitch: it is taken as it is (the provisional windows
    // before it may have read an octave low) and the note is chosen afresh from it.
    double p = midiOf (f0);
    const bool firstSettled = settled && ! settledPhrase;
    // With 60 before and 48.2 now, the difference of -11.8 rounds to -1 octave and p becomes 60.2.
    // The folded value is stored, so the next analysis compares against the corrected octave.
    if (voiced && ! firstSettled && std::abs (p - prevRawPitch) > 6.0)
        p -= 12.0 * roundHalfAway ((p - prevRawPitch) / 12.0);
    prevRawPitch = p;
    if (! voiced)
    {
        // A new phrase starts its smoothing at its own pitch, so it does not slide in from the
        // last note of the previous phrase.
        prevRawPitch = smoothedPitch = p;
        retuneOffset = noteTime = wobTime = 0.0;
    }
    else if (firstSettled)
    {
        smoothedPitch = p;
    }
    voiced = true;
    settledPhrase = settledPhrase || settled;

    // A 60 ms time constant: at a hop of 5.8 ms each analysis moves about 9 percent of the way,
    // which evens out vibrato before the note is chosen.
    smoothedPitch += (1.0 - std::exp (-hop / 0.06)) * (p - smoothedPitch);
    const double w = smoothedPitch;

    const int u = targetNote (w);
    // The held note changes only when w is close enough to the new one, which stops flicker on the
    // border between two notes. With trans = 40 the reach is 0.3, so going from 60 to 61 takes a w
    // above 60.7. More than a semitone away from the held note, the change is made regardless.
    if (heldNote < 0 || (firstSettled && u != heldNote) || (u != heldNote && std::abs (w - u) < 0.5 - params.trans / 200.0)
        || std::abs (w - heldNote) > 1.0)
    {
        heldNote = u;
        noteTime = 0.0;

        // An in-tune note leaves the corrector's window standing still, so it would never reach
        // the edge where it resizes; a window sized for the previous note's period would then
        // cancel part of this one. It takes the new note's size at once.
        if (pitchSyncOn())
            corrector.resizeNow (corrector.targetLength);
    }
    noteTime += hop;

    // The first 0.15 s of a note use speed alone, then human slows the retune until 0.5 s. With
    // speed 20, human 0.5 and noteTime 0.325 the time is 20 + 200 * 0.5 = 120 ms. A time of 0
    // makes c 0, so the offset jumps straight to its goal.
    const double retuneMs = params.speed + params.human * 400.0 * std::clamp ((noteTime - 0.15) / 0.35, 0.0, 1.0);
    const double c = retuneMs > 0.0 ? std::exp (-hop / (retuneMs / 1000.0)) : 0.0;

    double E = params.amount * ((double) heldNote - w);
    if (params.flex > 0.0f)
    {
        // F is how far off the pitch may be with full correction; from there it fades to none at
        // half a semitone. With flex 0.5, F is 0.25 and a D of 0.375 halves E.
        const double F = (1.0 - params.flex) * 0.5;
        // The distance to the nearest semitone never exceeds 0.5, whereas the distance to the held
        // note can, and then the correction vanishes entirely.
        const double D = pitchSyncOn() ? std::abs (roundHalfAway (w) - w) : std::abs ((double) heldNote - w);
        if (D > F)
            E *= std::max (0.0, 1.0 - (D - F) / std::max (1e-6, 0.5 - F));
    }

    retuneOffset = E + (retuneOffset - E) * c;

    // The last term decides how much of the fast movement around w survives: vib = 1 keeps it, vib
    // = 0 leaves w plus the offset. With p 60.3, w 60.1 and an offset of -0.1 these give 60.2 and
    // 60.0.
    double G = p + retuneOffset + (1.0 - params.vib) * (w - p);

    const double wobRate = params.wob[0], wobDepth = params.wob[1], wobOnset = params.wob[2];
    if (wobDepth > 0.0 && wobRate > 0.0)
    {
        wobPhase = std::fmod (wobPhase + wobRate * hop, 1.0);
        wobTime += hop;
        // wobTime restarts with a phrase, not with each note, so the wobble fades in over 0.1 s
        // once and then runs on through note changes.
        const double fade = std::clamp ((wobTime - wobOnset) / 0.1, 0.0, 1.0);
        G += std::sin (2.0 * pi * wobPhase) * wobDepth * 0.01 * fade;
    }

    // Recorded before the note edit is added, so the stored target shows the automatic tuning
    // alone.
    if (recording)
        recordTrackPoint (time, (float) p, (float) G);

    const double e = noteEditAt (time);
    smoothedEdit += (1.0 - std::exp (-hop / 0.02)) * (e - smoothedEdit);
    if (std::abs (smoothedEdit) < 1e-4)
        smoothedEdit = 0.0;

    // The limits allow 5 semitones of correction on top of the edit. An edit of 7 gives a range
    // from 2^(-5/12), about 0.75, to 2^(12/12) = 2.
    const double low = std::pow (2.0, (std::min (smoothedEdit, 0.0) - 5.0) / 12.0);
    const double high = std::pow (2.0, (std::max (smoothedEdit, 0.0) + 5.0) / 12.0);
    targetRatio = (float) std::clamp (std::pow (2.0, (smoothedEdit + G - p) / 12.0), low, high);

    writeDisplay ((float) p, (float) (p + 12.0 * std::log2 ((double) targetRatio)));
}

void VoxTuner::updateKey (int pc, double weight, double seconds) noexcept
{
    // Old evidence fades with a 25 s time constant, also during silence, so the estimate can
    // follow a change of key.
    const double decay = std::exp (-seconds / 25.0);
    for (auto& e : keyEnergy)
        e *= decay;

    if (pc >= 0)
    {
        keyEnergy[pc] += weight;
        keyTotal += seconds;
    }

    keyCountdown -= seconds;
    // The first estimate needs 2.5 s of voiced evidence; after that one is made every half second
    // at most.
    if (keyTotal < 2.5 || keyCountdown > 0.0)
        return;
    keyCountdown = 0.5;

    double sum = 0.0;
    for (double e : keyEnergy)
        sum += e;
    if (sum <= 0.0)
        return;

    const double mean = sum / 12.0;
    const int currentTonic = detectedTonic.load (std::memory_order_relaxed);
    const int currentMode = detectedMode.load (std::memory_order_relaxed);

    double best = -2.0, current = -2.0;
    int bestTonic = -1, bestMode = 0;

    for (int mode = 0; mode < 2; ++mode)
    {
        const double* profile = mode == 0 ? majorProfile : minorProfile;
        double profileMean = 0.0;
        for (int n = 0; n < 12; ++n)
            profileMean += profile[n];
        profileMean /= 12.0;

        for (int k = 0; k < 12; ++k)
        {
            double cross = 0.0, profilePower = 0.0, energyPower = 0.0;
            for (int n = 0; n < 12; ++n)
            {
                const double pe = profile[(n - k + 12) % 12] - profileMean;
                const double ee = keyEnergy[n] - mean;
                cross += ee * pe;
                profilePower += pe * pe;
                energyPower += ee * ee;
            }
            // This is the correlation between the energies and the rotated profile, so overall
            // loudness cancels out. Equal energy in every class gives 0, the small constant
            // keeping the division defined.
            const double r = cross / std::sqrt (profilePower * energyPower + 1e-12);

            if (r > best)
            {
                best = r;
                bestTonic = k;
                bestMode = mode;
            }
            if (k == currentTonic && mode == currentMode)
                current = r;
        }
    }

    // A key already found gives way only to a clearly better one: against a current score of 0.70
    // a rival needs more than 0.78.
    if (best > 0.55 && (currentTonic < 0 || best > current + 0.08))
    {
        detectedTonic.store (bestTonic, std::memory_order_relaxed);
        detectedMode.store (bestMode, std::memory_order_relaxed);
    }
    keyConfidence = best;
}

std::vector<TrackPoint> VoxTuner::pitchTrack() const
{
    const uint32_t count = trackCount.load (std::memory_order_acquire);
    // The oldest 64 slots are left out because the audio thread may overwrite them during the
    // copy; at 5.8 ms a point that is about 0.37 s of margin.
    const int n = (int) std::min<uint32_t> (count, (uint32_t) trackReadLimit);

    std::vector<TrackPoint> points ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        // With count 40000 and n 32704 the copy starts at slot 7296, the oldest point kept, and
        // proceeds in recording order.
        const uint32_t slot = (count - (uint32_t) n + (uint32_t) k) % trackSize;
        points[(size_t) k] = { trackTime[slot].load (std::memory_order_relaxed),
                               trackPitch[slot].load (std::memory_order_relaxed),
                               trackTarget[slot].load (std::memory_order_relaxed) };
    }

    // Takes begin wherever the transport jumped back; walking them from the newest, a point is
    // hidden by any newer take that covered its song position.
    std::vector<int> takeStarts;
    // Steps back of up to 0.01 do not split a take. Times 4.0, 4.1, 2.0 start a second take at
    // 2.0.
    for (int k = 0; k < n; ++k)
        if (k == 0 || points[(size_t) k].time < points[(size_t) k - 1].time - 0.01)
            takeStarts.push_back (k);

    std::vector<std::pair<double, double>> hidden;
    std::vector<TrackPoint> kept;
    kept.reserve ((size_t) n);

    for (int take = (int) takeStarts.size() - 1; take >= 0; --take)
    {
        const int begin = takeStarts[(size_t) take];
        const int end = take + 1 < (int) takeStarts.size() ? takeStarts[(size_t) take + 1] : n;

        for (int k = begin; k < end; ++k)
        {
            const double t = points[(size_t) k].time;
            const bool covered = std::any_of (hidden.begin(), hidden.end(),
                                              [t] (const auto& r) { return t >= r.first && t <= r.second; });
            if (! covered)
                kept.push_back (points[(size_t) k]);
        }

        // Added only after the take's own points have been tested, or it would hide itself. If an
        // old take spans 0 to 8 and a newer one 2 to 4, the old one keeps what lies before 2 and
        // after 4. Unvoiced points count as well, so a silent newer take also covers.
        hidden.emplace_back (points[(size_t) begin].time, points[(size_t) end - 1].time);
    }

    // Takes were gathered newest first, so the points must be put back into song order; equal
    // times within a take keep their recording order.
    std::stable_sort (kept.begin(), kept.end(), [] (const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
    return kept;
}

} // namespace torvelin::vox
