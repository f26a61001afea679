// What each knob of the vocal page reads, writes and shows, and the writer of one key of the spec.
#include "panels/VocalView.h"

#include <charconv>
#include <cmath>

using torvelin::vox::VoxParams;

namespace
{
    // Lengths are in beats, with a beat being a quarter note: 1.0 is "1/4" and the dotted eighth
    // is 0.75.
    struct NoteLength
    {
        double beats;
        const char* name;
    };

    // The seven entries sit on the knob at sixths of its travel. noteIndexOf multiplies by 6 and
    // pingPongValue divides by 6, so changing the number of entries means changing both.
    constexpr NoteLength noteLengths[] = { { 0.25, "1/16" }, { 0.375, "1/16." }, { 0.5, "1/8" }, { 0.75, "1/8." },
                                           { 1.0, "1/4" },   { 1.5, "1/4." },   { 2.0, "1/2" } };
    constexpr int numNoteLengths = (int) std::size (noteLengths);

    int noteIndexOf (double knobValue) noexcept
    {
        // A knob at 0.33 gives 1.98, rounded to entry 2, "1/8". The clamp catches positions
        // outside 0..1.
        return juce::jlimit (0, numNoteLengths - 1, juce::roundToInt (6.0 * knobValue));
    }

    // The ping-pong time as a knob position: the nearest note length, "1/8" on a tie with it. A time
    // not above 0 is the eighth note the delay falls back to when it writes.
    double pingPongValue (float beats) noexcept
    {
        const double t = beats > 0.0f ? (double) beats : 0.5;
        // Starts at the eighth note, and the strict comparison below lets only a closer length
        // replace it. A time of 0.4 is nearest to 0.375, so entry 1 wins and the knob stands at
        // 1/6.
        int best = 2;
        for (int i = 0; i < numNoteLengths; ++i)
            if (std::abs (noteLengths[i].beats - t) < std::abs (noteLengths[best].beats - t))
                best = i;
        return best / 6.0;
    }

    juce::String oneDecimal (double v) { return juce::String (v, 1); }

    juce::String ratioText (double v)
    {
        // From 9.95 on, one decimal would give "10.0", so the value is shown whole. Below that a
        // trailing ".0" is cut: 3 reads "3" and 2.5 reads "2.5".
        if (v >= 9.95)
            return juce::String (juce::roundToInt (v));
        auto s = oneDecimal (v);
        return s.endsWith (".0") ? s.dropLastCharacters (2) : s;
    }

    // Joins the numbers with colons. The test for an empty string finds the first item, which
    // works because specNumber returns at least one character.
    juce::String listOf (std::initializer_list<double> values)
    {
        juce::String s;
        for (auto v : values)
            s << (s.isEmpty() ? "" : ":") << VocalView::specNumber (v);
        return s;
    }

    // Fills in everything except isEnabled, which callers set afterwards on the knobs that can be
    // switched off.
    VocalView::KnobBinding makeBinding (juce::String label, const char* key, double lo, double hi, double def, double mid,
                                        std::function<double (const VoxParams&)> get, std::function<void (VoxParams&, double)> set,
                                        std::function<juce::String (double)> text)
    {
        VocalView::KnobBinding b;
        b.label = std::move (label);
        b.key = key;
        b.minimum = lo;
        b.maximum = hi;
        b.defaultValue = def;
        b.midPoint = mid;
        b.getter = std::move (get);
        b.setter = std::move (set);
        b.formatter = std::move (text);
        return b;
    }

    // The first layer starts an octave up, any other an octave down. The knob defaults, the
    // padding of new layers and layerMatters all take the pitch from here and have to agree.
    constexpr float layerDefaultPitch (int entry) noexcept { return entry == 0 ? 12.0f : -12.0f; }

    // A layer worth writing: one that sounds, or one of the two knob-edited layers whose pitch was
    // moved from where a new layer would start (so raising its level keeps that pitch).
    bool layerMatters (const VoxParams& v, int i) noexcept
    {
        // The exact float comparison works because 12 and -12 have exact float values and the
        // pitch knob writes whole semitones. Layers after the second count only by their level.
        return v.layers[i].gain > 0.001f || (i < 2 && v.layers[i].semitones != layerDefaultPitch (i));
    }
}

//==================================================================================================
juce::String VocalView::specNumber (double value)
{
    // Four significant digits, independent of the locale and in the style of "%.4g": 0.33333
    // becomes "0.3333". From 10000 up the result is in exponent form, so 12000 is written
    // "1.2e+04".
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 4);
    if (result.ec != std::errc())
        return "0";
    // to_chars adds no terminating zero, so the length has to be passed along.
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

juce::String VocalView::percentText (double x)
{
    return juce::String (juce::roundToInt (x * 100.0)) + "%";
}

juce::String VocalView::hzText (double x)
{
    // Whole numbers below 1000, one decimal up to 10000 and whole thousands above: 850, "4.5k",
    // "12k". The unit is left to the caller.
    if (x < 1000.0)
        return juce::String (juce::roundToInt (x));
    const double k = x / 1000.0;
    return (x < 10000.0 ? oneDecimal (k) : juce::String (juce::roundToInt (k))) + "k";
}

// Builds the complete value of one key from the parameters, so changing one knob of a list such as
// c1 writes the whole list again. An unknown key gives an empty string.
juce::String VocalView::formatSpecValue (const VoxParams& v, const juce::String& key)
{
    // Times that are not above 0 are written as the fallback. These are the same fallbacks the
    // TIME and SIZE getters use, so the text agrees with the knob.
    auto orDefault = [] (float x, double fallback) { return x > 0.0f ? (double) x : fallback; };

    if (key == "c1")
        return listOf ({ v.c1[0], v.c1[1], v.c1[2], v.c1[3], v.c1[4] });

    // Keys whose value is a single number. The key "double" maps to the field doubler, since
    // double is a reserved word in C++.
    struct FloatKey { const char* name; float VoxParams::* field; };
    static constexpr FloatKey floatKeys[] = {
        { "drive", &VoxParams::drive },     { "gritmix", &VoxParams::gritmix }, { "exc", &VoxParams::exc },
        { "shimmer", &VoxParams::shimmer }, { "double", &VoxParams::doubler },  { "chorus", &VoxParams::chorus },
        { "micro", &VoxParams::micro },     { "flange", &VoxParams::flange },   { "thick", &VoxParams::thick },
        { "hpf", &VoxParams::hpf },
    };
    for (const auto& k : floatKeys)
        if (key == k.name)
            return specNumber (v.*(k.field));

    if (key == "pp")
        return listOf ({ orDefault (v.pp[0], 0.5), v.pp[1], v.pp[2], v.pp[3] });
    if (key == "tape")
        return listOf ({ orDefault (v.tape[0], 190.0), v.tape[1], v.tape[2] });
    if (key == "plate")
        return listOf ({ orDefault (v.plate[0], 2.0), v.plate[1], v.plate[2], v.plate[3] });
    if (key == "room")
        return listOf ({ orDefault (v.room[0], 0.4), v.room[1] });

    if (key == "eq")
    {
        juce::String s;
        // Bands of type 0 are written too, although the popout skips them, so the other bands keep
        // their places in the list. Each reads type:hz:db, separated by commas.
        for (const auto& band : v.eq)
            s << (s.isEmpty() ? "" : ",") << juce::String (band.type) << ":" << specNumber (band.hz) << ":" << specNumber (band.db);
        return s;
    }

    if (key == "layers")
    {
        // Layers are told apart by position, so silent ones before the last that matters have to
        // be written as well. With 12 at level 0 and -7 at level 0.3 the text is "12:0,-7:0.3";
        // with 12 at 0.5 and an untouched second layer it is just "12:0.5".
        int last = -1;
        for (int i = 0; i < v.layers.size(); ++i)
            if (layerMatters (v, i))
                last = i;
        juce::String s;
        for (int i = 0; i <= last; ++i)
            s << (i > 0 ? "," : "") << specNumber (v.layers[i].semitones) << ":" << specNumber (v.layers[i].gain);
        return s;
    }

    return {};
}

//==================================================================================================
std::vector<VocalView::KnobBinding> VocalView::makeStageBindings()
{
    // Makes a getter and setter pair for a plain float field. The member pointer is copied into
    // both, so they work on whichever VoxParams they are handed.
    auto field = [] (float VoxParams::* f) {
        return std::pair<std::function<double (const VoxParams&)>, std::function<void (VoxParams&, double)>> (
            [f] (const VoxParams& p) { return (double) (p.*f); }, [f] (VoxParams& p, double x) { p.*f = (float) x; });
    };
    auto c1 = [] (int i) {
        return std::pair<std::function<double (const VoxParams&)>, std::function<void (VoxParams&, double)>> (
            [i] (const VoxParams& p) { return (double) p.c1[(size_t) i]; }, [i] (VoxParams& p, double x) { p.c1[(size_t) i] = (float) x; });
    };
    // Unpacks such a pair into makeBinding, so each knob below fits in one statement.
    auto make = [] (const char* label, const char* key, double lo, double hi, double def, double mid, auto access,
                    std::function<juce::String (double)> text) {
        return makeBinding (label, key, lo, hi, def, mid, access.first, access.second, std::move (text));
    };

    auto wholeWith = [] (const char* unit) { return [unit] (double x) { return juce::String (juce::roundToInt (x)) + unit; }; };
    auto percent = [] (double x) { return percentText (x); };

    // Some of these bindings capture this to read tapeDelay and roomReverb when called, so one set
    // of knobs follows the boxes without being rebuilt. They must not outlive the view.
    std::vector<KnobBinding> list;
    // The first four knobs share the key c1 and differ only in the index they edit.
    list.push_back (make ("THRESH", "c1", -40, 0, -20, 0, c1 (0), wholeWith (" dB")));
    list.push_back (make ("RATIO", "c1", 1, 12, 3, 4, c1 (1), [] (double x) { return ratioText (x) + ":1"; }));
    list.push_back (make ("ATTACK", "c1", 0.5, 60, 10, 10, c1 (2), [] (double x) {
        return (x < 10.0 ? oneDecimal (x) : juce::String (juce::roundToInt (x))) + " ms";
    }));
    list.push_back (make ("RELEASE", "c1", 20, 600, 120, 120, c1 (3), wholeWith (" ms")));
    list.push_back (make ("DRIVE", "drive", 1, 6, 1.8, 2.2, field (&VoxParams::drive), oneDecimal));
    list.push_back (make ("GRIT", "gritmix", 0, 1, 0.3, 0, field (&VoxParams::gritmix), percent));
    list.push_back (make ("AIR", "exc", 0, 1.5, 0.5, 0, field (&VoxParams::exc), percent));

    // The delay knobs edit the tape echo or the ping-pong delay, whichever the DELAY box shows.
    auto delayTime = std::make_pair (
        std::function<double (const VoxParams&)> ([this] (const VoxParams& p) {
            // Maps 40 to 800 ms onto 0..1, the reverse of the setter: the fallback of 190 ms gives
            // 150 / 760, about 0.2.
            if (tapeDelay)
                return ((p.tape[0] > 0.0f ? (double) p.tape[0] : 190.0) - 40.0) / 760.0;
            return pingPongValue (p.pp[0]);
        }),
        std::function<void (VoxParams&, double)> ([this] (VoxParams& p, double x) {
            if (tapeDelay)
                p.tape[0] = (float) (40.0 + 760.0 * x);
            else
                p.pp[0] = (float) noteLengths[noteIndexOf (x)].beats;
        }));
    // "delay" is not a key that formatSpecValue knows; it covers "tape" and "pp", whichever
    // tapeDelay selects. The same goes for "reverb" with "room" and "plate". The default of 0.33
    // means "1/8" for the ping-pong and about 291 ms for the tape.
    list.push_back (make ("TIME", "delay", 0, 1, 0.33, 0, delayTime, [this] (double x) {
        return tapeDelay ? juce::String (juce::roundToInt (40.0 + 760.0 * x)) + " ms" : juce::String (noteLengths[noteIndexOf (x)].name);
    }));

    // Takes one index for each delay, because feedback and mix may sit at different places in the
    // two lists.
    auto delayField = [this] (int ppIndex, int tapeIndex) {
        return std::make_pair (
            std::function<double (const VoxParams&)> ([this, ppIndex, tapeIndex] (const VoxParams& p) {
                return (double) (tapeDelay ? p.tape[(size_t) tapeIndex] : p.pp[(size_t) ppIndex]);
            }),
            std::function<void (VoxParams&, double)> ([this, ppIndex, tapeIndex] (VoxParams& p, double x) {
                (tapeDelay ? p.tape[(size_t) tapeIndex] : p.pp[(size_t) ppIndex]) = (float) x;
            }));
    };
    list.push_back (make ("FDBK", "delay", 0, 0.95, 0.35, 0, delayField (1, 1), percent));
    auto duck = make ("DUCK", "delay", 0, 1, 0.5, 0, std::make_pair (
        std::function<double (const VoxParams&)> ([] (const VoxParams& p) { return (double) p.pp[3]; }),
        std::function<void (VoxParams&, double)> ([] (VoxParams& p, double x) { p.pp[3] = (float) x; })), percent);
    // Ducking exists only in the ping-pong list, so the knob is disabled while it still reads and
    // writes pp[3].
    duck.isEnabled = [this] { return ! tapeDelay; };
    list.push_back (duck);
    list.push_back (make ("MIX", "delay", 0, 1, 0.3, 0, delayField (2, 2), percent));

    // The reverb knobs edit the room or the plate, whichever the REVERB box shows.
    auto size = std::make_pair (
        std::function<double (const VoxParams&)> ([this] (const VoxParams& p) {
            // The room runs from 0.1 to 1.5 s and the plate from 0.3 to 6 s, each spread over
            // 0..1. The plate's fallback of 2 s gives 1.7 / 5.7, about 0.3, which is also the
            // knob's default.
            if (roomReverb)
                return ((p.room[0] > 0.0f ? (double) p.room[0] : 0.4) - 0.1) / 1.4;
            return ((p.plate[0] > 0.0f ? (double) p.plate[0] : 2.0) - 0.3) / 5.7;
        }),
        std::function<void (VoxParams&, double)> ([this] (VoxParams& p, double x) {
            if (roomReverb)
                p.room[0] = (float) (0.1 + 1.4 * x);
            else
                p.plate[0] = (float) (0.3 + 5.7 * x);
        }));
    list.push_back (make ("SIZE", "reverb", 0, 1, 0.3, 0, size, [this] (double x) {
        return oneDecimal (roomReverb ? 0.1 + 1.4 * x : 0.3 + 5.7 * x) + " s";
    }));

    // Edits the fourth plate value, so it is disabled for the room. The word in the text changes
    // at 3600 and 6500: 5000 reads "warm 5.0k".
    auto tone = make ("TONE", "reverb", 1500, 12000, 5000, 4500, std::make_pair (
        std::function<double (const VoxParams&)> ([] (const VoxParams& p) { return (double) p.plate[3]; }),
        std::function<void (VoxParams&, double)> ([] (VoxParams& p, double x) { p.plate[3] = (float) x; })),
        [] (double x) { return juce::String (x < 3600.0 ? "dark " : x < 6500.0 ? "warm " : "bright ") + hzText (x); });
    tone.isEnabled = [this] { return ! roomReverb; };
    list.push_back (tone);
    auto shimmer = make ("SHIMMER", "shimmer", 0, 1, 0, 0, field (&VoxParams::shimmer), percent);
    shimmer.isEnabled = [this] { return ! roomReverb; };
    list.push_back (shimmer);
    list.push_back (make ("MIX", "reverb", 0, 1, 0.3, 0, std::make_pair (
        std::function<double (const VoxParams&)> ([this] (const VoxParams& p) { return (double) (roomReverb ? p.room[1] : p.plate[1]); }),
        std::function<void (VoxParams&, double)> ([this] (VoxParams& p, double x) { (roomReverb ? p.room[1] : p.plate[1]) = (float) x; })),
        percent));
    return list;
}

//==================================================================================================
std::vector<VocalView::KnobBinding> VocalView::popoutBindings (int kind)
{
    // Stays empty for a kind other than 0, 1 or 2.
    std::vector<KnobBinding> list;
    auto add = [&list] (juce::String label, const char* key, double lo, double hi, double def, double mid,
                        std::function<double (const VoxParams&)> get, std::function<void (VoxParams&, double)> set,
                        std::function<juce::String (double)> text) {
        list.push_back (makeBinding (std::move (label), key, lo, hi, def, mid, std::move (get), std::move (set), std::move (text)));
    };

    if (kind == 0)
    {
        add ("LOW CUT", "hpf", 20, 400, 100, 110, [] (const VoxParams& p) { return (double) p.hpf; },
             [] (VoxParams& p, double x) { p.hpf = (float) x; }, [] (double x) { return hzText (x) + " Hz"; });
        // The list stops at ten knobs including LOW CUT, so at most nine bands appear.
        for (int i = 0; i < params.eq.size() && list.size() < 10; ++i)
        {
            // The label and default are taken from params now, while the getter and setter look
            // the band up by index later. If bands change place or frequency, the labels are right
            // again only after the list is rebuilt.
            const auto& band = params.eq[i];
            if (band.type == 0)
                continue;
            // Reads 0 and writes nothing once the spec no longer has this band.
            add ((band.type == 2 ? "SHELF " : "") + hzText (band.hz), "eq", -12, 12, band.db, 0,
                 [i] (const VoxParams& p) { return i < p.eq.size() ? (double) p.eq[i].db : 0.0; },
                 [i] (VoxParams& p, double x) { if (i < p.eq.size()) p.eq[i].db = (float) x; },
                 [] (double x) { return (x > 0.05 ? "+" : "") + oneDecimal (x) + " dB"; });
        }
    }
    else if (kind == 1)
    {
        // Five fields with the same 0..1 range, a default of 0 and a percent read-out, so a table
        // replaces five separate calls.
        struct Width { const char* label; const char* key; float VoxParams::* field; };
        static constexpr Width widths[] = { { "DOUBLE", "double", &VoxParams::doubler }, { "CHORUS", "chorus", &VoxParams::chorus },
                                            { "MICRO", "micro", &VoxParams::micro },     { "FLANGE", "flange", &VoxParams::flange },
                                            { "THICK", "thick", &VoxParams::thick } };
        for (const auto& w : widths)
        {
            const auto f = w.field;
            add (w.label, w.key, 0, 1, 0, 0, [f] (const VoxParams& p) { return (double) (p.*f); },
                 [f] (VoxParams& p, double x) { p.*f = (float) x; }, [] (double x) { return percentText (x); });
        }
    }
    else if (kind == 2)
    {
        // A write to a layer the list does not have yet adds the layers up to it, each at its
        // starting pitch and silent.
        auto extend = [] (VoxParams& p, int entry) {
            // The size before the push is the index of the new layer, so each gets its own
            // starting pitch. Writing to layer 2 of an empty list first adds 12 at level 0, then
            // -12 at level 0.
            while (p.layers.size() <= entry && ! p.layers.full())
                p.layers.push_back ({ layerDefaultPitch (p.layers.size()), 0.0f });
        };
        for (int entry = 0; entry < 2; ++entry)
        {
            const auto number = juce::String (entry + 1);
            // The getter returns the pitch that extend would give a missing layer, so touching
            // another knob does not make this one jump. Values are rounded to whole semitones.
            add ("LAYER " + number + " PITCH", "layers", -24, 24, layerDefaultPitch (entry), 0,
                 [entry] (const VoxParams& p) { return entry < p.layers.size() ? (double) p.layers[entry].semitones : (double) layerDefaultPitch (entry); },
                 [entry, extend] (VoxParams& p, double x) { extend (p, entry); p.layers[entry].semitones = (float) std::round (x); },
                 [] (double x) { const int st = juce::roundToInt (x); return (st > 0 ? "+" : "") + juce::String (st) + " st"; });
            // A missing layer reads as 0. Raising the second layer to 0.3 on an empty list is
            // written as "12:0,-12:0.3".
            add ("LAYER " + number + " LEVEL", "layers", 0, 1, 0, 0,
                 [entry] (const VoxParams& p) { return entry < p.layers.size() ? (double) p.layers[entry].gain : 0.0; },
                 [entry, extend] (VoxParams& p, double x) { extend (p, entry); p.layers[entry].gain = (float) x; },
                 [] (double x) { return percentText (x); });
        }
    }
    return list;
}
