#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// Numbers in text that comes from outside: saved states, preset and settings files, the usage
// queue, answers of the online services. JUCE's own readers wrap on a long run of digits (and its
// JSON and double readers overflow a signed counter, which is undefined behaviour), so every such
// text is read here instead.
namespace torvelin
{

// A decimal integer as JUCE reads one (leading blanks, an optional sign, the digits up to the first
// other character), or `fallback` when no digit follows or the value does not fit the type.
int readInt (const juce::String& text, int fallback) noexcept;
int64_t readInt64 (const juce::String& text, int64_t fallback) noexcept;

// A decimal number as JUCE reads one, or `fallback` when it is no number, is not finite ("nan",
// "inf", "1e999") or has an exponent too long for JUCE to read.
double readNumber (const juce::String& text, double fallback) noexcept;
float readFloat (const juce::String& text, float fallback) noexcept; // also fallback beyond the float range

// Whether JUCE's double reader can take the text safely: false when the exponent has more than
// nine digits after its leading zeros.
bool hasReadableExponent (const juce::String& number) noexcept;

// JSON as juce::JSON::parse reads it, except that a number JUCE would overflow on (an integer of
// more than 18 digits, an exponent of more than nine) reads as null, like any other non-number.
juce::var parseJson (const juce::String& text);

} // namespace torvelin
