#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// XML that comes from outside: saved states, settings, preset and user files. JUCE's parser has no
// guard of its own against hostile shapes: it recurses once per level of nesting (a file of 30,000
// nested tags, 90 kB, overflows the stack of a main thread; a plug-in thread's is smaller), it
// loops forever on a processing instruction followed by text inside an element, and it reads past
// the end on an entity cut off at the end of the text. So the text is first checked for the shape
// JUCE's own writer gives (a prolog of declarations and comments, elements with quoted attributes,
// text with the standard entities, comments), with at most `maxXmlDepth` levels and no attribute
// named twice in one element; anything else reads as no document, like any other damaged file.
namespace torvelin
{

inline constexpr int maxXmlDepth = 64;

// Whether the text has that shape (up to the end of its first element; what follows is ignored,
// as JUCE ignores it). A text cut off inside an element passes: JUCE reads such a text safely.
bool hasReadableXmlShape (const char* utf8) noexcept;

// juce::parseXML of a text of that shape, else nullptr (also for an attribute named twice).
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

} // namespace torvelin
