#include "processor/TorvelinProcessor.h"
#include "processor/AudioRoadHelpers.h"
#include "processor/ChunkScans.h"
#include "dsp/DspPrimitives.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    using torvelin::softClip;
    using torvelin::chunkscans::guardChannel;
    using torvelin::chunkscans::scanChannel;

    inline int addSaturating (int counter, int amount) noexcept
    {
        const juce::int64 sum = (juce::int64) counter + amount;
        return (int) juce::jmin (sum, (juce::int64) TorvelinProcessor::silenceCountLimit);
    }

    inline float outputGain (float outDb) noexcept
    {
        return outDb <= -100.0f ? 0.0f : std::pow (10.0f, outDb / 20.0f);
    }

    // +80 dBFS: no music comes near it, while an engine squaring a sample far beyond it overflows.
    constexpr float inputLimit = 1.0e4f;

    // A chunk's scan: whether any sample is not finite, and the first two channels' peaks.
    struct ChunkScan
    {
        bool nonFinite = false;
        float peaks[2] {};
    };

    inline ChunkScan scanChunk (const juce::AudioBuffer<float>& chunk, int numSamples) noexcept
    {
        ChunkScan scan;
        for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
        {
            const float peak = scanChannel (chunk.getReadPointer (ch), numSamples, scan.nonFinite);
            if (ch < 2)
                scan.peaks[ch] = peak;
        }
        return scan;
    }
}

void TorvelinProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    inputSilence = 0;
    outputSilence = 0;
    sleeping = false;

    // The mix rack: block size and rate, a fresh filter-design thread for the equaliser (the old one
    // is stopped first, waiting up to 2 s), its delays and states, then the current settings.
    const int rackBlock = juce::jmax (maximumExpectedSamplesPerBlock, 512);
    const double rackRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    mixRack.prepare (rackRate, rackBlock);
    mixRack.setNonRealtime (isNonRealtime()); // an offline render designs its first kernels right here
    mixRack.setSettings (getRackSettings());
    rackCellsApplied = false; // the first chunk gives the rack its settings again, as it always did

    scope.setSampleRate (rackRate);
    mixRack.getEqualiser().inputSpectrum.setSampleRate (rackRate);

    chunkSize = juce::jmax (maximumExpectedSamplesPerBlock, 32);

    cubeFx.prepare (sampleRate, chunkSize);
    loopPlayer.prepare (sampleRate);
    postFx.prepare (sampleRate, chunkSize);
    moreFx.prepare (sampleRate, chunkSize);
    dryBuffer.setSize (2, chunkSize, false, true, false);
    vocalChain.prepare (sampleRate, chunkSize, engineVersion);
    voxParamsPending.store (true); // the first VOCAL CHAIN chunk re-applies the latest spec
    keyFeed.prepare (sampleRate);
    transposer.prepare (sampleRate, true);

    // Reported synchronously: the host is not processing while it prepares us.
    const int latency = reportedLatency();
    latencyUpdater.pendingLatency.store (latency);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    toneBalance.prepare (sampleRate, chunkSize);
    autoLevel.prepare (sampleRate);
    autoLevel.setEnabled (engineVersion >= 2);
    vocalMono.setSize (1, chunkSize, false, true, false);
    vocalStereo.setSize (2, chunkSize, false, true, false);

    remapSound();
    seqLastBoundary = -1.0;
}

int TorvelinProcessor::reportedLatency() const noexcept
{
    // The transposed sound comes out at the transposer's fixed delay whatever the amount, so the
    // latency moves only when transpose goes between 0 and not 0.
    const bool transposing = (int) std::lrint (raw.transpose->load()) != 0;
    return mixRack.getLatencySamples() + (transposing ? transposer.getLatencySamples() : 0);
}

void TorvelinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    lastProcessMs.store (juce::Time::getMillisecondCounter());

    const int numSamples = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    for (int ch = numIn; ch < getTotalNumOutputChannels() && ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (numSamples == 0 || buffer.getNumChannels() == 0)
        return;

    torvelin::BlockTransport transport;
    transport.bpm = raw.tempo->load();
    bool playing = false;

    if (auto* head = getPlayHead())
    {
        if (auto position = head->getPosition())
        {
            // Checked at the door: a position or tempo that is not finite or not plausible makes the
            // block run as if the host had given no position, at the last good tempo.
            const auto bpm = position->getBpm();
            const auto ppq = position->getPpqPosition();
            const bool tempoUsable = ! bpm.hasValue() || torvelin::isUsableTempo (*bpm);
            const bool positionUsable = ! ppq.hasValue() || torvelin::isUsableBeatPosition (*ppq);

            if (tempoUsable && positionUsable)
            {
                if (bpm.hasValue())
                    transport.bpm = *bpm;
                if (ppq.hasValue())
                {
                    transport.beatPosition = *ppq;
                    transport.positionValid = position->getIsPlaying();
                }
                playing = position->getIsPlaying();
            }
            else
            {
                transport.bpm = lastGoodBpm;
            }
        }
    }

    if (torvelin::isUsableTempo (transport.bpm))
        lastGoodBpm = transport.bpm;
    else
        transport.bpm = lastGoodBpm;

    if (! transport.positionValid)
    {
        transport.beatPosition = freeBeatPosition;
        transport.positionValid = true;
    }

    const double sr = currentSampleRate > 0.0 ? currentSampleRate : 44100.0;
    freeBeatPosition = transport.beatPosition + numSamples / sr * transport.bpm / 60.0;
    if (! torvelin::isUsableBeatPosition (freeBeatPosition))
        freeBeatPosition = 0.0; // a free run this long has lost its precision anyway

    hostTempo.store (transport.bpm);
    hostPlaying.store (playing);
    hostBeatPosition.store (transport.beatPosition);

    if (numSamples <= chunkSize)
    {
        processChunk (buffer, transport, playing);
        return;
    }

    torvelin::forEachChunk (numSamples, chunkSize, transport, sr,
                            [&] (int offset, int length, const torvelin::BlockTransport& chunkTransport)
                            {
                                // A view onto the block's own channel memory: no copy, no allocation.
                                juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                                                offset, length);
                                processChunk (chunk, chunkTransport, playing);
                            });
}

void TorvelinProcessor::processChunk (juce::AudioBuffer<float>& chunk, const torvelin::BlockTransport& transport, bool playing) noexcept
{
    const int m = chunk.getNumSamples();
    const int numChannels = chunk.getNumChannels();
    const double sr = currentSampleRate > 0.0 ? currentSampleRate : 44100.0;

    // A non-finite sample would poison every filter state downstream for the rest of the session; a
    // finite one of 1e37 does the same a few multiplications later. Both are faults upstream, not
    // sound, and become silence: held at the limit instead, one such sample would still be an
    // impulse 80 dB over full scale, ringing through every reverb and echo for seconds.
    // The guard gives each channel's largest magnitude, which holds for the effects' input too
    // where neither the loop nor the transposer changes the chunk.
    float inputPeaks[2] {}, loudestInput = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float peak = guardChannel (chunk.getWritePointer (ch), m, inputLimit);
        if (ch < 2)
            inputPeaks[ch] = peak;
        loudestInput = std::max (loudestInput, peak);
    }

    // 1-3: what joins and shapes the input before the effects.
    loopPlayer.enabled.store (raw.loopOn->load() > 0.5f);
    loopPlayer.levelDb.store (raw.loopLevel->load());
    const bool loopAdded = loopPlayer.process (chunk, m, transport.beatPosition, transport.bpm, playing);
    // An idle transposer leaves the chunk as it is: the key feed then takes it later, beside the
    // input meter where the level stages run (one pass for both), else before the effects.
    const int semitones = (int) std::lrint (raw.transpose->load());
    bool keyFeedPending = semitones == 0 && transposer.isIdle();
    const bool asGuarded = keyFeedPending && ! loopAdded;
    if (! keyFeedPending)
        keyFeed.push (chunk, m);
    transposer.process (chunk, m, semitones);
    auto feedKey = [&]
    {
        if (keyFeedPending)
            keyFeed.push (chunk, m);
        keyFeedPending = false;
    };
    // The auto level's input measure; with the level stages on, its sum of squares runs beside the
    // input meter's filters (and the key feed's) in their pass. That pass may also run inside an
    // engine's own pass over the unchanged chunk: startMeasure readies it, the engine takes it
    // before it writes the chunk, and trackMeasured hands the sum to the auto level after.
    auto startMeasure = [&]
    {
        torvelin::InputMeasure measure;
        measure.meter = &toneBalance.inputMeter;
        measure.keyFeed = keyFeedPending ? &keyFeed : nullptr;
        measure.sampleRate = sr;
        keyFeedPending = false;
        return measure;
    };
    auto trackMeasured = [&] (torvelin::InputMeasure& measure)
    {
        measure.measure (chunk, m); // where nothing took it
        autoLevel.trackInput (chunk, m, measure.squares);
    };
    auto measureInput = [&] (bool levels)
    {
        autoLevel.setEnabled (levels);
        if (! levels)
        {
            autoLevel.trackInput (chunk, m);
            return;
        }
        torvelin::InputMeasure measure = startMeasure();
        trackMeasured (measure);
    };
    // The tone balance and the auto level on the engines' output: the one pass of the tone balance
    // gives the auto level the chunk's sum of squares where it left the chunk as it came, and runs
    // the auto level's settled width guard beside.
    auto levelOutput = [&] (bool balance, float gain, bool abDry)
    {
        if (balance)
            balanceThenLevel (toneBalance, autoLevel, chunk, m, gain, abDry);
        else
            autoLevel.process (chunk, m, gain, abDry);
    };

    // 4-6: cube changes.
    bool changed = drainCommandQueue();
    if (advanceSequencer (m, transport, playing))
        changed = true;
    if (fxModeParameter() != appliedFxMode.load())
    {
        remapSound();
        changed = true;
    }

    // 7: the silence sleep.
    if ((asGuarded ? loudestInput : chunk.getMagnitude (0, m)) > silenceThreshold)
        inputSilence = 0;
    else
        inputSilence = addSaturating (inputSilence, m);

    const int mode = appliedFxMode.load();
    sleeping = mode != 7
               && ! isNonRealtime()
               && inputSilence > (int) (sr * 10.0)
               && outputSilence > (int) (sr * 4.0);

    if (sleeping)
        feedKey();
    else
    {
        // 8: effects by mode.
        const bool abDry = raw.dry->load() > 0.5f;
        const bool levels = engineVersion >= 2 && ! drumPreset.load() && mode != 4;
        const float c = raw.mix->load() / 100.0f;
        const float g = outputGain (raw.out->load());
        const float intensity = juce::jlimit (0.0f, 100.0f, raw.intensity->load());

        if (mode == 7)
        {
            feedKey();
            takeVocalHandover (transport, playing, sr);

            if (vocalMono.getNumSamples() < m)
                vocalMono.setSize (1, m, false, true, true);
            if (vocalStereo.getNumSamples() < m)
                vocalStereo.setSize (2, m, false, true, true);
            vocalChain.setMaxBlockSize (m);

            auto* mono = vocalMono.getWritePointer (0);
            const float channelScale = 1.0f / (float) juce::jmax (1, numChannels);
            for (int i = 0; i < m; ++i)
            {
                float sum = 0.0f;
                for (int ch = 0; ch < numChannels; ++ch)
                    sum += chunk.getSample (ch, i);
                mono[i] = sum * channelScale;
            }

            if (! abDry)
            {
                vocalChain.process (mono, vocalStereo.getWritePointer (0), vocalStereo.getWritePointer (1),
                                    m, transport.bpm, raw.intensity->load() / 50.0f);

                const auto* wet0 = vocalStereo.getReadPointer (0);
                const auto* wet1 = vocalStereo.getReadPointer (1);
                if (numChannels >= 2)
                {
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        auto* d = chunk.getWritePointer (ch);
                        const auto* wet = ch == 0 ? wet0 : wet1;
                        for (int i = 0; i < m; ++i)
                            d[i] = ((1.0f - c) * d[i] + c * wet[i]) * g;
                    }
                }
                else
                {
                    auto* d = chunk.getWritePointer (0);
                    for (int i = 0; i < m; ++i)
                        d[i] = ((1.0f - c) * d[i] + c * (wet0[i] + wet1[i]) * 0.5f) * g;
                }
            }
        }
        else if (mode == 8)
        {
            measureInput (levels);
            feedKey();

            if (dryBuffer.getNumSamples() < m)
                dryBuffer.setSize (2, m, false, true, true);
            for (int k = 0; k < 2; ++k)
            {
                if (chunk.hasBeenCleared())
                    dryBuffer.clear (k, 0, m);
                else
                    dryBuffer.copyFrom (k, 0, chunk, juce::jmin (k, numChannels - 1), 0, m);
            }

            moreFx.setIntensity (intensity);
            moreFx.setDetectedKey (keyFeed.detectedKey.load());

            if (! abDry)
            {
                moreFx.process (chunk, transport);
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    auto* d = chunk.getWritePointer (ch);
                    const auto* dry = dryBuffer.getReadPointer (juce::jmin (ch, 1));
                    for (int i = 0; i < m; ++i)
                        d[i] = ((1.0f - c) * dry[i] + c * d[i]) * g;
                }
            }
            levelOutput (levels && ! abDry, g, abDry);
        }
        else
        {
            // With the level stages on and the chunk as the guard left it (the key feed waiting),
            // the input's measures go into the cube FX, whose split reads the same samples; the
            // auto level takes the sum after it. Nothing before the auto level's output side
            // reads what they move.
            const bool measureInFx = levels && asGuarded;
            torvelin::InputMeasure measure;
            if (measureInFx)
            {
                autoLevel.setEnabled (true);
                measure = startMeasure();
            }
            else
            {
                measureInput (levels);
                feedKey();
            }

            cubeFx.setIntensity (intensity);
            cubeFx.setMix (juce::jlimit (0.0f, 100.0f, raw.mix->load()));
            cubeFx.setOutputDb (raw.out->load());
            cubeFx.setAbDry (abDry);
            cubeFx.setLevelsEnabled (levels);
            const float fxInputPeak = std::max (inputPeaks[0], inputPeaks[numChannels > 1 ? 1 : 0]);
            if (measureInFx)
            {
                cubeFx.process (chunk, transport, fxInputPeak, measure);
                trackMeasured (measure);
            }
            else if (asGuarded)
                cubeFx.process (chunk, transport, fxInputPeak);
            else
                cubeFx.process (chunk, transport);

            postFx.setIntensity (intensity);
            postFx.setHiss (juce::jlimit (0.0f, 100.0f, raw.hiss->load()) / 100.0f);
            postFx.setLevelsEnabled (levels);
            if (! abDry)
                postFx.process (chunk, transport);

            levelOutput (levels && ! abDry, g, abDry);
        }

        // A non-finite sample out of the engines is caught here, before the equaliser's own guard
        // would zero it and hide the poisoned state behind it. The same pass takes each channel's
        // peak for the soft clip and the output's silence, which hold after the rack where the
        // rack passes the chunk through.
        ChunkScan scan = scanChunk (chunk, m);
        if (scan.nonFinite)
        {
            silenceAfterNonFinite (chunk, mode);
            scan = {};
        }

        // 9-10: the mix rack and its latency. The audio thread only stores the new latency; the
        // updater's timer tells the host on the message thread.
        mixRack.setNonRealtime (isNonRealtime());
        applyRackSettings();
        if (! mixRack.passesThrough (abDry))
        {
            mixRack.process (chunk, m, abDry);
            scan = scanChunk (chunk, m);
            if (scan.nonFinite)
            {
                silenceAfterNonFinite (chunk, mode);
                scan = {};
            }
        }
        else
            mixRack.process (chunk, m, abDry); // moves its write position on and leaves the chunk

        const int latency = reportedLatency();
        if (latency != latencyUpdater.pendingLatency.load())
            latencyUpdater.pendingLatency.exchange (latency);

        // 11: scope.
        if (numChannels > 0)
            scope.push (chunk.getReadPointer (0), chunk.getReadPointer (juce::jmin (numChannels - 1, 1)), m);

        // 12: soft clip.
        // Only a channel that reaches the knee has samples to bend (the chunk is finite here). A
        // bent channel stays above the knee, so the loudest peak before the bend tells the
        // silence below as well as the bent chunk would.
        float loudest = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* d = chunk.getWritePointer (ch);
            const float peak = ch < 2 ? scan.peaks[ch] : torvelin::peakMagnitude (d, m);
            if (peak > 0.79f)
                for (int i = 0; i < m; ++i)
                    d[i] = softClip (d[i]);
            loudest = std::max (loudest, peak);
        }

        // 13: output silence.
        if (loudest > silenceThreshold)
            outputSilence = 0;
        else
            outputSilence = addSaturating (outputSilence, m);

        // 14: capture for the video maker.
        captureRing.write (chunk, sr, transport.bpm, transport.beatPosition, playing);
    }

    // 15: snapshot.
    if (changed || moveSerial.load() != snapshot.serial)
        publishSnapshot();
}

void TorvelinProcessor::silenceAfterNonFinite (juce::AudioBuffer<float>& chunk, int mode) noexcept
{
    // The chunk is lost either way; every state it passed through starts the next chunk clean.
    chunk.clear();
    if (mode == 7)
    {
        vocalChain.reset();
    }
    else if (mode == 8)
    {
        moreFx.reset();
    }
    else
    {
        cubeFx.reset();
        postFx.reset();
    }
    toneBalance.reset();
    autoLevel.prepare (currentSampleRate);
    transposer.reset();
    mixRack.reset();
}
