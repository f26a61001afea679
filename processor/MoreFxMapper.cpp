/*
 * Turns a cube position into a full set of effect settings, the same position giving the same
 * result. The facelet string plus a tag seeds one random generator, and each setting takes its
 * value from the next draw, so adding, removing or moving a draw changes what follows it. A main
 * slot is chosen first, then companions filtered by companionFits, then the per-effect values and
 * the step patterns. A solved cube skips all this and returns the default settings.
 */
#include "processor/MapperDraws.h"
#include "processor/SoundMapper.h"

#include <algorithm>

namespace torvelin
{

bool isReverbSlot (int slot) noexcept
{
    return slot == moreGateVerb || slot == moreSwell || slot == moreShimmer || slot == moreBlur;
}

namespace
{
    using mapper::pick;

    bool isVoiceSlot (int slot) noexcept { return slot == moreHarmony || slot == moreRobot; }

    // A companion joins unless it repeats a slot, stacks a second reverb, or pairs HARMONY with ROBOT
    // when one of them leads.
    bool companionFits (const MoreFxSettings& r, int c) noexcept
    {
        // The main slot is already on when companions are tried, so this also stops a second
        // companion from repeating the first.
        if (c == r.mainSlot || r.slots[c].on)
            return false;
        // Looks at the slots that are on, not just the main one, so two companions cannot both be
        // reverbs either.
        if (isReverbSlot (c))
            for (int i = 0; i < numMoreFxSlots; ++i)
                if (r.slots[i].on && isReverbSlot (i))
                    return false;
        if (isVoiceSlot (c) && isVoiceSlot (r.mainSlot))
            return false;
        return true;
    }

    // CHOP level patterns, percent per sixteenth step (step 0 is raised to 100 afterwards).
    void writeChopPattern (int pattern, uint8_t* levels) noexcept
    {
        // The default branch is a ramp run twice: 20, 31, 43, 54, 66, 77, 89, 100 over steps 0 to
        // 7, then again from step 8.
        for (int s = 0; s < 16; ++s)
        {
            int v = 100;
            switch (pattern)
            {
                case 0: v = s % 2 == 0 ? 100 : 15; break;
                case 1: { static constexpr int q[] = { 15, 60, 100, 60 };  v = q[s % 4]; break; }
                case 2: v = (s < 8 || s % 2 == 0) ? 100 : 20; break;
                case 3: v = (s < 12 || s % 2 == 0) ? 100 : 0; break;
                case 4: { static constexpr int q[] = { 100, 25, 60, 25 };  v = q[s % 4]; break; }
                case 5: { static constexpr int q[] = { 100, 55, 30, 15 };  v = q[s % 4]; break; }
                default: v = roundHalfUp ((s % 8) * 80.0 / 7.0 + 20.0); break;
            }
            levels[s] = (uint8_t) v;
        }
        // Patterns 1 and 6 would otherwise start at 15 and 20 and weaken the first step.
        levels[0] = 100;
    }

    // TIME patterns: each names a run of steps and the action they take.
    void applyTimePattern (int pattern, uint8_t* steps) noexcept
    {
        struct Run { int first, last; uint8_t action; };
        static constexpr Run runs[] = {
            { 8, 15, 1 },  // half speed over the second half
            { 12, 15, 2 }, // reverse
            { 14, 15, 3 }, // sixteenth repeat
            { 13, 15, 4 }, // thirty-second repeat
            { 13, 15, 5 }, // tape stop
            { 4, 7, 1 },   // half speed in the second beat
            { 6, 7, 7 },   // double-speed catch-up
            { 8, 11, 6 },  // quarter speed
        };
        // Indexed without a check: pattern must be 0 to 7, as the caller's nextInt (8) gives.
        const auto& run = runs[pattern];
        // A later run overwrites an earlier one where they overlap: pattern 0 then 1 leaves action
        // 1 on steps 8 to 11 and action 2 on 12 to 15. In the opposite order pattern 0 hides
        // pattern 1 completely.
        for (int s = run.first; s <= run.last; ++s)
            steps[s] = run.action;
    }
}

MoreFxSettings mapMoreFx (const CubeState& cube) noexcept
{
    MoreFxSettings r;
    const int d = distanceFromSolved (cube);
    if (d == 0)
        return r;

    char facelets[mapper::taggedBufferSize];
    // The facelets must be in the buffer before taggedSeed, which adds the tag behind them and
    // hashes both.
    faceletString (cube, facelets);
    const double t = d / 48.0;
    Mulberry32 m (mapper::taggedSeed (facelets, "|morefx"));

    // One main effect, then up to two companions.
    r.mainSlot = m.nextInt (numMoreFxSlots);
    r.slots[r.mainSlot].on = true;
    // The main level starts at 55 and its span grows with t: 55 to 80 near t = 0, 55 to 100 at t =
    // 1.
    r.slots[r.mainSlot].level = roundHalfUp (m.next() * (25.0 + 20.0 * t) + 55.0);

    {
        const double u = m.next();
        // More distance favours two companions: at t = 1 the odds are 15% none, 35% one and 50%
        // two. These are attempts, as a companion that does not fit is dropped and not retried.
        const int companions = u < 0.15 ? 0 : u < 0.7 - 0.2 * t ? 1 : 2;
        for (int i = 0; i < companions; ++i)
        {
            const int c = m.nextInt (numMoreFxSlots);
            // Drawn before the fit test, so a rejected companion uses up as many draws as an
            // accepted one.
            const int level = roundHalfUp (m.next() * 40.0 + 20.0);
            if (companionFits (r, c))
            {
                r.slots[c].on = true;
                r.slots[c].level = level;
            }
        }
    }

    // Every per-effect value is drawn whether or not its effect is on, so a slot switched on later
    // by hand finds values that belong to this position.
    r.pumpRate = m.nextInt (4);
    r.pumpCurve = (float) m.next();
    r.swirlMode = m.nextInt (3);
    static constexpr int swirlBeatsTable[] = { 1, 2, 4, 8 };
    r.swirlBeats = pick (swirlBeatsTable, m.next());
    r.swirlFeedback = (float) (m.next() * 0.5 + 0.1);
    static constexpr int sweepRateTable[] = { 1, 2, 4 };
    r.sweepRate = pick (sweepRateTable, m.next());
    // The second draw happens only when the first misses, giving 55% mode 0, 27% mode 1 and 18%
    // mode 2.
    if (m.next() < 0.55)
        r.sweepMode = 0;
    else
        r.sweepMode = m.next() < 0.6 ? 1 : 2;
    {
        // Separate statements fix which draw comes first. The product of two draws leans low: the
        // range is 0.7 to 3.7, but two draws of 0.5 give 1.45.
        const double u1 = m.next();
        const double u2 = m.next();
        r.sweepResonance = (float) ((u1 * 3.0) * u2 + 0.7);
    }
    r.sweepInvert = m.next() < 0.4;
    r.panRate = m.nextInt (4);
    r.panMode = m.nextInt (3);
    r.panSquare = m.next() < 0.3;
    r.vinylCrackle = (float) (m.next() * 0.8 + 0.2);
    r.vinylWobble = (float) (m.next() * 0.9 + 0.1);
    static constexpr float vinylToneTable[] = { 5000.0f, 7000.0f, 9000.0f, 12000.0f };
    r.vinylToneHz = pick (vinylToneTable, m.next());
    r.radioType = m.nextInt (3);
    r.radioDrive = (float) (m.next() * 0.7 + 0.1);
    r.dirtMode = m.nextInt (4);
    static constexpr float dirtToneTable[] = { 3500.0f, 5500.0f, 8000.0f, 12000.0f };
    r.dirtToneHz = pick (dirtToneTable, m.next());
    r.gateHold = m.nextInt (3);
    r.gatePredelay = (float) m.next();
    r.swellBeats = m.next() < 0.7 ? 1 : 2;
    r.swellTone = (float) m.next();
    r.shimmerFeedback = (float) (m.next() * 0.45 + 0.25);
    r.shimmerFifth = m.next() < 0.3;
    r.subDrive = (float) m.next();
    {
        const double c = m.next();
        const double v = m.next();
        // The first draw picks the sign and the second the size: 0.3 to 1.0 or -0.4 to -1.0, so
        // the value never sits near zero.
        r.punchAttack = (float) (c < 0.75 ? v * 0.7 + 0.3 : -(v * 0.6 + 0.4));
    }
    r.punchSustain = (float) (m.next() * 2.0 - 1.0) * 0.8f;
    r.resonateChord = m.nextInt (4);
    r.resonateFeedback = (float) m.next();
    r.resonateDamping = (float) m.next();
    r.harmonyVoices = m.nextInt (5);
    r.harmonySpread = (float) m.next();
    r.robotOctave = m.nextInt (3) - 1;
    r.robotShape = m.nextInt (3);
    r.blurAmount = (float) (m.next() * 0.8 + 0.2);
    {
        const double u = m.next();
        r.blurFreezeBeats = u < 0.5 ? 0 : u < 0.8 ? 4 : 2;
    }

    writeChopPattern (m.nextInt (7), r.chopLevels);
    {
        const double u = m.next();
        r.chopMode = u < 0.5 ? 0 : u < 0.7 ? 1 : u < 0.85 ? 2 : 3;
    }
    {
        const double u1 = m.next();
        const double u2 = m.next();
        r.chopSmoothing = (float) (u1 * u2);
    }
    // The second draw is taken only when decay is used, which then lies between 0.4 and 1.0.
    r.chopDecay = m.next() < 0.4 ? (float) (m.next() * 0.6 + 0.4) : 0.0f;

    // The patterns write only their own steps, so the rest must be zero beforehand.
    std::fill (std::begin (r.timeSteps), std::end (r.timeSteps), (uint8_t) 0);
    {
        const int patterns = m.next() < 0.6 ? 1 : 2;
        for (int i = 0; i < patterns; ++i)
            applyTimePattern (m.nextInt (8), r.timeSteps);
    }
    r.timeOddBarsOnly = m.next() < 0.45;

    {
        const double u = m.next();
        r.chopsQuantum = u < 0.45 ? 2 : u < 0.8 ? 1 : 4;
    }
    // Repeated entries are weights: in the first set 12 comes up twice as often as 3.
    static constexpr int8_t semitoneSets[3][6] = {
        { 0, 3, 5, 7, 12, 12 },
        { 0, 0, 5, 7, -12, 12 },
        { 0, -5, -7, -12, -12, 0 },
    };
    const int8_t* semitones = semitoneSets[m.nextInt (3)];
    const double restChance = m.next() * 0.25 + 0.1;
    const int q = r.chopsQuantum;

    for (int s = 0; s < 16; ++s)
    {
        // Step 0 never enters here, since 0 % q is 0, so s - 1 stays in range. With q = 4 only
        // steps 0, 4, 8 and 12 draw anything.
        if (s % q != 0)
        {
            // Inside a slice longer than a sixteenth: the step continues the one before it.
            r.chopsSlices[s] = r.chopsSlices[s - 1];
            r.chopsSemitones[s] = r.chopsSemitones[s - 1];
            continue;
        }

        const bool rest = s > 0 && m.next() < restChance; // the first step always plays
        if (rest)
        {
            // 255 marks a rest, outside the slice numbers 0 to 15. A semitone is still drawn for
            // it below.
            r.chopsSlices[s] = 255;
        }
        else if (m.next() < 0.3)
        {
            // The slice stays at its own place in the bar.
            r.chopsSlices[s] = (uint8_t) s;
        }
        else
        {
            const int k = m.nextInt (16);
            // Rounds down to the start of a slice of q steps: k = 7 with q = 4 gives 4.
            r.chopsSlices[s] = (uint8_t) (k - k % q);
        }
        r.chopsSemitones[s] = semitones[m.nextInt (6)];
    }

    r.chopsReverbSend = (float) (m.next() * 0.7 + 0.3);
    r.chopsCrush = (float) m.next();
    return r;
}

} // namespace torvelin
