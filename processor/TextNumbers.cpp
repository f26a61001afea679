#include "processor/TextNumbers.h"

#include <cmath>
#include <limits>

namespace torvelin
{

namespace
{
    // The integer at the start of the text, clamped to [low, high] reads as fallback. Digits are
    // counted so that no arithmetic can overflow: 19 significant digits already pass int64's range.
    int64_t readBounded (const juce::String& text, int64_t low, int64_t high, int64_t fallback) noexcept
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        bool negative = false;
        if (*p == '-' || *p == '+')
        {
            negative = *p == '-';
            ++p;
        }

        if (! juce::CharacterFunctions::isDigit (*p))
            return fallback;

        uint64_t magnitude = 0;
        int significant = 0;
        for (; juce::CharacterFunctions::isDigit (*p); ++p)
        {
            const auto digit = (uint64_t) (*p - '0');
            if (significant == 0 && digit == 0)
                continue;
            if (++significant > 19)
                return fallback;
            magnitude = magnitude * 10u + digit; // at most 19 digits: below 2^64
        }

        constexpr auto int64Max = (uint64_t) std::numeric_limits<int64_t>::max();
        if (magnitude > int64Max + (negative ? 1u : 0u))
            return fallback;
        const auto value = negative ? (magnitude == int64Max + 1u ? std::numeric_limits<int64_t>::min() : -(int64_t) magnitude)
                                    : (int64_t) magnitude;
        return value < low || value > high ? fallback : value;
    }
}

int readInt (const juce::String& text, int fallback) noexcept
{
    return (int) readBounded (text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), fallback);
}

int64_t readInt64 (const juce::String& text, int64_t fallback) noexcept
{
    return readBounded (text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), fallback);
}

bool hasReadableExponent (const juce::String& number) noexcept
{
    const auto e = number.indexOfAnyOf ("eE");
    if (e < 0)
        return true;
    int significant = 0;
    auto p = number.getCharPointer() + (e + 1);
    if (*p == '+' || *p == '-')
        ++p;
    for (; juce::CharacterFunctions::isDigit (*p); ++p)
        if ((*p != '0' || significant > 0) && ++significant > 9)
            return false;
    return true;
}

double readNumber (const juce::String& text, double fallback) noexcept
{
    if (! hasReadableExponent (text))
        return fallback;
    const double value = text.getDoubleValue();
    return std::isfinite (value) ? value : fallback;
}

float readFloat (const juce::String& text, float fallback) noexcept
{
    const double value = readNumber (text, fallback);
    constexpr double limit = (double) std::numeric_limits<float>::max();
    return value >= -limit && value <= limit ? (float) value : fallback;
}

juce::var parseJson (const juce::String& text)
{
    // One pass over the text outside its strings: a number token JUCE's reader would overflow on
    // becomes "null". Most texts hold none, and then the text goes to JUCE unchanged.
    juce::String safe;
    bool changed = false;
    auto start = text.getCharPointer();
    auto copiedUpTo = start;
    auto p = start;

    while (! p.isEmpty())
    {
        const auto c = *p;
        if (c == '"')
        {
            ++p;
            while (! p.isEmpty() && *p != '"')
            {
                if (*p == '\\' && ! (p + 1).isEmpty())
                    ++p;
                ++p;
            }
            if (! p.isEmpty())
                ++p;
            continue;
        }

        if (c == '-')
        {
            // JUCE's reader takes whatever follows a sign (after blanks) as the first digit, so
            // "-A99" reads as a number made of the letter's code; such a text is no JSON at all.
            auto next = p + 1;
            while (! next.isEmpty() && juce::CharacterFunctions::isWhitespace (*next))
                ++next;
            if (! juce::CharacterFunctions::isDigit (*next))
                return {};
            ++p;
            continue;
        }

        if (juce::CharacterFunctions::isDigit (c))
        {
            const auto tokenStart = p;
            // JUCE's reader sums the digits before any '.' or exponent into an int64 first.
            int intDigits = 0, exponentDigits = 0;
            bool inExponent = false, inFraction = false, leading = true, exponentLeading = true;
            for (; ! p.isEmpty(); ++p)
            {
                const auto d = *p;
                if (juce::CharacterFunctions::isDigit (d))
                {
                    if (inExponent)
                    {
                        if (d != '0' || ! exponentLeading)
                        {
                            exponentLeading = false;
                            ++exponentDigits;
                        }
                    }
                    else if (! inFraction && (d != '0' || ! leading))
                    {
                        leading = false;
                        ++intDigits;
                    }
                }
                else if (d == 'e' || d == 'E')
                {
                    inExponent = true;
                }
                else if (d == '.')
                {
                    inFraction = true;
                }
                else if ((d == '+' || d == '-') && inExponent)
                {
                }
                else
                {
                    break;
                }
            }

            if (intDigits > 18 || exponentDigits > 9)
            {
                // A minus sign before the digits goes with them: "-null" would spoil the whole text.
                auto replaced = tokenStart;
                if (replaced != copiedUpTo && *(replaced - 1) == '-')
                    --replaced;
                safe += juce::String (copiedUpTo, replaced);
                safe += "null";
                copiedUpTo = p;
                changed = true;
            }
            continue;
        }

        ++p;
    }

    if (! changed)
        return juce::JSON::parse (text);

    safe += juce::String (copiedUpTo, p);
    return juce::JSON::parse (safe);
}

} // namespace torvelin
