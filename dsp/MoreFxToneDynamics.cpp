#include "dsp/MoreFxEngine.h"

// PUNCH (11), SUB (10), DIRT (6), RADIO (5), VINYL (4) and ROBOT (14): the tone and dynamics stages
// of the first pass, after TIME and CHOPS. Their detectors (PUNCH's followers, SUB, the level
// followers of RADIO and VINYL, ROBOT's analysis bands) all listen to one mono signal taken after
// CHOPS, and keep running while their slot is off, so a slot switched on starts settled.

namespace torvelin
{

namespace
{
    // Band-pass type of designBiquad (0 dB at the centre).
    constexpr int bandPass = 5;

    struct RadioVoicing
    {
        double highPassHz, lowPassHz, peakHz, peakDb;
    };

    constexpr RadioVoicing radioVoicings[3] = {
        { 300.0, 3400.0, 1200.0, 3.0 },
        { 120.0, 4500.0, 1800.0, 5.0 },
        { 420.0, 2600.0, 1500.0, 6.0 },
    };

    // The voicing table has three rows; the settings never hold another type, but one read from
    // elsewhere must not index past the table.
    int radioRow (int type) noexcept { return juce::jlimit (0, 2, type); }
}

void MoreFxEngine::prepareToneDynamics()
{
    const double sr = sampleRate;

    punch.fast.setTimes (0.0003, 0.040, sr);
    punch.slow.setTimes (0.012, 0.040, sr);
    punch.body.setTimes (0.040, 0.400, sr);

    designBiquad (sub.detector[0], 1, sr, 40.0, 0.7, 0.0);
    designBiquad (sub.detector[1], 0, sr, 160.0, 0.7, 0.0);
    designBiquad (sub.detector[2], 0, sr, 160.0, 0.7, 0.0);
    designBiquad (sub.output[0], 0, sr, 130.0, 0.8, 0.0);
    designBiquad (sub.output[1], 0, sr, 130.0, 0.8, 0.0);
    sub.subEnv.setTimes (0.002, 0.060, sr);
    sub.fullEnv.setTimes (0.005, 0.200, sr);
    sub.holdoffLength = (int32_t) (sr / 300.0);

    dirt.designedHz = -1.0f;

    radio.level.setTimes (0.005, 0.300, sr);
    radio.designedType = -1;

    for (auto& ring : vinyl.ring)
        ring.setSize (8 + (int) (0.02 * sr));
    vinyl.level.setTimes (0.005, 0.300, sr);
    vinyl.burstLength = (int32_t) (0.0008 * sr);
    designBiquad (vinyl.crackleBand, bandPass, sr, 2200.0, 1.2, 0.0);
    for (auto& f : vinyl.lowCut)
        designBiquad (f, 1, sr, 35.0, 0.7, 0.0);
    vinyl.designedHz = -1.0f;

    // Twelve bands from 150 Hz to 6 kHz, evenly spaced in log frequency.
    for (int k = 0; k < RobotState::numBands; ++k)
    {
        const double centre = 150.0 * std::pow (40.0, k / 11.0);
        designBiquad (robot.analysis[k], bandPass, sr, centre, 4.5, 0.0);
        designBiquad (robot.synthesis[k], bandPass, sr, centre, 4.5, 0.0);
        robot.bands[k].setTimes (0.004, 0.030, sr);
    }
    for (auto& f : robot.outputHighPass)
        designBiquad (f, 1, sr, 150.0, 0.7, 0.0);
    designBiquad (robot.air, 1, sr, 5000.0, 0.7, 0.0);
}

void MoreFxEngine::resetToneDynamics() noexcept
{
    toneDetector = 0.0f;

    punch.fast.clear();
    punch.slow.clear();
    punch.body.clear();

    for (auto& f : sub.detector) f.clearState();
    for (auto& f : sub.output) f.clearState();
    sub.subEnv.clear();
    sub.fullEnv.clear();
    sub.armed = false;
    sub.holdoff = 0;
    subSquare = 1.0f;

    for (auto& f : dirt.tone) f.clearState();

    for (int side = 0; side < 2; ++side)
    {
        radio.highPass[side][0].clearState();
        radio.highPass[side][1].clearState();
        radio.lowPass[side][0].clearState();
        radio.lowPass[side][1].clearState();
        radio.peak[side].clearState();
    }
    radio.level.clear();

    for (auto& ring : vinyl.ring) ring.clear();
    vinyl.wowPhase = vinyl.flutterPhase = 0.0;
    vinyl.level.clear();
    vinyl.burst = 0;
    vinyl.burstAmplitude = 0.0f;
    vinyl.crackleBand.clearState();
    for (auto& f : vinyl.tone) f.clearState();
    for (auto& f : vinyl.lowCut) f.clearState();

    robot.phase = 0.0;
    for (int k = 0; k < RobotState::numBands; ++k)
    {
        robot.analysis[k].clearState();
        robot.synthesis[k].clearState();
        robot.bands[k].clear();
    }
    for (auto& f : robot.outputHighPass) f.clearState();
    robot.air.clearState();
    robot.airOut = 0.0f;
}

void MoreFxEngine::beginToneDynamicsChunk (int) noexcept
{
    if (settings.dirtToneHz != dirt.designedHz)
    {
        for (auto& f : dirt.tone)
            designBiquad (f, 0, sampleRate, settings.dirtToneHz, 0.7, 0.0);
        dirt.designedHz = settings.dirtToneHz;
    }

    if (settings.radioType != radio.designedType)
    {
        const auto& v = radioVoicings[radioRow (settings.radioType)];
        for (int side = 0; side < 2; ++side)
        {
            for (auto& f : radio.highPass[side]) designBiquad (f, 1, sampleRate, v.highPassHz, 0.7, 0.0);
            for (auto& f : radio.lowPass[side]) designBiquad (f, 0, sampleRate, v.lowPassHz, 0.7, 0.0);
            designBiquad (radio.peak[side], 2, sampleRate, v.peakHz, 1.0, v.peakDb);
        }
        radio.designedType = settings.radioType;
    }

    if (settings.vinylToneHz != vinyl.designedHz)
    {
        for (auto& f : vinyl.tone)
            designBiquad (f, 0, sampleRate, settings.vinylToneHz, 0.6, 0.0);
        vinyl.designedHz = settings.vinylToneHz;
    }

    // The key's root two octaves below middle C, moved by whole octaves; A without a key.
    const int root = detectedKey >= 0 ? detectedKey % 12 : 9;
    robot.carrierHz = midiNoteToHz (36.0 + 12.0 * settings.robotOctave + root);
}

void MoreFxEngine::punchStage (int, float& l, float& r) noexcept
{
    // The shared detector of the tone and dynamics stages: the signal as CHOPS left it.
    const float m = (l + r) * 0.5f;
    toneDetector = m;

    const float a = smoothers[morePunch].advance();
    const float level = std::abs (m);
    const float fast = punch.fast.process (level);
    const float slow = punch.slow.process (level);
    const float body = punch.body.process (level);

    if (a <= activeThreshold)
        return;

    const float t = std::tanh (juce::jmax (fast - slow, 0.0f) / (slow + 0.01f));

    const float A = a * settings.punchAttack * 3.0f;
    const float gA = A >= 0.0f ? 1.0f + A * t : 1.0f / (1.0f - A * t);

    const float S = a * settings.punchSustain;
    const float s = juce::jmin (body / (fast + 0.01f), 1.0f) * (1.0f - t);
    const float gS = S >= 0.0f ? 1.0f + 1.5f * S * s : 1.0f / (1.0f - 2.0f * S * s);

    const float g = gA * gS;
    l *= g;
    r *= g;
}

void MoreFxEngine::subStage (int, float& l, float& r) noexcept
{
    const float a = smoothers[moreSub].advance();
    const float m = toneDetector;

    const float d = sub.detector[2].process (sub.detector[1].process (sub.detector[0].process (m)));
    const float subEnv = sub.subEnv.process (std::abs (d));
    const float fullEnv = sub.fullEnv.process (std::abs (m));
    const float share = juce::jlimit (0.0f, 1.0f, (subEnv / (fullEnv + 0.0001f) - 0.2f) * 2.5f);

    // Octave divider: the square flips on every upward zero crossing of the bass, a square one
    // octave below. A crossing counts once the bass has risen from zero or below to above 5 % of its
    // envelope (so noise around zero does not flip it), and only outside the 300 Hz hold-off. The
    // rise is tracked across samples: a bass line moves far less than 5 % of its envelope in the
    // one sample after it crosses zero.
    if (d <= 0.0f)
    {
        sub.armed = true;
    }
    else if (sub.armed && d > 0.05f * subEnv)
    {
        sub.armed = false;
        if (sub.holdoff <= 0)
        {
            subSquare = -subSquare;
            sub.holdoff = sub.holdoffLength;
        }
    }
    if (sub.holdoff > 0)
        --sub.holdoff;

    if (a <= activeThreshold)
    {
        sub.output[1].process (sub.output[0].process (0.0f));
        return;
    }

    const float D = 1.0f + 2.5f * settings.subDrive;
    float v = std::tanh (subEnv * subSquare * 1.4f * share * D) / std::tanh (D);
    v = sub.output[1].process (sub.output[0].process (v));

    const float add = v * a * 0.7f;
    l += add;
    r += add;
}

void MoreFxEngine::dirtStage (int, float& l, float& r) noexcept
{
    const float a = smoothers[moreDirt].advance();
    if (a <= activeThreshold)
        return;

    const float U = 1.0f + 14.0f * a * a;
    const float mix = juce::jmin (1.6f * a, 1.0f);
    const float logU = std::log (U);
    const int mode = settings.dirtMode;

    float* const sides[2] = { &l, &r };
    for (int side = 0; side < 2; ++side)
    {
        const float x = *sides[side];
        const float d = x * U;
        float c, k;

        switch (mode)
        {
            case 0:  // asymmetric soft clip
                c = std::tanh (d + 0.3f) - std::tanh (0.3f);
                k = 0.25f * logU;
                break;
            case 1:  // rational soft clip
                c = 1.4f * d / (std::abs (d) + 1.0f);
                k = 0.3f * logU;
                break;
            case 2:  // clipped, then driven into tanh
                c = 0.75f * std::tanh (2.0f * juce::jlimit (-0.7f, 0.7f, 2.5f * d)) / std::tanh (1.4f);
                k = 0.3f * logU;
                break;
            default: // hard clip
                c = juce::jlimit (-0.8f, 0.8f, d);
                k = 0.35f * logU;
                break;
        }

        const float z = dirt.tone[side].process (c / (1.0f + k));
        *sides[side] = x + (z - x) * mix;
    }
}

void MoreFxEngine::radioStage (int, float& l, float& r) noexcept
{
    const float a = smoothers[moreRadio].advance();
    const float follower = radio.level.process (std::abs (toneDetector));
    if (a <= activeThreshold)
        return;

    const float D = 1.0f + 7.0f * settings.radioDrive * a;
    const float norm = 1.0f / std::tanh (0.6f * D);
    const bool noisy = radioRow (settings.radioType) == 2;

    float* const sides[2] = { &l, &r };
    for (int side = 0; side < 2; ++side)
    {
        const float x = *sides[side];
        float e = radio.highPass[side][1].process (radio.highPass[side][0].process (x));
        e = radio.lowPass[side][1].process (radio.lowPass[side][0].process (e));
        e = radio.peak[side].process (e);

        float o = 0.95f * std::tanh (2.0f * e * D) * norm;
        if (noisy)
        {
            // Noise that follows the input's level, so silence stays silent.
            const float n = nextRandom (noiseState);
            o += (2.0f * n - 1.0f) * 0.02f * juce::jmin (20.0f * follower, 1.0f);
        }
        *sides[side] = x + (o - x) * a;
    }
}

void MoreFxEngine::vinylStage (int, float& l, float& r) noexcept
{
    const float a = smoothers[moreVinyl].advance();

    vinyl.flutterPhase += 0.55 / sampleRate;
    if (vinyl.flutterPhase > 1.0) vinyl.flutterPhase -= 1.0;
    vinyl.wowPhase += 0.09 / sampleRate;
    if (vinyl.wowPhase > 1.0) vinyl.wowPhase -= 1.0;

    const float follower = vinyl.level.process (std::abs (toneDetector));
    vinyl.ring[0].write (l);
    vinyl.ring[1].write (r);

    if (a <= activeThreshold)
    {
        vinyl.crackleBand.process (0.0f);
        return;
    }

    const float crackle = settings.vinylCrackle;

    // Crackle: up to 25 clicks a second on average, each a 0.8 ms alternating burst.
    if (vinyl.burst == 0)
    {
        const float chance = nextRandom (noiseState);
        if (a * crackle * 25.0f / (float) sampleRate > chance)
        {
            vinyl.burst = vinyl.burstLength;
            const float r1 = nextRandom (noiseState);
            const float r2 = nextRandom (noiseState);
            vinyl.burstAmplitude = (2.0f * r1 - 1.0f) * (0.25f * r2 + 0.08f);
        }
    }

    float click = 0.0f;
    if (vinyl.burst > 0)
    {
        --vinyl.burst;
        click = vinyl.burstAmplitude * ((vinyl.burst & 1) != 0 ? 1.0f : -0.6f);
    }
    click = vinyl.crackleBand.process (click);

    const float h = nextRandom (noiseState);
    const float hiss = ((2.0f * h - 1.0f) * 0.0025f * crackle + click) * juce::jmin (30.0f * follower, 1.0f) * a;

    // A 6 ms centre delay, moved by up to 3.4 ms of wow and flutter.
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double wobble = (std::sin (twoPi * vinyl.wowPhase) * 0.0012 + std::sin (twoPi * vinyl.flutterPhase) * 0.0022)
                          * (double) settings.vinylWobble * (double) a;
    const double d = (wobble + 0.006) * sampleRate;

    const float saturationNorm = 1.0f / std::tanh (1.3f);
    float* const sides[2] = { &l, &r };
    for (int side = 0; side < 2; ++side)
    {
        const float x = *sides[side];
        float w = std::tanh (1.3f * vinyl.ring[side].read (d)) * saturationNorm;
        w = vinyl.lowCut[side].process (vinyl.tone[side].process (w));
        *sides[side] = x + (w - x) * a + hiss;
    }
}

void MoreFxEngine::robotStage (int, float& l, float& r) noexcept
{
    const float a = smoothers[moreRobot].advance();
    const float m = toneDetector;

    for (int k = 0; k < RobotState::numBands; ++k)
        robot.bands[k].process (std::abs (robot.analysis[k].process (m)));
    robot.airOut = robot.air.process (m);

    if (a <= activeThreshold)
        return;

    robot.phase += (double) robot.carrierHz / sampleRate;
    if (robot.phase >= 1.0)
        robot.phase -= 1.0;

    float e;
    if (settings.robotShape == 1)
    {
        e = robot.phase < 0.5 ? 0.8f : -0.8f;
    }
    else
    {
        e = 2.0f * (float) robot.phase - 1.0f;
        if (settings.robotShape == 2)
            e = (2.0f * nextRandom (noiseState) - 1.0f) * 0.35f + 0.75f * e;
    }

    float sum = 0.0f;
    for (int k = 0; k < RobotState::numBands; ++k)
        sum += robot.synthesis[k].process (e) * robot.bands[k].value();

    const float voice = robot.outputHighPass[1].process (robot.outputHighPass[0].process (1.3f * std::tanh (5.0f * sum)))
                        + 0.3f * robot.airOut;

    // The robot voice is mono.
    l = l + (voice - l) * a;
    r = r + (voice - r) * a;
}

} // namespace torvelin
