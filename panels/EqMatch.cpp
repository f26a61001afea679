/*
 * Turns two long-term power spectra into a short list of EQ bands, and reads the reference song's
 * spectrum on a background thread. Blocks go through accumulateSpectrum into power bins,
 * spectrumCurve averages the bins onto 120 log-spaced points, and fitMatchCurves places bands on
 * the difference between two such curves. SongReader fills its own bins and publishes a status
 * last, so the bins may be read once that status is `read`. EqMatcher starts, hides and stops the
 * reader from the message thread and must stop the old one before replacing it.
 */
#include "panels/EqMatch.h"

#include "processor/WavSoundChunks.h"

#include <juce_dsp/juce_dsp.h>

#include <cstring>

namespace torvelin::mix
{

namespace
{
    double curveFrequency (int i)
    {
        // Equal steps in pitch, about 0.08 octave each: point 0 is 25 Hz and point 119 is 25 * 720
        // = 18,000 Hz.
        return 25.0 * std::pow (720.0, i / (double) (matchCurvePoints - 1));
    }

    // The band's response at f in dB, planned on CLEAN at 48 kHz whatever the rates involved.
    float responseDb (const EqBand& band, double gainDb, double f)
    {
        const auto list = planBandSections (band, (int) EqModel::clean, 48000.0, band.freqHz, band.q, gainDb);
        const double a = std::abs (listResponse (list, 2.0 * juce::MathConstants<double>::pi * f / 48000.0));
        // The floor of 1e-9 (-180 dB) keeps the logarithm finite where a response falls to zero.
        return (float) (20.0 * std::log10 (std::max (a, 1.0e-9)));
    }

    // Called with a band's whole gain when it is placed, and with only the change in gain when it
    // is refined.
    void subtractBand (double* residual, const EqBand& band, double gainDb)
    {
        for (int i = 0; i < matchCurvePoints; ++i)
            residual[i] -= responseDb (band, gainDb, curveFrequency (i));
    }

    bool isWave (juce::InputStream& in)
    {
        // Bytes 4 to 7 hold the chunk size and are not compared. The stream is rewound whatever
        // the answer, so the next reader starts at the first byte.
        char head[12];
        const bool wave = in.setPosition (0) && in.read (head, 12) == 12 && std::memcmp (head + 8, "WAVE", 4) == 0
                          && (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0 || std::memcmp (head, "BW64", 4) == 0);
        in.setPosition (0);
        return wave;
    }
}

bool accumulateSpectrum (float* block, std::vector<double>& bins)
{
    double sum = 0.0;
    for (int i = 0; i < matchBlockSize; ++i)
    {
        // Cleaned before anything is summed: one NaN would spread through the transform into the
        // bins and stay in the running totals.
        block[i] = matchSample (block[i]);
        sum += (double) block[i] * block[i];
    }
    // 1e-6 is -60 dB relative to a mean square of 1. The test comes before the window and the
    // transform, so a quiet block costs little and leaves the bins alone.
    if (sum / matchBlockSize < 1.0e-6)
        return false;

    // The periodic Hann window, worked out once.
    static const auto window = [] {
        std::vector<float> w ((size_t) matchBlockSize);
        for (int j = 0; j < matchBlockSize; ++j)
            w[(size_t) j] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * j / matchBlockSize));
        return w;
    }();
    for (int j = 0; j < matchBlockSize; ++j)
        block[j] *= window[(size_t) j];
    // One transform serves the reader thread and the message thread (JUCE's own engine locks
    // around each transform). Not thread_local: on Windows a thread-local object with a destructor
    // goes through the C runtime's thread-key list, and deleting that key at exit waited forever
    // once reader threads had come and gone, so the program (or a host unloading us) never ended.
    static const juce::dsp::FFT fft (13);
    // Order 13 means 8,192 points. The transform works in place and needs twice that many floats,
    // which is why the block is 16,384 long; the magnitudes come back at its start.
    fft.performFrequencyOnlyForwardTransform (block);

    if ((int) bins.size() != matchBins)
        bins.assign ((size_t) matchBins, 0.0);
    // Powers are summed, not averaged, so a longer recording gives a higher curve. The fit takes
    // each curve's mean away, which cancels that.
    for (int k = 0; k < matchBins; ++k)
        bins[(size_t) k] += (double) block[k] * block[k];
    return true;
}

void spectrumCurve (const std::vector<double>& bins, double sampleRate, double* curve)
{
    // Hz to bin number: at 48 kHz a bin is about 5.86 Hz wide. For f = 1,000 the band runs from
    // 891 to 1,122 Hz, about a third of an octave, which gives bins 152 to 192.
    const double scale = matchBlockSize / sampleRate;
    for (int i = 0; i < matchCurvePoints; ++i)
    {
        const double f = curveFrequency (i);
        const double low = f / 1.122 * scale, high = std::ceil (f * 1.122 * scale);
        // Starting at bin 1 leaves out DC. A band wholly above the spectrum gets lo = 4096 and hi
        // = 4095, and empty bins give hi = -1; both skip the sum and stay at -200 dB.
        const int lo = (int) juce::jlimit (1.0, (double) matchBins, low);
        const int hi = (int) juce::jlimit (-1.0, (double) bins.size() - 1.0, high);
        double p = 1.0e-20;
        if (hi >= lo)
        {
            double sum = 0.0;
            for (int k = lo; k <= hi; ++k)
                sum += bins[(size_t) k];
            p = sum / (hi - lo + 1);
        }
        // A NaN power passes through std::max in this argument order, because its comparison is
        // false, so matchCurvesFinite can still see it.
        curve[i] = 10.0 * std::log10 (std::max (p, 1.0e-20));
    }
}

bool matchCurvesFinite (const std::vector<double>& songBins, double songSampleRate,
                        const std::vector<double>& trackBins, double trackSampleRate)
{
    double s[matchCurvePoints], t[matchCurvePoints];
    spectrumCurve (songBins, songSampleRate, s);
    spectrumCurve (trackBins, trackSampleRate, t);
    // Checks the same curves that fitMatchBands works out again from the same inputs; the fit
    // itself makes no such check.
    for (int i = 0; i < matchCurvePoints; ++i)
        if (! std::isfinite (s[i]) || ! std::isfinite (t[i]))
            return false;
    return true;
}

std::vector<EqBand> fitMatchBands (const std::vector<double>& songBins, double songSampleRate,
                                   const std::vector<double>& trackBins, double trackSampleRate)
{
    double S[matchCurvePoints], T[matchCurvePoints];
    // Each spectrum is read with its own sample rate, so a 44.1 kHz song and a 48 kHz track meet
    // on the same 120 frequencies.
    spectrumCurve (songBins, songSampleRate, S);
    spectrumCurve (trackBins, trackSampleRate, T);
    return fitMatchCurves (S, T);
}

// A greedy fit: D is the wanted correction in dB, R what the bands placed so far leave of it. Each
// round puts one band on the largest remaining peak and subtracts its response from R.
std::vector<EqBand> fitMatchCurves (const double* S, const double* T, int refinePasses)
{
    double D[matchCurvePoints], R[matchCurvePoints], f[matchCurvePoints];
    for (int i = 0; i < matchCurvePoints; ++i)
        f[i] = curveFrequency (i);

    // Levelled to their own means between 100 Hz and 5 kHz: only the shapes count.
    double mS = 0.0, mT = 0.0;
    int count = 0;
    for (int i = 0; i < matchCurvePoints; ++i)
        if (f[i] >= 100.0 && f[i] <= 5000.0)
        {
            mS += S[i];
            mT += T[i];
            ++count;
        }
    count = std::max (count, 1);
    mS /= count;
    mT /= count;
    // Positive where the song has relatively more: 6 dB above its mean against a track 1 dB below
    // its own gives +7. The limit also keeps a -200 dB point from swamping the fit.
    for (int i = 0; i < matchCurvePoints; ++i)
        D[i] = juce::jlimit (-12.0, 12.0, (S[i] - mS) - (T[i] - mT));
    // The end points lack a neighbour on one side, so they are taken unsmoothed. Inside, weights
    // of 1-2-1 turn a lone 4 dB spike into 2 dB with 1 dB on either side.
    R[0] = D[0];
    R[matchCurvePoints - 1] = D[matchCurvePoints - 1];
    for (int i = 1; i < matchCurvePoints - 1; ++i)
        R[i] = (2.0 * D[i] + D[i - 1] + D[i + 1]) / 4.0;

    std::vector<EqBand> bands;
    while (bands.size() < 8)
    {
        int p = 0;
        double best = -1.0;
        for (int i = 0; i < matchCurvePoints; ++i)
        {
            // The extremes count for less in the choice: 5 dB at 30 Hz competes as 3 dB. The
            // weight affects only which point wins; the band's gain comes from the unweighted
            // residual.
            const double w = (f[i] < 35.0 || f[i] > 15000.0) ? 0.6 : 1.0;
            if (w * std::abs (R[i]) > best)
            {
                best = w * std::abs (R[i]);
                p = i;
            }
        }
        const double o = R[p];
        // Stops once the chosen peak is under 1 dB. Written as a negation so that a NaN ends the
        // loop as well.
        if (! (std::abs (o) >= 1.0))
            break;

        // Widens from the peak while the residual keeps its sign and stays above half the peak's
        // height, so L and M mark the half-gain edges.
        int L = p, M = p;
        while (L > 0 && R[L - 1] * o > 0.0 && std::abs (R[L - 1]) > std::abs (o) / 2.0)
            --L;
        while (M < matchCurvePoints - 1 && R[M + 1] * o > 0.0 && std::abs (R[M + 1]) > std::abs (o) / 2.0)
            ++M;

        // Bandwidth in octaves to Q: edges 0.9 octave apart give 1.0, v = 2 and Q = 1.41. A peak
        // one point wide would be 0.1 and is raised to 0.35, Q about 4.1, which also keeps v - 1
        // well away from zero.
        const double octaves = juce::jlimit (0.35, 4.0, std::log2 (f[M] / f[L]) + 0.1);
        const double v = std::pow (2.0, octaves);
        const double q = juce::jlimit (0.3, 6.0, std::sqrt (v) / (v - 1.0));

        EqBand band;
        band.on = true;
        band.slope = 1;
        band.stereo = (int32_t) StereoMode::stereo;
        band.dynamic = false;
        band.rangeDb = -6.0f;
        band.thresholdDb = -30.0f;
        // Peaks near either end become shelves, placed at the region's inner edge (M at the
        // bottom, L at the top) so that the shelf covers it. They use a fixed Q and ignore the one
        // worked out above.
        if (f[p] < 55.0)
        {
            band.type = (int32_t) BandType::lowShelf;
            band.freqHz = (float) std::max (f[M], 30.0);
            band.q = 1.0f;
        }
        else if (f[p] > 11000.0)
        {
            band.type = (int32_t) BandType::highShelf;
            band.freqHz = (float) std::min (f[L], 16000.0);
            band.q = 1.0f;
        }
        else
        {
            band.type = (int32_t) BandType::bell;
            band.freqHz = (float) f[p];
            band.q = (float) q;
        }
        band.gainDb = (float) juce::jlimit (-12.0, 12.0, o);
        // Must happen before the next search, or the same peak would be found again.
        subtractBand (R, band, band.gainDb);
        bands.push_back (band);
    }

    // Two passes correct each band's gain against what is left near it.
    for (int pass = 0; pass < refinePasses; ++pass)
        for (auto& band : bands)
        {
            int k = 0;
            double sum = 0.0;
            // Averages the residual within 0.4 octave either side: for a band at 1,000 Hz that is
            // about 758 to 1,320 Hz, some ten points.
            for (int i = 0; i < matchCurvePoints; ++i)
                if (std::abs (std::log2 (f[i] / band.freqHz)) < 0.4)
                {
                    ++k;
                    sum += R[i];
                }
            if (k == 0)
                continue;
            // Only 0.8 of the mean error is applied, since neighbouring bands overlap: 3 dB with
            // +1 dB left over becomes 3.8 dB.
            const float newGain = (float) juce::jlimit (-12.0, 12.0, band.gainDb + 0.8 * sum / k);
            // Taken after the limit, so R changes by what the band really gained: 11.8 dB asked to
            // rise by 0.8 stops at 12, and delta is 0.2. Later bands in the same pass see the
            // updated residual.
            const float delta = newGain - band.gainDb;
            band.gainDb = newGain;
            subtractBand (R, band, delta);
        }
    return bands;
}

//==============================================================================
juce::String matchSongPatterns()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return formats.getWildcardForAllFormats();
}

juce::String matchReadFailureText()
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::StringArray names;
    // Keeps the first word of the format's name up to any hyphen, in capitals: "Ogg-Vorbis file"
    // becomes "OGG".
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        names.add (formats.getKnownFormat (i)->getFormatName().upToFirstOccurrenceOf (" ", false, false)
                       .upToFirstOccurrenceOf ("-", false, false).toUpperCase());
    juce::String list;
    // Three names read "A, B or C". The test for the first name comes first, so a single name gets
    // no " or ".
    for (int i = 0; i < names.size(); ++i)
        list << (i == 0 ? "" : i == names.size() - 1 ? " or " : ", ") << names[i];
    return "EQ MATCH couldn't read that file (try a " + list + ")";
}

//==============================================================================
SongReader::SongReader (juce::File song) : juce::Thread ("TORVELIN EQ MATCH"), songFile (std::move (song)) {}

// Never running here: the matcher deletes a reader only once its thread has ended.
SongReader::~SongReader() = default;

void SongReader::run()
{
    // Stored last: the atomic write makes the finished bins and sample rate visible to a thread
    // that then loads `read`.
    status.exchange (readSong());
}

int SongReader::readSong()
{
    auto stream = openStream ? openStream() : std::unique_ptr<juce::InputStream> (songFile.createInputStream());
    if (stream == nullptr)
        return failed;

    // A WAV reaches JUCE as its two sound chunks only: its metadata chunks can hold it for minutes.
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (isWave (*stream))
    {
        // If no sound stream comes back, the reader stays null and the song fails; a WAV is not
        // offered to the other formats.
        if (auto sound = openWavSoundStream (std::move (stream)))
        {
            juce::WavAudioFormat wav;
            reader.reset (wav.createReaderFor (sound.release(), true));
        }
    }
    else
    {
        // Only the formats that claim the file's type try it: JUCE's MP3 reader, offered any
        // stream, hunts through it for frame headers and "decodes" an M4A.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr && stream != nullptr; ++i)
        {
            auto* format = formats.getKnownFormat (i);
            if (! format->canHandleFile (songFile))
                continue;
            stream->setPosition (0);
            // Passing false leaves the stream ours when a format refuses it, so the next one can
            // try after the rewind above.
            reader.reset (format->createReaderFor (stream.get(), false));
            if (reader != nullptr)
                stream.release(); // the reader owns it now
        }
    }
    if (reader == nullptr || reader->numChannels == 0)
        return failed;
    const double sr = reader->sampleRate;
    // The negated test rejects NaN too, before the rate is used to work out a sample count.
    if (! (sr > 0.0) || ! std::isfinite (sr))
        return failed;

    songSampleRate = sr;
    songBins.assign ((size_t) matchBins, 0.0);
    // At 44.1 kHz the cap is 13,230,000 samples. Less than one full block cannot be measured.
    const juce::int64 total = std::min (reader->lengthInSamples, (juce::int64) (sr * 300.0));
    if (total < matchBlockSize)
        return tooShortOrQuiet;

    // Every sample is read once: the newest 8,192 are kept, each hop reads the next 4,096.
    const bool stereo = reader->numChannels > 1;
    juce::AudioBuffer<float> buffer (stereo ? 2 : 1, matchBlockSize);
    std::vector<float> recent ((size_t) matchBlockSize), block ((size_t) 2 * matchBlockSize);
    auto readInto = [&] (int offset, int count, juce::int64 from) {
        // Cleared first, so samples the reader does not deliver count as silence and not as the
        // previous hop's audio.
        buffer.clear();
        reader->read (&buffer, 0, count, from, true, stereo);
        const float* l = buffer.getReadPointer (0);
        const float* r = buffer.getReadPointer (stereo ? 1 : 0);
        for (int i = 0; i < count; ++i)
            recent[(size_t) (offset + i)] = stereo ? (matchSample (l[i]) + matchSample (r[i])) * 0.5f : matchSample (l[i]);
    };

    readInto (0, matchBlockSize, 0);
    int loud = 0;
    for (juce::int64 position = 0; ! threadShouldExit();)
    {
        // A copy, because accumulateSpectrum overwrites its block while the next hop still needs
        // these samples.
        std::copy (recent.begin(), recent.end(), block.begin());
        std::fill (block.begin() + matchBlockSize, block.end(), 0.0f);
        if (accumulateSpectrum (block.data(), songBins))
            ++loud;
        // Stops when another full hop would pass the end. With 20,000 samples, blocks start at 0,
        // 4,096 and 8,192, and the last 3,616 samples are left out.
        if (position + matchBlockSize + matchHop > total)
            break;
        // The newer half moves to the front before the read fills the back half; the other order
        // would lose it.
        std::copy (recent.begin() + matchHop, recent.end(), recent.begin());
        readInto (matchBlockSize - matchHop, matchHop, position + matchBlockSize);
        position += matchHop;
    }
    // A stopped read must not pass its partial spectrum off as a result.
    if (threadShouldExit())
        return failed;
    // Five overlapping blocks span at least 24,576 samples, about 0.56 s at 44.1 kHz.
    return loud >= 5 ? read : tooShortOrQuiet;
}

//==============================================================================
namespace
{
    // A reader that a stop could not end in time: kept until its thread has ended, then deleted
    // here, on the message thread.
    void deleteWhenEnded (std::shared_ptr<SongReader> reader)
    {
        if (! reader->isThreadRunning())
            return;
        // The pending callback holds the reader's last reference. Once the thread has ended,
        // nothing is scheduled again and the reader goes with that callback.
        juce::Timer::callAfterDelay (100, [reader] { deleteWhenEnded (reader); });
    }
}

EqMatcher::~EqMatcher()
{
    // Can block for as long as stopReading waits.
    stopReading();
}

int EqMatcher::status() const
{
    return reader != nullptr && ! readerDealtWith ? reader->status.load() : (int) SongReader::idle;
}

void EqMatcher::clearStatus()
{
    // Hides the status only: the reader and its bins stay until the next start or stop.
    readerDealtWith = true;
}

void EqMatcher::startReading (const juce::File& song)
{
    // Comes first, because assigning a new reader would destroy the old one while its thread might
    // still be running.
    stopReading();
    songFile = song;
    reader = std::make_unique<SongReader> (song);
    // Before startThread, so that a replaced openStream is in place when the thread looks for it.
    if (prepareReader)
        prepareReader (*reader);
    readerDealtWith = false;
    reader->startThread();
}

void EqMatcher::stopReading()
{
    if (reader == nullptr)
        return;
    reader->signalThreadShouldExit();
    // The reading loop looks at the exit signal between blocks, so a single stalled read can
    // outlast the wait. Ownership then passes to deleteWhenEnded.
    if (reader->waitForThreadToExit (4000))
        reader.reset();
    else
        deleteWhenEnded (std::shared_ptr<SongReader> (reader.release()));
    readerDealtWith = true;
}

} // namespace torvelin::mix
