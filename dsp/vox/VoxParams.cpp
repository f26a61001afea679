#include "dsp/vox/VoxParams.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace torvelin::vox
{

namespace
{
    using Text = std::string_view;

    bool isCSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    bool isTrimmed (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    Text trim (Text t) noexcept
    {
        while (! t.empty() && isTrimmed (t.front()))
            t.remove_prefix (1);
        while (! t.empty() && isTrimmed (t.back()))
            t.remove_suffix (1);
        return t;
    }

    // The longest prefix that the C library's strtod accepts in the classic locale, or 0 when there
    // is none; the rest is ignored. Done with from_chars so that a host's locale (a decimal comma)
    // cannot change how a preset reads.
    double leadingNumber (Text t) noexcept
    {
        size_t i = 0;
        while (i < t.size() && isCSpace (t[i]))
            ++i;

        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            negative = t[i++] == '-';

        // from_chars would take a second sign; strtod does not.
        if (i >= t.size() || t[i] == '+' || t[i] == '-')
            return 0.0;

        const char* first = t.data() + i;
        const char* last = t.data() + t.size();
        double value = 0.0;

        const bool hex = last - first >= 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X');
        if (hex)
        {
            const char* digits = first + 2;
            // Without hex digits after it, "0x" reads as the 0 in front.
            if (digits == last || *digits == '+' || *digits == '-'
                || std::from_chars (digits, last, value, std::chars_format::hex).ec != std::errc())
                value = 0.0;
        }
        else if (std::from_chars (first, last, value, std::chars_format::general).ec != std::errc())
        {
            value = 0.0; // no number, or out of range (the overflow case is caught below anyway)
        }

        return negative ? -value : value;
    }

    // A number of the spec as a 32-bit float. A value that is not finite as a float ("nan", "inf",
    // 1e39) reads as 0: such a value would reach the chain's filters and gains, where no clamp
    // stops a NaN, and turn its output into noise or silence for good.
    float number (Text t) noexcept
    {
        const double d = leadingNumber (t);
        if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
            return 0.0f;
        return (float) d;
    }

    // Truncated toward zero; saturated at the int range, where a plain conversion is undefined.
    int integer (float f) noexcept
    {
        if (f >= 2147483648.0f)
            return std::numeric_limits<int>::max();
        if (f <= -2147483648.0f)
            return std::numeric_limits<int>::min();
        return (int) f;
    }

    bool boolean (float f) noexcept { return f > 0.5f; }

    // Calls fn (piece) for every piece of t between separators, empty pieces included.
    template <typename Fn>
    void forEachPiece (Text t, char separator, Fn&& fn)
    {
        for (;;)
        {
            const auto at = t.find (separator);
            fn (t.substr (0, at));
            if (at == Text::npos)
                return;
            t.remove_prefix (at + 1);
        }
    }

    // One group of a list value, "a:b:c". Fields past the last one any key reads are not kept.
    struct Group
    {
        static constexpr int maxFields = 5;
        float fields[maxFields] {};
        int count = 0;
    };

    Group readGroup (Text g) noexcept
    {
        Group group;
        forEachPiece (g, ':', [&] (Text field)
        {
            if (group.count < Group::maxFields)
                group.fields[group.count] = number (field);
            ++group.count; // counted even when not kept: "at least n fields" looks at all of them
        });
        return group;
    }

    // Calls fn (group) for every non-empty group of a list value, in order; fn returns false to stop.
    template <typename Fn>
    void forEachGroup (Text value, Fn&& fn)
    {
        bool more = true;
        forEachPiece (value, ',', [&] (Text g)
        {
            if (more && ! g.empty())
                more = fn (readGroup (g));
        });
    }

    // A fixed-size field takes the first group of the value, and only when that group has a field
    // for every element; otherwise the field keeps what it had.
    template <size_t N>
    void readFixed (Text value, std::array<float, N>& target)
    {
        static_assert ((int) N <= Group::maxFields);
        forEachGroup (value, [&] (const Group& g)
        {
            if (g.count >= (int) N)
                for (size_t i = 0; i < N; ++i)
                    target[i] = g.fields[i];
            return false;
        });
    }

    void apply (VoxParams& p, Text key, Text value)
    {
        struct FloatKey { const char* name; float VoxParams::* field; };
        static constexpr FloatKey floatKeys[] = {
            { "speed", &VoxParams::speed },   { "trans", &VoxParams::trans },     { "vib", &VoxParams::vib },
            { "human", &VoxParams::human },   { "amount", &VoxParams::amount },   { "flex", &VoxParams::flex },
            { "hpf", &VoxParams::hpf },       { "c2", &VoxParams::c2 },           { "drive", &VoxParams::drive },
            { "gritmix", &VoxParams::gritmix }, { "exc", &VoxParams::exc },       { "level", &VoxParams::level },
            { "hp2", &VoxParams::hp2 },       { "lp2", &VoxParams::lp2 },         { "grit", &VoxParams::grit },
            { "dry", &VoxParams::dry },       { "out", &VoxParams::out },         { "double", &VoxParams::doubler },
            { "flange", &VoxParams::flange }, { "micro", &VoxParams::micro },     { "chorus", &VoxParams::chorus },
            { "thick", &VoxParams::thick },   { "shimmer", &VoxParams::shimmer },
        };

        for (const auto& k : floatKeys)
            if (key == k.name)
            {
                p.*(k.field) = number (value);
                return;
            }

        if (key == "tune")  { p.tune = boolean (number (value)); return; }
        if (key == "auto")  { p.autoKey = boolean (number (value)); return; }
        if (key == "key")   { p.key = integer (number (value)); return; }
        if (key == "scale") { p.scale = integer (number (value)); return; }

        if (key == "wob")
        {
            // The onset delay is optional: two fields give the default delay.
            forEachGroup (value, [&] (const Group& g)
            {
                if (g.count >= 2)
                    p.wob = { g.fields[0], g.fields[1], g.count >= 3 ? g.fields[2] : 0.12f };
                return false;
            });
            return;
        }

        if (key == "pp")
        {
            // The ducking is optional: three fields give no ducking.
            forEachGroup (value, [&] (const Group& g)
            {
                if (g.count >= 3)
                    p.pp = { g.fields[0], g.fields[1], g.fields[2], g.count >= 4 ? g.fields[3] : 0.0f };
                return false;
            });
            return;
        }

        if (key == "c1")    { readFixed (value, p.c1); return; }
        if (key == "e16")   { readFixed (value, p.e16); return; }
        if (key == "tape")  { readFixed (value, p.tape); return; }
        if (key == "room")  { readFixed (value, p.room); return; }
        if (key == "plate") { readFixed (value, p.plate); return; }

        if (key == "eq")
        {
            forEachGroup (value, [&] (const Group& g)
            {
                if (g.count >= 3)
                    p.eq.push_back ({ integer (g.fields[0]), g.fields[1], g.fields[2] });
                return ! p.eq.full();
            });
            return;
        }

        if (key == "layers")
        {
            forEachGroup (value, [&] (const Group& g)
            {
                if (g.count >= 2)
                    p.layers.push_back ({ g.fields[0], g.fields[1] });
                return ! p.layers.full();
            });
            return;
        }

        if (key == "slaps")
        {
            forEachGroup (value, [&] (const Group& g)
            {
                if (g.count >= 2)
                    p.slaps.push_back ({ g.fields[0], g.fields[1], g.count >= 3 && boolean (g.fields[2]) });
                return ! p.slaps.full();
            });
            return;
        }

        // Any other key, an empty one or one in another case: skipped without a word.
    }
}

VoxParams parseSpec (std::string_view utf8)
{
    VoxParams p;

    if (utf8.empty())
        return p;

    forEachPiece (utf8, ';', [&] (Text item)
    {
        if (item.empty())
            return;

        const auto eq = item.find ('=');
        if (eq == Text::npos)
            return;

        apply (p, trim (item.substr (0, eq)), trim (item.substr (eq + 1)));
    });

    return p;
}

VoxParams parseSpec (const char* utf8)
{
    return parseSpec (utf8 != nullptr ? std::string_view (utf8) : std::string_view());
}

VoxParams parseSpec (const std::string& utf8)
{
    return parseSpec (std::string_view (utf8));
}

VoxParams parseSpec (const juce::String& spec)
{
    return parseSpec (std::string_view (spec.toRawUTF8(), spec.getNumBytesAsUTF8()));
}

juce::String defaultVocalChainSpec()
{
    return "tune=1;speed=10;trans=30;vib=0.5;human=0.5;amount=1;flex=0.3;key=-1;hpf=100;c1=-20:3:10:120:3;c2=3;"
           "drive=1.8;gritmix=0.3;exc=0.5;eq=1:109.5:3,1:212.1:-7,1:424.3:1.51,1:848.5:1.66,1:1732:3.84,1:3536:3.91,"
           "1:6325:-5.5,1:9798:12,1:1.47e+04:12;slaps=25:0.3:0,60:0.12:1;room=0.3:0.1";
}

} // namespace torvelin::vox
