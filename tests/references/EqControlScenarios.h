#pragma once

// The runs of the equaliser's per-block control that tests/EqControlReferenceTests.cpp holds to
// their recording (tests/references/EqControlReference.bits): every phase mode, rate and chunk
// size, stereo and mono, the models with and without a colour, bands switching dynamic on and
// off, a solo, an output gain glide and bad input samples; resets on the way. `Eq` is the
// equaliser that runs them (the product in the tests).

#include "dsp/mix/BandEqualiser.h"

#include "support/BitRecord.h"
#include "support/EqBands.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace torvelin::test::eqcontrol
{
    using namespace torvelin::mix;

    struct Scenario
    {
        int phaseMode;
        double sampleRate;
        int chunk;
        int model;
        int numChannels;
    };

    inline std::vector<Scenario> scenarios()
    {
        std::vector<Scenario> list;
        const int modes[] = { (int) PhaseMode::linearPhase, (int) PhaseMode::naturalPhase, (int) PhaseMode::zeroLatency };
        const double rates[] = { 44100.0, 48000.0, 96000.0 };
        const int chunks[] = { 1, 32, 64, 500, 4096 };
        int index = 0;
        for (int mode : modes)
            for (double rate : rates)
                for (int chunk : chunks)
                {
                    const int model = index % 3 == 1 ? (int) EqModel::console : index % 5 == 2 ? (int) EqModel::tube : (int) EqModel::clean;
                    list.push_back ({ mode, rate, chunk, model, index % 4 == 3 ? 1 : 2 });
                    ++index;
                }
        return list;
    }

    // The benchmark's 24 dynamic bands over every stereo mode, with cuts among them.
    inline EqSettings settingsOf (const Scenario& sc)
    {
        EqSettings s;
        s.model = sc.model;
        s.phaseMode = sc.phaseMode;
        s.linearResolution = 1;
        for (int i = 0; i < numBands; ++i)
        {
            const auto type = i == 0 ? BandType::lowCut : i == 23 ? BandType::highCut : i % 4 == 3 ? BandType::highShelf : BandType::bell;
            auto b = torvelin::test::eqBand (type, 40.0f * std::pow (400.0f, (float) i / 23.0f), i % 2 == 0 ? 3.0f : -2.5f,
                                             1.2f, (StereoMode) (i % 5));
            b.dynamic = true;
            b.rangeDb = i % 3 == 0 ? 4.0f : -6.0f;
            b.thresholdDb = i % 2 == 0 ? -24.0f : -36.0f;
            s.bands[(size_t) i] = b;
        }
        return s;
    }

    // Noise under a swell (the dynamic bands move), a stretch of silence, then bad samples.
    inline std::vector<std::vector<float>> input (int n)
    {
        std::vector<std::vector<float>> x (2, std::vector<float> ((size_t) n));
        juce::Random r (23);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                x[(size_t) c][(size_t) i] = (r.nextFloat() - 0.5f) * 0.6f * (1.0f + std::sin ((float) i * 0.0011f + (float) c));
        for (int i = n / 3; i < n / 3 + n / 20; ++i)
            x[0][(size_t) i] = x[1][(size_t) i] = 0.0f;
        x[0][(size_t) (n / 2)] = std::numeric_limits<float>::quiet_NaN();
        x[1][(size_t) (n / 2 + 7)] = 1.0e9f;
        x[0][(size_t) (5 * n / 6)] = std::numeric_limits<float>::infinity();
        return x;
    }

    // The settings as they stand at sample `at` of n.
    inline void moveSettings (EqSettings& s, int at, int n)
    {
        if (at >= n / 4)
        {
            s.bands[3].dynamic = false;
            s.bands[7].dynamic = false;
            s.bands[10].rangeDb = 0.0f;
            s.bands[12].on = false;
        }
        if (at >= 5 * n / 8)
        {
            s.bands[3].dynamic = true;
            s.bands[20].on = false;
            s.bands[14].thresholdDb = -12.0f;
        }
        if (at >= 3 * n / 4)
            s.outputDb = -4.0f;
        if (at >= 7 * n / 8)
            s.soloBand = 5;
    }

    struct Render
    {
        std::vector<std::vector<float>> out;
        std::vector<float> moves; // every band's published move after every chunk
    };

    // Dynamic bands change their stereo modes while they move (the FIR modes' corrections keep
    // their chain between blocks: it must follow), and one turns into a cut.
    inline void moveStereoModes (EqSettings& s, int at, int n)
    {
        if (at >= n / 5)
        {
            s.bands[1].stereo = (int32_t) StereoMode::side;
            s.bands[4].stereo = (int32_t) StereoMode::stereo;
            s.bands[8].stereo = (int32_t) StereoMode::mid;
        }
        if (at >= n / 2)
        {
            s.bands[1].stereo = (int32_t) StereoMode::right;
            s.bands[9].stereo = (int32_t) StereoMode::left;
            s.bands[13].type = (int32_t) BandType::lowCut;
        }
        if (at >= 4 * n / 5)
            s.bands[13].type = (int32_t) BandType::bell;
    }

    // With `resets`, the equaliser is reset twice on the way (as a host does on a transport jump);
    // with `modeMoves`, a FIR mode gives way to ZERO LATENCY for the middle third, where the input
    // drops by 30 dB: the bands move far there on their own, and the FIR mode takes them on from
    // where they stand as the input comes back to its level.
    template <typename Eq>
    Render render (const Scenario& sc, bool resets = false, bool stereoMoves = false, bool modeMoves = false)
    {
        const int n = (int) (0.2 * sc.sampleRate);
        Render r;
        r.out = input (n);
        if (modeMoves)
            for (auto& channel : r.out)
                for (int i = n / 3; i < 2 * n / 3; ++i)
                    channel[(size_t) i] *= 0.03f;
        Eq eq;
        eq.prepare (sc.sampleRate, sc.chunk);
        eq.setOffline (true);
        auto settings = settingsOf (sc);
        for (int start = 0; start < n; start += sc.chunk)
        {
            moveSettings (settings, start, n);
            if (stereoMoves)
                moveStereoModes (settings, start, n);
            if (modeMoves)
                settings.phaseMode = start >= n / 3 && start < 2 * n / 3 ? (int) PhaseMode::zeroLatency : sc.phaseMode;
            for (int at : { 2 * n / 5, 3 * n / 5 + 5 })
                if (resets && start <= at && at < start + sc.chunk)
                    eq.reset();
            eq.apply (settings);
            float* channels[2] = { r.out[0].data() + start, r.out[1].data() + start };
            eq.process (channels, sc.numChannels, std::min (sc.chunk, n - start));
            for (const auto& g : eq.dynamicGains)
                r.moves.push_back (g.load());
        }
        return r;
    }

    // A render's record: every band's move after every chunk, then each channel it ran on.
    inline std::vector<std::pair<std::string, BitRecord>> recordsOf (const std::string& name, const Render& r, int numChannels)
    {
        std::vector<std::pair<std::string, BitRecord>> records;
        records.push_back ({ name + "/moves", BitRecord() });
        records.back().second.addAll (r.moves);
        for (int c = 0; c < numChannels; ++c)
        {
            records.push_back ({ name + "/channel " + std::to_string (c), BitRecord() });
            records.back().second.addAll (r.out[(size_t) c]);
        }
        return records;
    }

    // Every scenario (visit (name, scenario, render)).
    template <typename Eq, typename Visit>
    void everyScenario (Visit&& visit)
    {
        const auto list = scenarios();
        for (size_t s = 0; s < list.size(); ++s)
            visit ("every/" + std::to_string (s), list[s], render<Eq> (list[s]));
    }

    // Every scenario at 48 kHz and every one of `chunk`-sample chunks, with resets, stereo mode
    // moves or a spell of ZERO LATENCY on the way (`kind` names them: "resets", "stereo", "spell").
    template <typename Eq, typename Visit>
    void scenariosWithMoves (const std::string& kind, Visit&& visit)
    {
        const int chunk = kind == "stereo" ? 64 : 500;
        const bool resets = kind == "resets", stereoMoves = kind == "stereo", modeMoves = kind == "spell";
        const auto list = scenarios();
        for (size_t s = 0; s < list.size(); ++s)
        {
            const auto& sc = list[s];
            if ((sc.sampleRate != 48000.0 && sc.chunk != chunk) || (modeMoves && sc.phaseMode == (int) PhaseMode::zeroLatency))
                continue;
            visit (kind + "/" + std::to_string (s), sc, render<Eq> (sc, resets, stereoMoves, modeMoves));
        }
    }

    // The move a dynamic band makes for an envelope: every envelope from far below to far above the
    // knee (and every float about the knee's corners), over thresholds and ranges including
    // non-finite ones. visit (name, record of dynamicGainFor and dynamicGainWithin for each
    // envelope in turn, number of envelopes).
    template <typename Eq, typename Visit>
    void everyDynamicGain (Visit&& visit)
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float thresholds[] = { -60.0f, -36.0f, -24.0f, -3.0f, 0.0f, -117.0f, -125.0f, 6.0f, -inf, inf, nan };
        const float ranges[] = { -24.0f, -6.0f, -0.1f, 0.0f, -0.0f, 0.1f, 4.0f, 24.0f, -inf, inf, nan };
        const float specials[] = { 0.0f, -0.0f, -1.0f, 1.0e-45f, 1.0e-40f, 1.0e-30f, 1.0e-6f, 1.0f, 4.0f, 1.0e30f,
                                   std::numeric_limits<float>::max(), inf, -inf, nan };

        for (size_t t = 0; t < std::size (thresholds); ++t)
            for (size_t g = 0; g < std::size (ranges); ++g)
            {
                const float threshold = thresholds[t], range = ranges[g];
                const auto bounds = Eq::dynamicGainBounds (threshold, range);
                BitRecord record;
                long checked = 0;
                auto check = [&] (float envelope)
                {
                    record.add (Eq::dynamicGainFor (envelope, threshold, range));
                    record.add (Eq::dynamicGainWithin (bounds, envelope, threshold, range));
                    ++checked;
                };

                for (float e : specials)
                    check (e);
                for (int i = 0; i <= 8000; ++i)
                    check ((float) std::pow (10.0, (-150.0 + i * 0.02) / 20.0));
                // Every float about the knee's corners (3 dB either side of the threshold).
                if (std::isfinite (threshold))
                    for (double cornerDb : { (double) threshold - 3.0, (double) threshold + 3.0 })
                    {
                        float e = (float) std::pow (10.0, cornerDb / 20.0);
                        for (int k = 0; k < 48; ++k)
                            e = std::nextafter (e, 0.0f);
                        for (int k = 0; k < 96; ++k, e = std::nextafter (e, inf))
                            check (e);
                    }
                visit ("gain/" + std::to_string (t) + "/" + std::to_string (g), record, checked);
            }
    }
} // namespace torvelin::test::eqcontrol
