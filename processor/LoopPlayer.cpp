#include "processor/LoopPlayer.h"

#include "dsp/BlockTransport.h"
#include "processor/WavSoundChunks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace torvelin
{

namespace
{
    // A loop's tempo held to the range a host can give: a saved 1e308 would otherwise freeze the read
    // position on the loop's first sample and play it as DC.
    double loopTempo (const LoopData& loop) noexcept
    {
        return juce::jlimit (minTransportBpm, maxTransportBpm, loop.bpm);
    }

    // Timing that lets the loop be read at all: a loop with no audio, no rate, no tempo or no bars
    // (a damaged state can carry any of these) stays silent instead of indexing with NaN.
    bool isPlayable (const LoopData& loop) noexcept
    {
        const double samplesPerBeat = loop.sampleRate * 60.0 / loop.bpm;
        return loop.audio.getNumChannels() > 0 && loop.audio.getNumSamples() > 0
               && loop.sampleRate > 0.0 && loop.bpm > 0.0 && loop.bars > 0
               && std::isfinite (samplesPerBeat)
               && samplesPerBeat * 4.0 * loop.bars < 1.0e15;
    }

    float moveToward (float value, float target, float step) noexcept
    {
        if (value < target)
            return juce::jmin (value + step, target);
        if (value > target)
            return juce::jmax (value - step, target);
        return value;
    }
}

void LoopPlayer::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    freePosition = 0.0;
    gain = 0.0f;
    lastPlayed = nullptr;
}

void LoopPlayer::setLoop (std::shared_ptr<LoopData> loop)
{
    setLoopAt (std::move (loop), juce::Time::getMillisecondCounterHiRes());
}

void LoopPlayer::setLoopAt (std::shared_ptr<LoopData> loop, double nowMs)
{
    if (current != nullptr)
        retired.push_back ({ std::move (current), nowMs });

    current = std::move (loop);
    playing.exchange (current.get());

    // Released here, on the message thread, once no chunk can still be reading them.
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [nowMs] (const Retired& r) { return nowMs - r.timeMs > retireAfterMs; }),
                   retired.end());
}

bool LoopPlayer::process (juce::AudioBuffer<float>& chunk, int numSamples, double beatPosition, double bpm,
                          bool hostPlaying) noexcept
{
    const bool previewing = preview.load(); // read once: the page may switch it mid-chunk
    if (previewing && ! lastPreview)
        freePosition = 0.0;
    lastPreview = previewing;

    LoopData* const loop = playing.load();
    const bool playable = loop != nullptr && isPlayable (*loop);
    const bool active = playable && enabled.load() && (hostPlaying || previewing);

    if (! isUsableTempo (bpm))
        bpm = 120.0;
    const double beatsPerSample = bpm / 60.0 / sampleRate;

    double pos;
    if (hostPlaying && isUsableBeatPosition (beatPosition))
    {
        pos = beatPosition;
    }
    else
    {
        pos = freePosition;
        freePosition += numSamples * beatsPerSample;
    }

    if (loop != lastPlayed)
    {
        gain = 0.0f; // a new loop always fades in
        lastPlayed = loop;
    }

    const float db = levelDb.load();
    const float target = (active && db > -100.0f) ? std::pow (10.0f, db / 20.0f) : 0.0f;

    if (! playable || (! active && gain < silentGain))
    {
        gain = target;
        progress.store (-1.0f);
        return false;
    }

    const int numChannels = chunk.getNumChannels();
    numSamples = juce::jmin (numSamples, chunk.getNumSamples());
    if (numChannels <= 0 || numSamples <= 0)
        return false;

    const auto n = (juce::int64) loop->audio.getNumSamples();
    const double loopBeats = loop->bars * 4.0;
    const double samplesPerBeat = loop->sampleRate * 60.0 / loopTempo (*loop);
    const float* srcL = loop->audio.getReadPointer (0);
    const float* srcR = loop->audio.getReadPointer (loop->audio.getNumChannels() > 1 ? 1 : 0);

    float* outL = chunk.getWritePointer (0);
    float* outR = numChannels > 1 ? chunk.getWritePointer (1) : nullptr;

    double x = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        double beat = std::fmod (pos + i * beatsPerSample, loopBeats);
        if (beat < 0.0)
            beat += loopBeats;

        x = beat * samplesPerBeat;
        const auto k = (juce::int64) x;
        const auto frac = (float) (x - (double) k);
        const auto i0 = k % n;
        const auto i1 = i0 + 1 == n ? 0 : i0 + 1;

        gain = moveToward (gain, target, gainStep);

        const float l = srcL[i0] + (srcL[i1] - srcL[i0]) * frac;
        const float r = srcR[i0] + (srcR[i1] - srcR[i0]) * frac;

        if (outR != nullptr)
        {
            outL[i] += gain * l;
            outR[i] += gain * r;
        }
        else
        {
            outL[i] += gain * (l + r) * 0.5f;
        }
    }

    progress.store (active ? (float) (x / (double) n) : -1.0f);
    return true;
}

namespace
{
    // The WAV bytes with only the chunks that make the sound, in a plain RIFF (see
    // WavSoundChunks.h), or nothing when they are not there or describe no loop.
    juce::MemoryBlock soundChunksOf (const uint8_t* bytes, size_t numBytes)
    {
        juce::MemoryInputStream in (bytes, numBytes, false);
        WavSoundChunks chunks;
        if (! findWavSoundChunks (in, chunks))
            return {};
        auto sound = chunks.header();
        sound.append (bytes + chunks.dataStart, (size_t) chunks.dataSize);
        return sound;
    }
}

bool readLoopWav (LoopData& loop, const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    const auto sound = soundChunksOf (static_cast<const uint8_t*> (data), numBytes);
    if (sound.isEmpty())
        return false;
    data = sound.getData();
    numBytes = sound.getSize();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, numBytes, false), true));

    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples <= 0)
        return false;

    // The header's length is taken on trust by the reader; never size the loop beyond what the bytes
    // can actually hold, so a damaged header cannot ask for gigabytes.
    const auto bytesPerFrame = (juce::int64) juce::jmax (1u, reader->numChannels * (reader->bitsPerSample / 8u));
    const auto frames = juce::jmin (reader->lengthInSamples, (juce::int64) numBytes / bytesPerFrame,
                                    (juce::int64) std::numeric_limits<int>::max());
    if (frames <= 0)
        return false;

    juce::AudioBuffer<float> audio (2, (int) frames);
    audio.clear();
    reader->read (&audio, 0, (int) frames, 0, true, true);
    if (reader->numChannels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, (int) frames);

    // A floating-point WAV can carry any bit pattern: a NaN or an infinity would poison every engine
    // the loop feeds, for good. Such a sample is silence; no music comes near the magnitude limit.
    constexpr float limit = 1.0e4f;
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* samples = audio.getWritePointer (ch);
        for (int i = 0; i < (int) frames; ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-limit, limit, samples[i]) : 0.0f;
    }

    loop.sampleRate = reader->sampleRate;
    loop.audio = std::move (audio);
    return true;
}

bool writeLoopWav (const LoopData& loop, std::unique_ptr<juce::OutputStream> stream, int bitsPerSample)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), loop.sampleRate, 2, bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false; // the stream is still ours and goes with this scope

    stream.release(); // now the writer's

    bool ok = true;
    if (loop.audio.getNumChannels() > 0)
        ok = writer->writeFromFloatArrays (loop.audio.getArrayOfReadPointers(), loop.audio.getNumChannels(),
                                           loop.audio.getNumSamples());

    writer.reset(); // finishes the header and releases the stream
    return ok;
}

} // namespace torvelin
