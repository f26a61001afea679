#pragma once

// The five roles that every vocal-chain family derives from its Lead chain. The edits work on the
// spec text item by item, so every value the role does not touch keeps the exact text of the Lead.
// Arithmetic is done in exact decimals: a scaled value is the nearest value with at most three
// decimals (halves away from zero), written without trailing zeros (0.15 x 0.45 gives "0.068").

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace torvelin::factory::roles
{

enum class VocalRole { lead, verse, hookDouble, adlib, backingStack, dryComp };

inline const char* roleName (VocalRole role)
{
    switch (role)
    {
        case VocalRole::lead:         return "Lead";
        case VocalRole::verse:        return "Verse";
        case VocalRole::hookDouble:   return "Hook Double";
        case VocalRole::adlib:        return "Adlib";
        case VocalRole::backingStack: return "Backing Stack";
        case VocalRole::dryComp:      return "Dry Comp";
    }
    return "";
}

// A decimal number as an integer count of 10^-scale.
struct Decimal
{
    int64_t units = 0;
    int scale = 0;
};

inline Decimal parseDecimal (const std::string& text)
{
    Decimal d;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';

    bool afterPoint = false;
    for (; i < text.size(); ++i)
    {
        const char ch = text[i];
        if (ch == '.' && ! afterPoint) { afterPoint = true; continue; }
        if (ch < '0' || ch > '9') break;
        d.units = d.units * 10 + (ch - '0');
        if (afterPoint) ++d.scale;
    }
    if (negative) d.units = -d.units;
    return d;
}

inline int64_t pow10i (int n)
{
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Rounds to three decimals, halves away from zero, and writes the shortest text.
inline std::string formatDecimal (Decimal d)
{
    int64_t thousandths;
    if (d.scale <= 3)
    {
        thousandths = d.units * pow10i (3 - d.scale);
    }
    else
    {
        const int64_t div = pow10i (d.scale - 3);
        const int64_t mag = std::llabs (d.units);
        int64_t q = mag / div;
        if ((mag % div) * 2 >= div) ++q;
        thousandths = d.units < 0 ? -q : q;
    }

    std::string sign = thousandths < 0 ? "-" : "";
    const int64_t mag = std::llabs (thousandths);
    std::string text = sign + std::to_string (mag / 1000);
    int64_t frac = mag % 1000;
    if (frac != 0)
    {
        std::string digits = std::to_string (frac);
        digits = std::string (3 - digits.size(), '0') + digits;
        while (! digits.empty() && digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text;
}

inline std::string scaleText (const std::string& value, const char* factor)
{
    const Decimal a = parseDecimal (value), b = parseDecimal (factor);
    return formatDecimal ({ a.units * b.units, a.scale + b.scale });
}

inline std::string addText (const std::string& value, const char* delta)
{
    Decimal a = parseDecimal (value), b = parseDecimal (delta);
    const int scale = a.scale > b.scale ? a.scale : b.scale;
    return formatDecimal ({ a.units * pow10i (scale - a.scale) + b.units * pow10i (scale - b.scale), scale });
}

// A spec as its items in text order.
struct SpecItems
{
    std::vector<std::pair<std::string, std::string>> items;

    static SpecItems parse (const std::string& spec)
    {
        SpecItems s;
        size_t start = 0;
        while (start <= spec.size())
        {
            size_t end = spec.find (';', start);
            if (end == std::string::npos) end = spec.size();
            const std::string item = spec.substr (start, end - start);
            const size_t eq = item.find ('=');
            if (eq != std::string::npos)
                s.items.emplace_back (item.substr (0, eq), item.substr (eq + 1));
            start = end + 1;
        }
        return s;
    }

    std::string text() const
    {
        std::string out;
        for (const auto& [key, value] : items)
            out += (out.empty() ? "" : ";") + key + "=" + value;
        return out;
    }

    std::string* find (const std::string& key)
    {
        for (auto& item : items)
            if (item.first == key)
                return &item.second;
        return nullptr;
    }

    bool has (const std::string& key) { return find (key) != nullptr; }

    // In place when the key is there, appended at the end otherwise.
    void set (const std::string& key, const std::string& value)
    {
        if (auto* v = find (key)) *v = value;
        else items.emplace_back (key, value);
    }

    void add (const std::string& key, const char* delta)
    {
        if (auto* v = find (key)) *v = addText (*v, delta);
    }

    void remove (const std::string& key)
    {
        for (auto it = items.begin(); it != items.end();)
            it = it->first == key ? items.erase (it) : it + 1;
    }

    // Scales field `fieldIndex` (0-based) of the ':'-separated value of a key, where present.
    void scaleField (const std::string& key, size_t fieldIndex, const char* factor)
    {
        auto* v = find (key);
        if (v == nullptr) return;

        std::vector<std::string> fields;
        size_t start = 0;
        while (true)
        {
            const size_t end = v->find (':', start);
            fields.push_back (v->substr (start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (fieldIndex >= fields.size()) return;

        fields[fieldIndex] = scaleText (fields[fieldIndex], factor);
        std::string joined;
        for (size_t i = 0; i < fields.size(); ++i)
            joined += (i ? ":" : "") + fields[i];
        *v = joined;
    }

    // The wet amounts: the level of the ping-pong echo, the plate, the tape echo and the room.
    void scaleWet (const char* factor)
    {
        scaleField ("pp", 2, factor);
        scaleField ("plate", 1, factor);
        scaleField ("tape", 2, factor);
        scaleField ("room", 1, factor);
    }
};

inline std::string deriveRole (const std::string& leadSpec, VocalRole role)
{
    if (role == VocalRole::lead)
        return leadSpec;

    SpecItems s = SpecItems::parse (leadSpec);

    switch (role)
    {
        case VocalRole::lead:
            break;

        case VocalRole::verse:
        {
            const bool hadSlaps = s.has ("slaps");
            s.add ("c2", "1");
            s.scaleWet ("0.45");
            if (! hadSlaps)
                s.set ("slaps", "55:0.08:0");
            break;
        }

        case VocalRole::hookDouble:
            s.add ("level", "-0.5");
            s.scaleWet ("1.2");
            s.set ("double", "0.42");
            s.set ("micro", "0.22");
            break;

        case VocalRole::adlib:
            s.set ("hpf", "220");
            s.add ("level", "-1");
            s.set ("hp2", "350");
            s.set ("lp2", "7500");
            s.set ("dry", "0.6");
            s.set ("double", "0.35");
            s.set ("pp", "0.5:0.45:0.32:0.55");
            break;

        case VocalRole::backingStack:
            s.set ("hpf", "200");
            s.add ("level", "-1.5");
            s.scaleWet ("1.3");
            s.set ("hp2", "280");
            s.set ("dry", "0.6");
            s.set ("layers", "7:0.28,12:0.24");
            s.set ("chorus", "0.25");
            s.set ("double", "0.4");
            break;

        case VocalRole::dryComp:
            for (const char* key : { "pp", "plate", "tape", "room", "chorus", "slaps", "e16", "flange" })
                s.remove (key);
            break;
    }

    return s.text();
}

} // namespace torvelin::factory::roles
