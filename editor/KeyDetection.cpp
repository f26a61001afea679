/*
 * Turns the samples waiting in a KeyFeed's FIFO into a musical key. Each hop enters the ring,
 * which is windowed, transformed and folded into twelve pitch classes; their shares are blended
 * into the feed's decaying chroma. Once enough sound has been heard, the chroma is compared with a
 * major and a minor profile at twelve roots, and the winner goes out through detectedKey. Keys
 * 0-11 are major and 12-23 minor, with -1 for none. The bin table is a static shared by all feeds
 * without a lock, so hops must be analysed on one thread.
 */
#include "editor/KeyDetection.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace torvelin::keydetect
{

namespace
{
    constexpr int ringSize = KeyFeed::ringSize;
    constexpr int fftSize = 1 << KeyFeed::fftOrder;
    // The ring fills the transform exactly, with no padding. Its size is thus a power of two,
    // which the index mask in analyseHop relies on.
    static_assert (fftSize == ringSize);

    // The Hann window over the whole ring (period ringSize - 1), made once.
    const std::array<float, ringSize>& hannWindow()
    {
        static const auto window = [] {
            std::array<float, ringSize> w {};
            for (int i = 0; i < ringSize; ++i)
                w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (ringSize - 1)));
            return w;
        }();
        return window;
    }

    // Finishes the FIFO read of a hop however the hop ends.
    struct ScopedRead
    {
        juce::AbstractFifo& fifo;
        int count;
        // Without this, an early return would leave the samples in the FIFO and analyseWaitingHops
        // would never end.
        ~ScopedRead() { fifo.finishedRead (count); }
    };

    // The pitch class of each transform bin at an analysis rate (-1: the bin is not counted), made
    // again only when the rate changes.
    const std::vector<int8_t>& pitchClassOfBins (double rate)
    {
        // No real rate equals -1, so the first call builds the table. The returned reference stays
        // valid, but its contents change with the next new rate.
        static double madeFor = -1.0;
        static std::vector<int8_t> classes;
        if (rate != madeFor)
        {
            classes.assign ((size_t) (fftSize / 2), (int8_t) -1);
            for (int k = 1; k < fftSize / 2; ++k)
            {
                const double f = k * rate / fftSize;
                if (f < 60.0 || f > 2100.0)
                    continue;
                // Note number, 69 at 440 Hz. At a rate of 8,192 Hz bins lie 1 Hz apart: bin 440
                // gives 69 and class 9, while bin 452 gives about 69.47, too far from a note, and
                // is left out.
                const double m = 12.0 * std::log2 (f / 440.0) + 69.0;
                const double n = std::round (m);
                if (std::abs (m - n) > 0.35)
                    continue;
                classes[(size_t) k] = (int8_t) ((((int) n % 12) + 12) % 12);
            }
            madeFor = rate;
        }
        return classes;
    }

    // Exact comparison; a chroma just cleared to zeros counts as flat too.
    bool isFlat (const std::array<double, 12>& chroma)
    {
        for (int i = 1; i < 12; ++i)
            if (chroma[(size_t) i] != chroma[0])
                return false;
        return true;
    }
}

int analyseWaitingHops (KeyFeed& feed)
{
    int hops = 0;
    while (feed.fifo.getNumReady() >= hopSize)
    {
        analyseHop (feed);
        ++hops;
    }
    return hops;
}

void discardWaiting (KeyFeed& feed)
{
    // Marks everything waiting as read without copying it.
    feed.fifo.finishedRead (feed.fifo.getNumReady());
    std::fill (feed.ring.begin(), feed.ring.end(), 0.0f);
    feed.ringIndex = 0;
    feed.chroma.fill (0.0);
    feed.heardSeconds = 0.0;
    feed.silentHops = 0;
}

void analyseHop (KeyFeed& feed)
{
    int start1, size1, start2, size2;
    feed.fifo.prepareToRead (hopSize, start1, size1, start2, size2);
    // The block may wrap round the end of the FIFO's storage, hence two parts; appending them in
    // this order keeps the samples in time order.
    const ScopedRead read { feed.fifo, size1 + size2 };
    feed.appendToRing (start1, size1);
    feed.appendToRing (start2, size2);

    // The ring from its oldest sample, windowed, into the first half of the transform buffer.
    const auto& window = hannWindow();
    float* buffer = feed.fftBuffer.data();
    double energy = 0.0;
    for (int i = 0; i < ringSize; ++i)
    {
        const float x = feed.ring[(size_t) ((feed.ringIndex + i) & (ringSize - 1))];
        buffer[i] = x * window[(size_t) i];
        // Summed before windowing, so the silence test sees the signal's own level over the whole
        // ring, not just the new hop.
        energy += (double) x * (double) x;
    }
    // The transform works in place and needs room for twice its size.
    std::fill (buffer + ringSize, buffer + 2 * fftSize, 0.0f);

    const double rms = std::sqrt (energy / ringSize);
    // Written as a negation so that a NaN level also counts as silence.
    if (! (rms >= silenceRms))
    {
        ++feed.silentHops;
        // The 23rd silent hop in a row clears the profile; detectedKey keeps its value.
        if (feed.silentHops > silentHopsBeforeRestart && feed.heardSeconds > 0.0)
        {
            feed.chroma.fill (0.0);
            feed.heardSeconds = 0.0;
        }
        return;
    }
    feed.silentHops = 0;

    feed.fft.performFrequencyOnlyForwardTransform (buffer);

    std::array<double, 12> energies {};
    // Bins 1-4,095 within 60-2,100 Hz and within 0.35 semitone of a note count for its class.
    const double rate = feed.analysisRate;
    const auto& classes = pitchClassOfBins (rate);
    for (int k = 1; k < fftSize / 2; ++k)
        if (const int pitchClass = classes[(size_t) k]; pitchClass >= 0)
            energies[(size_t) pitchClass] += (double) buffer[k] * (double) buffer[k];

    double total = 0.0;
    for (double e : energies)
        total += e;
    // A NaN let into the chroma would survive every later decay, so such a hop is dropped whole.
    if (! (total > 0.0) || ! std::isfinite (total))
        return;

    const double hop = hopSize / rate;
    // At 8,192 Hz a hop lasts 0.25 s and the old profile keeps about 99.2%. Energies enter as
    // shares of their total, so loud hops weigh no more than quiet ones. The first decision then
    // falls on the twelfth counted hop.
    const double decay = std::exp (-hop / profileSeconds);
    for (size_t i = 0; i < 12; ++i)
        feed.chroma[i] = decay * feed.chroma[i] + energies[i] / total;
    feed.heardSeconds += hop;

    if (feed.heardSeconds < secondsBeforeDecision)
        return;

    decide (feed);
}

int bestKey (const KeyFeed& feed, double& bestCorrelation)
{
    bestCorrelation = -2.0;
    // A flat chroma matches every key alike (its correlation is 0 / 0); it decides nothing.
    if (isFlat (feed.chroma))
        return -1;

    double best = -2.0;
    int key = -1;
    for (int root = 0; root < 12; ++root)
    {
        const double major = feed.profileCorrelation (KeyFeed::majorProfile, root);
        const double minor = feed.profileCorrelation (KeyFeed::minorProfile, root);
        const double previous = best;
        if (major > best)
            best = major;
        // With major at 0.80 and minor at 0.79, 0.81 beats 0.80: minor wins and best drops to
        // 0.79, the winner's own correlation, which later roots have to beat.
        if (minor + minorLead > best)
        {
            key = root + 12;
            best = minor;
        }
        else if (major > previous)
        {
            key = root;
        }
    }
    bestCorrelation = best;
    return key;
}

void decide (KeyFeed& feed)
{
    double best = 0.0;
    const int key = bestKey (feed, best);
    if (key < 0)
        return;

    const int current = feed.detectedKey.load();
    // A first key, or the same one again, needs no margin.
    if (current < 0 || current == key)
    {
        feed.detectedKey.exchange (key);
        return;
    }

    const auto& profile = current < 12 ? KeyFeed::majorProfile : KeyFeed::minorProfile;
    const double currentCorrelation = feed.profileCorrelation (profile, current % 12);
    // The margin stops flicker between close keys: against a current 0.70, a rival at 0.73 changes
    // nothing and one at 0.75 takes over.
    if (best > currentCorrelation + changeMargin)
        feed.detectedKey.exchange (key);
}

} // namespace torvelin::keydetect
