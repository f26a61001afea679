#include "processor/XmlText.h"

#include <cctype>
#include <cstring>

namespace torvelin
{
namespace
{
    // Bytes will do: every mark looked at is ASCII, and UTF-8 never uses an ASCII byte inside
    // another character.
    struct Scan
    {
        const char* p;

        bool at (const char* word) const noexcept { return std::strncmp (p, word, std::strlen (word)) == 0; }
        static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
        static bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == ':' || c == '.';
        }
        void skipSpaces() noexcept
        {
            while (isSpace (*p))
                ++p;
        }
        bool name() noexcept
        {
            const auto* start = p;
            while (isNameChar (*p))
                ++p;
            return p != start;
        }
        // Moves past `end`; false when the text ends first.
        bool skipPast (const char* end) noexcept
        {
            const auto* found = std::strstr (p, end);
            if (found == nullptr)
                return false;
            p = found + std::strlen (end);
            return true;
        }
        // One of the entities JUCE reads without a document type, whole; any other '&' marks the
        // text as bad (JUCE would look the name up in a document type, or read past the end).
        bool entity() noexcept
        {
            ++p;
            for (const char* word : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                if (at (word))
                {
                    p += std::strlen (word);
                    return true;
                }
            if (*p == '#')
            {
                ++p;
                const bool hex = *p == 'x' || *p == 'X';
                if (hex)
                    ++p;
                int digits = 0;
                while (hex ? std::isxdigit ((unsigned char) *p) != 0 : (*p >= '0' && *p <= '9'))
                    ++p, ++digits;
                if (digits > 0 && digits <= (hex ? 8 : 12) && *p == ';')
                {
                    ++p;
                    return true;
                }
            }
            bad = true;
            return false;
        }
        // A start tag after its '<': the name, quoted attributes, then '>' or "/>"; `closed` is set
        // for "/>". Values hold no '<', so every '<' of the text starts a tag. False at the end of
        // the text, and for anything else, which also marks the text as bad.
        bool startTag (bool& closed) noexcept
        {
            const auto refuse = [this] { bad = bad || *p != 0; return false; };
            if (! name())
                return refuse();
            for (;;)
            {
                const bool spaced = isSpace (*p);
                skipSpaces();
                if (*p == '>' || (*p == '/' && p[1] == '>'))
                {
                    closed = *p == '/';
                    p += closed ? 2 : 1;
                    return true;
                }
                if (! spaced || ! name())
                    return refuse();
                skipSpaces();
                if (*p != '=')
                    return refuse();
                ++p;
                skipSpaces();
                const char quote = *p;
                if (quote != '"' && quote != '\'')
                    return refuse();
                ++p;
                while (*p != quote)
                {
                    if (*p == 0)
                        return false;
                    if (*p == '<')
                        return refuse();
                    if (*p != '&')
                        ++p;
                    else if (! entity())
                        return false;
                }
                ++p;
            }
        }

        bool bad = false;
    };
}

bool hasReadableXmlShape (const char* utf8) noexcept
{
    if (utf8 == nullptr)
        return false;
    Scan s { utf8 };

    // The prolog: declarations and comments, then the first element.
    for (;;)
    {
        s.skipSpaces();
        if (*s.p == 0)
            return true; // no element at all: JUCE finds none
        if (s.at ("<?"))
        {
            if (! s.skipPast ("?>"))
                return true;
        }
        else if (s.at ("<!--"))
        {
            if (! s.skipPast ("-->"))
                return true;
        }
        else if (*s.p == '<' && Scan::isNameChar (s.p[1]))
            break;
        else
            return false; // a document type (its entities JUCE would expand), or stray text
    }

    int depth = 0;
    for (;;)
    {
        // At a '<' here.
        ++s.p;
        if (*s.p == '/')
        {
            ++s.p;
            if (! s.name())
                return *s.p == 0;
            s.skipSpaces();
            if (*s.p != '>')
                return *s.p == 0;
            ++s.p;
            if (--depth == 0)
                return true;
        }
        else if (s.at ("!--"))
        {
            if (! s.skipPast ("-->"))
                return true;
        }
        else
        {
            bool closed = false;
            if (! s.startTag (closed))
                return ! s.bad;
            if (closed && depth == 0)
                return true;
            if (! closed && ++depth > maxXmlDepth)
                return false;
        }

        // Text up to the next tag.
        while (*s.p != '<')
        {
            if (*s.p == 0)
                return true;
            if (*s.p == '&')
            {
                if (! s.entity())
                    return false;
            }
            else
                ++s.p;
        }
    }
}

namespace
{
    // JUCE keeps both of two attributes of one name; a check reads the first and a ValueTree made
    // from the element takes the last, so a value checked as finite could arrive as NaN.
    bool hasRepeatedAttribute (const juce::XmlElement& e)
    {
        const int count = e.getNumAttributes();
        for (int i = 1; i < count; ++i)
            for (int j = 0; j < i; ++j)
                if (e.getAttributeName (i) == e.getAttributeName (j))
                    return true;
        for (const auto* child : e.getChildIterator())
            if (hasRepeatedAttribute (*child))
                return true;
        return false;
    }
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    if (! hasReadableXmlShape (text.toRawUTF8()))
        return nullptr;
    auto xml = juce::parseXML (text);
    if (xml != nullptr && hasRepeatedAttribute (*xml))
        return nullptr;
    return xml;
}

} // namespace torvelin
