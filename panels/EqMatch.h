#pragma once

#include "dsp/mix/EqDesign.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace torvelin::mix
{

// EQ match: the long-term spectrum of a reference song, read in the background, against the
// spectrum of the track as it plays; the fit places up to eight bands on the difference. Both
// spectra are measured by the same two routines.

inline constexpr int matchBlockSize = 8192;
inline constexpr int matchHop = 4096;
inline constexpr int matchBins = 4096;
inline constexpr int matchCurvePoints = 120;

// A sample a file may hold that no music does (not finite, or beyond +-1e4) counts as silence.
inline float matchSample (float x) noexcept
{
    return std::isfinite (x) && std::abs (x) <= 1.0e4f ? x : 0.0f;
}

// Adds one block to an accumulator: `block` holds 16,384 floats, the samples in the first 8,192 and
// zeros after them, and is overwritten. A block whose mean square is below 1e-6 changes nothing and
// returns false. `bins` becomes 4,096 zeros first when it has another size.
bool accumulateSpectrum (float* block, std::vector<double>& bins);

// curve[0..119]: the mean power around f = 25 * 720^(i / 119) Hz in dB (-200 where no bin lies).
void spectrumCurve (const std::vector<double>& bins, double sampleRate, double* curve);

// Up to eight bands that move the track's tonal balance toward the song's; empty when the two are
// already close. A pure function of its inputs.
std::vector<EqBand> fitMatchBands (const std::vector<double>& songBins, double songSampleRate,
                                   const std::vector<double>& trackBins, double trackSampleRate);

// The fit from the two curves (120 points each); refinePasses other than 2 are for tests.
std::vector<EqBand> fitMatchCurves (const double* songCurve, const double* trackCurve, int refinePasses = 2);

// Whether both curves come out finite (a match whose curves do not is refused).
bool matchCurvesFinite (const std::vector<double>& songBins, double songSampleRate,
                        const std::vector<double>& trackBins, double trackSampleRate);

// The song types this build decodes, as the chooser's patterns and as the failure text names them.
juce::String matchSongPatterns();
juce::String matchReadFailureText();

//==============================================================================
// Reads one song on the thread "TORVELIN EQ MATCH": at most its first 300 s, every sample once,
// the blocks of 8,192 samples hopping by 4,096. It owns its result, so a reader that a stop could
// not end in time can be left to finish alone (see EqMatcher::stopReading).
class SongReader : public juce::Thread
{
public:
    enum Status { idle = 0, reading = 1, read = 2, failed = -1, tooShortOrQuiet = -2 };

    explicit SongReader (juce::File song);
    ~SongReader() override;

    void run() override;

    // Test seam: the stream the song is read from (the file by default).
    std::function<std::unique_ptr<juce::InputStream>()> openStream;

    const juce::File songFile;
    std::atomic<int> status { reading };
    // Written by the thread, read only after status is `read`.
    std::vector<double> songBins;
    double songSampleRate = 44100.0;

private:
    int readSong();
};

// The state of one match in progress, on the message thread, and the reader it has started.
struct EqMatcher
{
    EqMatcher() = default;
    ~EqMatcher();

    // The current reader's status (SongReader::Status) until the panel has dealt with it, then 0.
    int status() const;
    void clearStatus();

    // Starts reading a song (after stopping a reader still running).
    void startReading (const juce::File& song);
    // Asks the reader to stop and waits up to 4,000 ms; a reader still running then (stalled
    // storage) is left to end alone, its result dropped, and deleted on the message thread once it
    // has ended. JUCE's own stopThread would kill it by force.
    void stopReading();

    juce::String songName;
    bool active = false;
    double trackSeconds = 0.0;
    juce::File songFile;
    std::vector<double> trackBins;
    double trackSampleRate = 44100.0;
    int trackBlocks = 0;
    // The equaliser input ring's count at the last track analysis. The count wraps (a 32-bit count
    // of samples), so "no count yet" is a flag of its own and differences are taken unsigned.
    bool haveInputCount = false;
    uint32_t lastInputCount = 0;

    std::unique_ptr<SongReader> reader;
    std::function<void (SongReader&)> prepareReader; // test seam: runs before each reader starts

private:
    bool readerDealtWith = true;
};

} // namespace torvelin::mix
