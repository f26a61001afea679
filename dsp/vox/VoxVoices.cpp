#include "dsp/vox/VoxChain.h"

#include <algorithm>
#include <cmath>

// What the chain makes of the levelled lead: harmony voices, the five modulated-delay wideners,
// slap-back, sixteenth, ping-pong and tape echoes, and the sends into the room and plate reverbs.

namespace torvelin::vox
{

namespace
{
    constexpr double twoPi = 2.0 * 3.14159265358979323846;

    // An echo that feeds back at unity or more would grow until its ring overflows to infinity
    // and then poisons every filter after it; the loops are kept just below unity.
    inline float loopFeedback (float fb) noexcept { return std::clamp (fb, -0.99f, 0.99f); }
}

void VoxChain::configureVoicesAndEchoes() noexcept
{
    const double sr = sampleRate;

    for (int i = 0; i < numVoices; ++i)
    {
        const float s = i < params.layers.size() ? params.layers[i].semitones : 12.0f;
        voices[i].ratio = std::pow (2.0f, s / 12.0f);
        voiceHp[i].setHighPass (sr, 500.0, 0.7071);
        voiceLp[i].setLowPass (sr, s > 0.0f ? 9000.0 : 4000.0, 0.7071);
    }

    shimmerShifter.ratio = 2.0f;
    shimmerHp.setHighPass (sr, params.plate[2], 0.7071);
    shimmerLp.setLowPass (sr, params.plate[3], 0.7071);

    duck.attack = onePoleCoefficient (0.005, sr);
    duck.release = onePoleCoefficient (0.3, sr);
    duck.peakDecay = onePoleCoefficient (4.0, sr);

    e16Band.setBandPass (sr, std::sqrt (2400000.0), 0.35);
    ppBand.setBandPass (sr, std::sqrt (1600000.0), 0.45);
    ppLoopLeft.setLowPass (sr, 3500.0, 0.7071);
    ppLoopRight.setLowPass (sr, 3500.0, 0.7071);
    tapeBand.setBandPass (sr, 1000.0, 0.6);
    plateHp.setHighPass (sr, params.plate[2], 0.7071);
    plateLp.setLowPass (sr, params.plate[3], 0.7071);

    // Preparing a reverb clears its lines: every spec with a reverb time restarts that tail.
    if (params.room[0] > 0.0f)
    {
        roomTime = params.room[0];
        roomReverb.prepare (sr, roomTime, 8000.0, 0.3f);
        roomReady = true;
    }
    if (params.plate[0] > 0.0f)
    {
        plateTime = params.plate[0];
        plateDampHz = params.plate[3];
        plateReverb.prepare (sr, plateTime, plateDampHz, 0.3f);
        plateReady = true;
    }

    roomReturnGain = plateReturnGain = 1.6f;
}

// Nothing but the dry lead plays: no harmony voice, widener, echo or reverb send.
bool VoxChain::plainRender() const noexcept
{
    return params.layers.size() == 0 && ! (params.doubler > 0.0f) && ! (params.flange > 0.0f)
           && ! (params.micro > 0.0f) && ! (params.chorus > 0.0f) && ! (params.thick > 0.0f)
           && params.slaps.size() == 0 && ! (params.e16[1] > 0.0f) && ! (params.pp[2] > 0.0f)
           && ! (params.tape[2] > 0.0f) && ! (params.room[1] > 0.0f) && ! (params.plate[1] > 0.0f);
}

// renderStereo for a whole chunk where nothing but the dry lead plays: the same output, the same
// delay lines (the wideners and slap-backs find the lead in them when they come on) and the same
// ducking follower, without going through every stage that is off sample by sample.
void VoxChain::renderPlain (const float* lead, float* outLeft, float* outRight, int numSamples) noexcept
{
    const float dry = params.dry;
    for (int i = 0; i < numSamples; ++i)
        outLeft[i] = outRight[i] = dry * lead[i];

    for (auto* ring : { &delayRings[doublingRing], &delayRings[slapRing] })
        for (int i = 0; i < numSamples; ++i)
            ring->write (lead[i]);

    auto d = duck;
    for (int i = 0; i < numSamples; ++i)
        d.follow (lead[i]);
    duck = d;

    auto& preDelay = delayRings[plateDelayRing];
    for (int i = 0; i < numSamples && plateSilence < plateSilenceNeeded; ++i, ++plateSilence)
        preDelay.write (0.0f);
}

void VoxChain::renderStereo (float y, int i, double beat, float h, float& left, float& right) noexcept
{
    const double msToSamples = 0.001 * sampleRate;

    // The time of this sample, for the modulated taps (a division: only where one plays).
    const bool modulated = params.doubler > 0.0f || params.flange > 0.0f || params.micro > 0.0f
                           || params.chorus > 0.0f || params.thick > 0.0f || params.tape[2] > 0.0f;
    const double t = modulated ? (double) (samplePosition + i) / sampleRate : 0.0;

    // Harmony voices.
    float H = y;
    const int layerCount = std::min (params.layers.size(), numVoices);
    if (layerCount > 0)
    {
        float sum = 0.0f;
        for (int k = 0; k < layerCount; ++k)
        {
            const auto& layer = params.layers[k];
            float v = voices[k].process (y);
            if (layer.semitones > 0.0f)
                v = voiceHp[k].process (v);
            v = voiceLp[k].process (v);
            sum += layer.gain * v;
        }
        H = y + sum;
    }

    auto& doubling = delayRings[doublingRing];
    auto& slap = delayRings[slapRing];
    doubling.write (H);
    slap.write (H);

    float L = params.dry * H;
    float R = L;

    auto tapAt = [&] (double ms) { return doubling.readAt (ms * msToSamples); };

    if (params.doubler > 0.0f)
    {
        const float g = params.doubler * h;
        L += g * tapAt (7.3 + 0.35 * std::sin (twoPi * 0.21 * t));
        R += g * tapAt (10.0 + 0.35 * std::sin (twoPi * 0.17 * t + 1.7));
    }

    if (params.flange > 0.0f)
    {
        const float v = params.flange * h * tapAt (2.5 + 1.8 * std::sin (twoPi * 0.25 * t));
        L += v;
        R -= v;
    }

    if (params.micro > 0.0f)
    {
        const float g = params.micro * h;
        const float a = tapAt (9.0 + 0.6 * std::sin (twoPi * 0.35 * t));
        const float b = tapAt (19.0 + 0.6 * std::sin (twoPi * 0.29 * t + 1.9));
        L += g * a - 0.3f * g * b;
        R += g * b - 0.3f * g * a;
    }

    if (params.chorus > 0.0f)
    {
        const float g = params.chorus * h;
        L += g * tapAt (14.0 + 3.0 * std::sin (twoPi * 0.45 * t));
        R += g * tapAt (17.0 + 3.0 * std::sin (twoPi * 0.38 * t + 2.1));
    }

    if (params.thick > 0.0f)
    {
        const float v = params.thick * h * tapAt (22.0 + 0.4 * std::sin (twoPi * 0.12 * t));
        L += v;
        R -= v;
    }

    for (const auto& s : params.slaps)
    {
        const double delay = sampleRate * (s.ms > 0.0f ? s.ms * 0.001 : beat * 0.5);
        const float v = slap.readAt (delay) * h * s.level;
        L += v;
        R += s.flip ? -v : v;
    }

    duck.follow (H);

    if (params.e16[1] > 0.0f)
    {
        auto& ring = delayRings[e16Ring];
        const float tap = ring.readAt (beat * 0.25 * sampleRate);
        ring.write (tap * loopFeedback (params.e16[0]) + e16Band.process (H));
        const float out = (1.0f - 0.7f * duck.value()) * tap * params.e16[1] * h;
        L += out;
        R += out;
    }

    if (params.pp[2] > 0.0f)
    {
        auto& leftRing = delayRings[pingPongLeftRing];
        auto& rightRing = delayRings[pingPongRightRing];
        const double delay = params.pp[0] * beat * sampleRate;
        const float tapL = leftRing.readAt (delay);
        const float tapR = rightRing.readAt (delay);
        const float fb = loopFeedback (params.pp[1]);
        leftRing.write (ppLoopLeft.process (tapR) * fb + ppBand.process (H));
        rightRing.write (ppLoopRight.process (tapL) * fb);
        const float g = (1.0f - duck.value() * params.pp[3]) * h * params.pp[2];
        L += g * tapL;
        R += g * tapR;
    }

    if (params.tape[2] > 0.0f)
    {
        auto& ring = delayRings[tapeRing];
        const double delay = (params.tape[0] + 1.2 * std::sin (twoPi * 0.6 * t)) * msToSamples;
        const float tap = ring.readAt (delay);
        ring.write (fastmath::tanh (1.5f * tap) / 1.5f * loopFeedback (params.tape[1]) + tapeBand.process (H));
        const float v = h * params.tape[2] * tap;
        L += v;
        R += 0.85f * v;
    }

    // The sends are read only while their reverb has a level.
    if (params.room[1] > 0.0f)
        roomSend[(size_t) i] = H;

    auto& preDelay = delayRings[plateDelayRing];
    if (params.plate[1] > 0.0f)
    {
        float plateIn = (float) plateLp.step (plateHp.step (H));
        if (params.shimmer > 0.0f)
            plateIn += params.shimmer * (float) shimmerLp.step (shimmerHp.step (shimmerShifter.process (H)));
        preDelay.write (plateIn);
        plateSend[(size_t) i] = preDelay.readAt (0.015 * sampleRate);
        plateSilence = 0;
    }
    else if (plateSilence < plateSilenceNeeded)
    {
        // Off: silence into the pre-delay until it holds nothing else, then nothing at all (the
        // stretch the plate reads when it comes back is silent either way).
        preDelay.write (0.0f);
        ++plateSilence;
    }

    left = L;
    right = R;
}

void VoxChain::addReverbs (float* outLeft, float* outRight, int numSamples, float h) noexcept
{
    auto run = [&] (FdnReverb& reverb, const std::vector<float>& send, float gain)
    {
        std::copy (send.begin(), send.begin() + numSamples, reverbLeft.begin());
        std::copy (send.begin(), send.begin() + numSamples, reverbRight.begin());
        reverb.process (reverbLeft.data(), reverbRight.data(), numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            outLeft[i] += gain * reverbLeft[(size_t) i];
            outRight[i] += gain * reverbRight[(size_t) i];
        }
    };

    // A level with no reverb time ever given leaves that reverb silent.
    if (params.room[1] > 0.0f && roomReady)
        run (roomReverb, roomSend, h * params.room[1] * roomReturnGain);
    if (params.plate[1] > 0.0f && plateReady)
        run (plateReverb, plateSend, h * params.plate[1] * plateReturnGain);
}

} // namespace torvelin::vox
