#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace torvelin
{

// The one way a name becomes a path below one of the user's folders. JUCE's getChildFile reads a
// name that starts with "~" as a path of its own (the home folder, or a relative path that lands in
// the host's working directory) and walks up for "..", so it is never used for names that come from
// the user, a preset or a pack. The name is joined to the parent's full path as one component.
//
// Refused (an invalid File, so writes fail and look-ups find nothing): an invalid parent; an empty
// name; names made of dots and blanks only ("." and ".." among them); names ending in a dot or a
// blank (Windows drops those, so the two builds would use different folders); names holding a
// separator ("/" or "\") or a control character; and Windows device names (CON, PRN, AUX, NUL,
// COM0-9, LPT0-9, also followed by an extension), refused on every platform so both builds agree.
juce::File childPath (const juce::File& parent, const juce::String& name);

// The files or folders (JUCE's TypesOfFileToFind) inside a folder, sorted by path so that every
// call lists them alike. Links are followed, except those that would lead round in a cycle, which
// would make a recursive search go on for ever.
juce::Array<juce::File> findChildren (const juce::File& folder, int whatToLookFor, bool recursive, const juce::String& wildcard);

// Bytes as text the way JUCE reads a file (UTF-16 after its byte-order mark, valid UTF-8 as such,
// anything else as Windows-1252), also for a buffer that holds nothing but a UTF-8 byte-order mark,
// which JUCE itself would read one byte past.
juce::String decodeText (const void* data, size_t size);

// The whole file's text, decoded as above; empty when it cannot be read.
juce::String loadText (const juce::File& file);

// The whole file as text when it exists and holds at most maxBytes; false otherwise. Reads at most
// maxBytes + 1 bytes, so a huge file (or a device behind a link) never fills the memory.
bool readTextFile (const juce::File& file, size_t maxBytes, juce::String& text);

// The document element of an XML file, or nullptr when the file is missing, larger than maxBytes or
// not well-formed. The text is parsed on its own, so a document type declaration in the file never
// makes the parser read another file.
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, size_t maxBytes);

} // namespace torvelin
