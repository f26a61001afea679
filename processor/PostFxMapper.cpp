/*
 * Turns a cube position and an FX mode into one PostFxSettings record. mapPostFx returns the
 * defaults for a solved cube; otherwise it writes the facelet string once and hands that buffer to
 * the mode's mapper. Each mapper seeds a random stream of its own from the facelets and a tag, so
 * a position repeats its settings and a change in one stream leaves the others alone. Within a
 * stream the draws are read in sequence: adding, removing or moving one changes whatever is drawn
 * after it.
 */
#include "processor/MapperDraws.h"
#include "processor/SoundMapper.h"

#include <algorithm>

namespace torvelin
{

namespace
{
    using mapper::pick;

    // The general set of tape, delay and reverb (STUDIO, CHAOS, VOCAL CHAIN, MORE FX, and the start
    // of AFTER HOURS), with the per-position mask of the cube FX slots.
    void mapBaseSet (char* facelets, double t, PostFxSettings& r) noexcept
    {
        Mulberry32 s (mapper::taggedSeed (facelets, "|studio"));

        // The odds rise with the distance from solved: at 24, t is 0.5 and tape comes on with a
        // chance of 0.45 + 0.125 = 0.575. Amounts are drawn even for effects that stay off, which
        // keeps the later draws in place.
        r.on[postTape] = s.next() < 0.45 + 0.25 * t;
        r.tapeAmount = (float) (s.next() * 0.6 + 0.4);
        r.on[postDelay] = s.next() < 0.4 + 0.2 * t;
        static constexpr double delayBeatsTable[] = { 0.75, 0.75, 0.5, 1.0, 1.5 };
        r.delayBeats = pick (delayBeatsTable, s.next());
        r.delayFeedback = (float) (s.next() * 0.3 + 0.3);
        r.delayMix = (float) (s.next() * 0.25 + 0.35);
        r.on[postReverb] = s.next() < 0.45 + 0.2 * t;
        r.reverbAmount = (float) (s.next() * 0.25 + 0.25);
        r.on[postReel] = s.next() < 0.1 + 0.15 * t;
        r.on[postTapeStop] = s.next() < 0.08 + 0.12 * t;
        r.tapeStopBars = s.next() < 0.6 ? 1 : 2;
        r.tapeStopBeats = s.next() < 0.65 ? 1.0 : 2.0;

        // REEL and TAPE STOP both bend the tape speed; they never run together.
        if (r.on[postReel])
            r.on[postTapeStop] = false;

        // Tested after the REEL rule, which drops TAPE STOP only while REEL stays on and so cannot
        // empty the set. The fallback takes one more draw, so the slot mask below then comes from
        // values one place later in the stream.
        if (std::none_of (std::begin (r.on), std::end (r.on), [] (bool b) { return b; }))
        {
            static constexpr int fallback[] = { postTape, postDelay, postReverb };
            r.on[pick (fallback, s.next())] = true;
        }

        for (auto& allowed : r.cubeSlotAllowed)
            allowed = s.next() < 0.22 + 0.2 * t;
    }

    // AFTER HOURS: the general set leaned towards muffle and pitch, no cube FX, no tape stop.
    void mapAfterHours (char* facelets, PostFxSettings& r) noexcept
    {
        Mulberry32 h (mapper::taggedSeed (facelets, "|afterh"));

        for (auto& allowed : r.cubeSlotAllowed)
            allowed = false;
        // Can leave the set empty when TAPE STOP was its only member; the closing test on muffle
        // and pitch covers that case.
        r.on[postTapeStop] = false;

        r.on[postMuffle] = h.next() < 0.88;
        static constexpr float muffleTable[] = { 650.0f, 900.0f, 1200.0f, 1600.0f, 2200.0f, 3200.0f };
        r.muffleHz = pick (muffleTable, h.next());
        r.muffleResonance = (float) (h.next() * 1.4 + 0.8);
        {
            // Half of the range gives 0, three tenths give 2 and the rest 4; a draw of 0.65 gives
            // 2.
            const double u = h.next();
            r.muffleSweepBars = u < 0.5 ? 0 : u < 0.8 ? 2 : 4;
        }
        r.on[postPitch] = h.next() < 0.42;
        static constexpr float pitchTable[] = { -12.0f, -7.0f, -5.0f, -5.0f, -3.0f, -2.0f };
        r.pitchSemitones = pick (pitchTable, h.next());
        r.pitchMix = (float) (h.next() * 0.6 + 0.4);

        // A second chance only for what the base set left off, so its flags must already be filled
        // in. With t at 0.5, reverb goes from 0.55 to 0.55 + 0.45 * 0.85, about 0.93, not counting
        // the base set's fallback.
        if (! r.on[postReverb])
            r.on[postReverb] = h.next() < 0.85;
        if (! r.on[postTape])
            r.on[postTape] = h.next() < 0.5;
        // The base set draws 0.4 to 1.0 here; the cap cuts the top of that range.
        r.tapeAmount = std::min (r.tapeAmount, 0.75f);
        if (r.on[postReel])
            r.on[postReel] = h.next() < 0.5;

        if (! r.on[postMuffle] && ! r.on[postPitch])
            r.on[postMuffle] = true;
    }

    // Starts from default settings with neither the base set nor the colour pass, so fields not
    // written here keep their defaults. The reverb and tape amounts are filled in even when their
    // flags stay off.
    PostFxSettings mapVocalTexture (char* facelets) noexcept
    {
        PostFxSettings r;
        r.on[postVox] = true;
        Mulberry32 v (mapper::taggedSeed (facelets, "|vocalt"));

        static constexpr float lowPassTable[] = { 650.0f, 800.0f, 900.0f, 1050.0f, 1250.0f, 1500.0f, 1900.0f };
        static constexpr float highPassTable[] = { 60.0f, 85.0f, 120.0f, 170.0f };
        r.voxLowPassHz = pick (lowPassTable, v.next());
        r.voxHighPassHz = pick (highPassTable, v.next());
        r.voxBodyGain = (float) (v.next() * 0.7 + 1.0);
        r.voxDrive = (float) (v.next() * 0.7 + 0.15);
        r.voxWidth = (float) (v.next() * 0.5 + 0.1);
        r.on[postReverb] = v.next() < 0.3;
        r.reverbAmount = (float) (v.next() * 0.15 + 0.15);
        r.on[postTape] = v.next() < 0.25;
        r.tapeAmount = 0.3f;
        return r;
    }

    PostFxSettings mapDrums (char* facelets) noexcept
    {
        PostFxSettings r;
        r.on[postDrums] = true;
        Mulberry32 g (mapper::taggedSeed (facelets, "|drumsx"));

        r.drumKit = g.nextInt (6);
        r.drumAmounts[r.drumKit] = (float) (g.next() * 0.45 + 0.55);

        // With a chance of 0.15 the main stage stays alone; otherwise one extra follows at 0.6,
        // else two.
        if (g.next() >= 0.15)
        {
            const int extras = g.next() < 0.6 ? 1 : 2;
            for (int i = 0; i < extras; ++i)
            {
                const int m = g.nextInt (6);
                if (m == r.drumKit)
                    continue; // the main stage keeps its amount; the extra is spent
                // Both extras can land on the same stage; the larger amount wins, so 0.5 followed
                // by 0.3 stays 0.5.
                r.drumAmounts[m] = std::max (r.drumAmounts[m], (float) (g.next() * 0.4 + 0.2));
            }
        }

        r.drumMotionMode = g.nextInt (3);
        return r;
    }

    // BEAT TORVELIN and GLITCH: two bars of slice steps, then the mode's own companions.
    PostFxSettings mapSlices (char* facelets, bool glitch) noexcept
    {
        PostFxSettings r;
        r.on[postSlice] = true;
        r.slicePan = glitch ? 1 : 0;
        Mulberry32 g (mapper::taggedSeed (facelets, glitch ? "|glitch" : "|beatto"));

        static constexpr double beatWeights[] = { 0.3, 0.16, 0.06, 0.12, 0.18, 0.04, 0.1, 0.04 };
        static constexpr double glitchWeights[] = { 0.14, 0.12, 0.26, 0.18, 0.06, 0.16, 0.06, 0.02 };
        const double* weights = glitch ? glitchWeights : beatWeights;

        // The chance that an open step gets a slice, drawn once for both rows: 0.38 to 0.60 for
        // GLITCH, 0.26 to 0.44 for BEAT.
        const double density = glitch ? g.next() * 0.22 + 0.38 : g.next() * 0.18 + 0.26;

        for (int row = 0; row < 2; ++row)
        {
            for (int s = 0; s < 16; ++s)
            {
                int kind = 0;
                // The downbeat always plays through; BEAT mostly keeps the half-bar clear as well.
                const bool keptClear = s == 0 || (! glitch && s == 8 && g.next() < 0.6);
                if (! keptClear && g.next() < density)
                {
                    // Walks the running sum of the weights, which add up to 1, until it reaches
                    // the draw. With the BEAT weights, 0.5 passes 0.30 and 0.46 and stops at 0.52,
                    // giving kind 3.
                    const double u2 = g.next();
                    double sum = 0.0;
                    for (int k = 1; k <= 8; ++k)
                    {
                        sum += weights[k - 1];
                        if (u2 <= sum)
                        {
                            kind = k;
                            break;
                        }
                    }
                    // Kind 8 survives only on the last four steps of a row; its share on earlier
                    // steps goes to kind 1.
                    if (kind == 8 && s < 12)
                        kind = 1;
                }
                r.sliceKinds[row][s] = (uint8_t) kind;
                r.sliceSteps[row][s] = (uint8_t) g.nextInt (16);
            }
        }

        // Half the time the second bar repeats the kinds of the first, while sliceSteps keeps the
        // values drawn for each bar.
        if (g.next() < 0.5)
            std::copy (std::begin (r.sliceKinds[0]), std::end (r.sliceKinds[0]), std::begin (r.sliceKinds[1]));

        if (glitch)
        {
            r.on[postTape] = g.next() < 0.6;
            r.on[postReverb] = g.next() < 0.35;
            r.tapeAmount = 0.45f;
            r.reverbAmount = 0.22f;
        }
        else
        {
            r.on[postDrums] = true;
            for (int i = 0; i < 3; ++i)
            {
                // A stage hit twice takes the later amount, unlike the maximum in mapDrums, so
                // between one and three stages are written.
                const double amount = g.next();
                const int stage = g.nextInt (4);
                r.drumAmounts[stage] = (float) (amount * 0.35 + 0.25);
            }
            r.drumMotionMode = 0;
        }
        return r;
    }
}

void mapPostColour (char* faceletBuffer, PostFxSettings& r) noexcept
{
    Mulberry32 c (mapper::taggedSeed (faceletBuffer, "|colour"));

    r.colourOn = true;
    {
        const double u = c.next();
        r.reverbKind = u < 0.34 ? 0 : u < 0.56 ? 1 : u < 0.8 ? 2 : 3;
    }
    r.delayMode = c.next() < 0.4 ? 1 : 0;
    static constexpr float dampTable[] = { 1200.0f, 1800.0f, 2600.0f, 3500.0f, 5500.0f, 9000.0f };
    r.delayDampHz = pick (dampTable, c.next());
    // Replaces the delay length with a chance of 0.35 and otherwise leaves it as it came in, so
    // this pass has to follow mapBaseSet, which would overwrite it.
    if (c.next() < 0.35)
    {
        static constexpr double beatsTable[] = { 0.25, 1.0 / 3.0, 2.0 / 3.0, 2.0 };
        r.delayBeats = pick (beatsTable, c.next());
    }
    static constexpr float toneTable[] = { 3500.0f, 5000.0f, 7000.0f, 9000.0f, 12000.0f, 15000.0f };
    r.tapeToneHz = pick (toneTable, c.next());
    {
        // Named one by one because C++ does not fix the order in which the operands of a product
        // are evaluated. Multiplying two draws leans the result low: 0.5 and 0.5 give 2.2 * 0.25 +
        // 0.4 = 0.95.
        const double u1 = c.next();
        const double u2 = c.next();
        r.tapeWow = (float) ((u1 * 2.2) * u2 + 0.4);
    }
    r.tiltDb = (float) (c.next() * 9.5 - 5.0);
    {
        const double u = c.next();
        r.lowCutHz = u < 0.7 ? 20.0f : u < 0.9 ? 70.0f : 120.0f;
    }
    {
        // Takes a further draw only from 0.6 up; being the last one, it shifts nothing else in
        // this stream.
        const double u = c.next();
        r.width = u < 0.2 ? 0.55f : u < 0.6 ? 1.0f : (float) (c.next() * 0.4 + 1.2);
    }
}

PostFxSettings mapPostFx (const CubeState& cube, int fxMode) noexcept
{
    PostFxSettings r;
    const int d = distanceFromSolved (cube);
    if (d == 0)
        return r;

    char facelets[mapper::taggedBufferSize];
    faceletString (cube, facelets);
    const double t = d / 48.0;

    switch (fxMode)
    {
        // These modes start from the defaults and switch on their one signature effect.
        case fxVocalTexture: return mapVocalTexture (facelets);
        case fxDrums:        return mapDrums (facelets);
        case fxBeat:         return mapSlices (facelets, false);
        case fxGlitch:       return mapSlices (facelets, true);

        case fxAfterHours:
            // The order matters: mapAfterHours reads the flags and tape amount left by the base
            // set, and the tilt cap has to follow mapPostColour, which draws tilts up to 4.5.
            mapBaseSet (facelets, t, r);
            mapAfterHours (facelets, r);
            mapPostColour (facelets, r);
            r.tiltDb = std::min (r.tiltDb, 1.5f);
            return r;

        default: // STUDIO, CHAOS, VOCAL CHAIN, MORE FX
            mapBaseSet (facelets, t, r);
            mapPostColour (facelets, r);
            return r;
    }
}

} // namespace torvelin
