/*
 * Turns names into paths, lists folders and reads files as text or XML. The readers are stacked:
 * readXmlFile calls readTextFile, which caps the size and passes the bytes to decodeText, while
 * loadText reaches decodeText without a cap. Failure comes back as an empty value, false or
 * nullptr, so callers test the result. Nothing is kept between calls.
 */
#include "userfiles/UserFileIO.h"

#include "processor/XmlText.h"

#include <algorithm>
#include <limits>

namespace torvelin
{

namespace
{
    // The stem ends at the first dot, so "con.tar.gz" counts as CON, and blanks before that dot
    // are dropped, so "CON .txt" does too.
    bool isDeviceName (const juce::String& name)
    {
        // Windows keeps these names for devices in every folder, with or without an extension.
        const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
        if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
            return true;
        // COM0-9 and LPT0-9, and the superscript forms 1-3 that Windows also maps to the ports.
        const auto digit = stem[3];
        // "COM1.txt" has the stem "COM1" and is refused; "COM10" has five characters and passes.
        return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT"))
               && ((digit >= '0' && digit <= '9') || digit == 0xb9 || digit == 0xb2 || digit == 0xb3);
    }

    bool isRefusedName (const juce::String& name)
    {
        if (name.isEmpty() || name.containsOnly (". ") || name.endsWithChar ('.') || name.endsWithChar (' '))
            return true;

        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c < 0x20 || c == '/' || c == '\\')
                return true;
        }

        return isDeviceName (name);
    }
}

juce::File childPath (const juce::File& parent, const juce::String& name)
{
    if (parent == juce::File() || isRefusedName (name))
        return {};

    auto path = parent.getFullPathName();
    // A root folder's path already ends in a separator and must not get a second one.
    if (! path.endsWithChar (juce::File::getSeparatorChar()))
        path << juce::File::getSeparatorChar();

    const juce::File child (path + name);
    // Checks the path after File has parsed it: if parsing changed the name or moved it to another
    // folder, the result is invalid.
    if (! child.isAChildOf (parent) || child.getParentDirectory() != parent || child.getFileName() != name)
        return {};

    return child;
}

juce::Array<juce::File> findChildren (const juce::File& folder, int whatToLookFor, bool recursive, const juce::String& wildcard)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return {};

    auto found = folder.findChildFiles (whatToLookFor, recursive, wildcard, juce::File::FollowSymlinks::noCycles);
    // Comparing path strings keeps case significant on every platform, which File's own comparison
    // does not.
    std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName() < b.getFullPathName(); });
    return found;
}

juce::String decodeText (const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (data == nullptr || size == 0 || (size == 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf))
        return {};
    // JUCE takes the size as an int, so larger buffers are cut at its maximum instead of the cast
    // going negative.
    return juce::String::createStringFromData (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
}

juce::String loadText (const juce::File& file)
{
    juce::MemoryBlock data;
    if (file == juce::File() || ! file.loadFileAsData (data))
        return {};
    return decodeText (data.getData(), data.getSize());
}

bool readTextFile (const juce::File& file, size_t maxBytes, juce::String& text)
{
    if (file == juce::File() || ! file.existsAsFile())
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    juce::MemoryBlock data;
    // The extra byte reveals an oversized file: with a limit of 100, a file of 100 bytes passes,
    // while a longer one yields 101 and is refused. The caller's text is then left as it was.
    in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    if (data.getSize() > maxBytes)
        return false;

    text = decodeText (data.getData(), data.getSize());
    return true;
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file, size_t maxBytes)
{
    juce::String text;
    if (! readTextFile (file, maxBytes, text))
        return nullptr;

    return parseXml (text);
}

} // namespace torvelin
