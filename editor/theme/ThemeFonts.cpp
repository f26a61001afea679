#include "editor/theme/ThemeFonts.h"

#include "editor/theme/ThemePalette.h"
#include "platform/JuceCompat.h"

#include <BinaryData.h>

#include <array>
#include <cstring>

namespace torvelin
{

const char* const themeFontResources[numThemeFontTypes] = {
    "LilitaOneRegular_ttf", "ShrikhandRegular_ttf", "TitanOneRegular_ttf",
    "VT323Regular_ttf",     "PatrickHandRegular_ttf", "GochiHandRegular_ttf"
};
const char* const dotFontResource = "DotGothic16Regular_ttf";
const char* const chakraPetchBoldResource = "ChakraPetchBold_ttf";

namespace
{
    // The code points copied into every embedded typeface: Latin, punctuation (′ U+2032, · U+00B7,
    // • U+2022, … U+2026), arrows, box drawing and geometric shapes (● U+25CF, ▶ U+25B6, ◀ U+25C0),
    // symbols and dingbats. Anything outside is drawn through JUCE's own fallback typeface.
    constexpr std::pair<juce::juce_wchar, juce::juce_wchar> copiedRanges[] = {
        { 0x0020, 0x007e }, { 0x00a0, 0x017f }, { 0x2010, 0x205e }, { 0x20ac, 0x20ac },
        { 0x2190, 0x21ff }, { 0x2500, 0x25ff }, { 0x2600, 0x27bf }
    };

    struct GlyphCopy
    {
        juce::Path path;
        float width = 0.0f;
        bool found = false;
    };

    GlyphCopy glyphOf (juce::Typeface& typeface, juce::juce_wchar c)
    {
        GlyphCopy g;
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        if (glyphs.size() < 1 || offsets.size() < 2)
            return g;
        typeface.getOutlineForGlyph (glyphs.getFirst(), g.path);
        g.width = offsets[1];
        g.found = true;
        return g;
    }

    bool sameGlyph (const GlyphCopy& a, const GlyphCopy& b)
    {
        return a.found && b.found && a.width == b.width && a.path.getBounds() == b.path.getBounds()
               && a.path.toString() == b.path.toString();
    }

    bool isBlankCodePoint (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isWhitespace (c) || c == 0x00a0 || (c >= 0x2000 && c <= 0x200f)
               || (c >= 0x2028 && c <= 0x202f) || c == 0x205f;
    }

    // A code point the font has no glyph for shows its .notdef glyph: the glyph of a code point no
    // font maps (U+FFFF), or an empty outline where ink belongs.
    struct NotdefProbe
    {
        explicit NotdefProbe (juce::Typeface& t) : typeface (t), notdef (glyphOf (t, 0xffff)) {}

        GlyphCopy lookUp (juce::juce_wchar c, bool& missing) const
        {
            auto g = glyphOf (typeface, c);
            missing = ! g.found || sameGlyph (g, notdef) || (g.path.isEmpty() && ! isBlankCodePoint (c));
            return g;
        }

        juce::Typeface& typeface;
        GlyphCopy notdef;
    };

    juce::Typeface::Ptr defaultSansTypeface()
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain).getTypefacePtr();
    }

    juce::Typeface::Ptr embeddedTypeface (const char* resourceName)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (resourceName, size);
        if (data == nullptr || size <= 0)
            return {};
        return makeTypefaceWithFallback (data, (size_t) size);
    }
}

juce::Typeface::Ptr makeTypefaceWithFallback (const void* fontData, size_t numBytes)
{
    // JUCE 7's FreeType loader crashes on data that is not a font, so only sfnt data goes in.
    if (fontData == nullptr || numBytes < 12)
        return {};
    const auto* tag = static_cast<const char*> (fontData);
    const bool isSfnt = std::memcmp (tag, "\0\1\0\0", 4) == 0 || std::memcmp (tag, "true", 4) == 0
                        || std::memcmp (tag, "OTTO", 4) == 0;
    if (! isSfnt)
        return {};

    auto primary = juce::Typeface::createSystemTypefaceFor (fontData, numBytes);
    if (primary == nullptr)
        return {};

    auto fallback = defaultSansTypeface();
    if (fallback == nullptr || fallback.get() == primary.get())
        return primary;

    const NotdefProbe fromPrimary (*primary), fromFallback (*fallback);

    // Glyph outlines are in units of the font height; a fallback glyph is scaled so that it stands
    // at the same point size as the primary's own glyphs.
    const auto scale = primary->getHeightToPointsFactor() / juce::jmax (0.01f, fallback->getHeightToPointsFactor());

    auto copy = new juce::CustomTypeface();
    juce::Typeface::Ptr result (copy);
    copy->setCharacteristics (primary->getName(), primary->getStyle(), primary->getAscent(), ' ');

    std::vector<std::pair<juce::juce_wchar, float>> ownAscii;
    for (const auto& [first, last] : copiedRanges)
    {
        for (auto c = first; c <= last; ++c)
        {
            bool missing = false;
            auto g = fromPrimary.lookUp (c, missing);
            if (missing && c != ' ')
            {
                bool fallbackMissing = false;
                auto f = fromFallback.lookUp (c, fallbackMissing);
                if (fallbackMissing)
                    continue;
                f.path.applyTransform (juce::AffineTransform::scale (scale));
                copy->addGlyph (c, f.path, f.width * scale);
                continue;
            }
            copy->addGlyph (c, g.path, g.width);
            if (c < 0x7f)
                ownAscii.push_back ({ c, g.width });
        }
    }

    // Pair kerning of the font's own printable ASCII glyphs, as far as JUCE 7 reads it.
    for (const auto& [a, widthA] : ownAscii)
    {
        for (const auto& [b, widthB] : ownAscii)
        {
            const auto pair = juce::String::charToString (a) + juce::String::charToString (b);
            const auto extra = primary->getStringWidth (pair) - widthA - widthB;
            if (std::abs (extra) > 1.0e-6f)
                copy->addKerningPair (a, b, extra);
        }
    }

    return result;
}

juce::Font getThemeFont (int type, float height, float kerning)
{
    // Message thread only: entries are made without a lock, and a failed one is tried again.
    static std::array<juce::Typeface::Ptr, numThemeFontTypes> store;

    juce::Font font;
    if (type >= 0 && type < numThemeFontTypes)
    {
        auto& entry = store[(size_t) type];
        if (entry == nullptr)
            entry = embeddedTypeface (themeFontResources[type]);
        if (entry != nullptr)
            font = compat::fontWithTypeface (entry);
    }
    return font.withHeight (height).withExtraKerningFactor (kerning);
}

juce::Typeface::Ptr getDotTypeface()
{
    static const juce::Typeface::Ptr dot = embeddedTypeface (dotFontResource);
    return dot;
}

juce::Font getDotFont (float pointHeight, float tracking)
{
    const auto typeface = getDotTypeface();
    auto font = typeface != nullptr ? compat::fontWithTypeface (typeface) : juce::Font (14.0f, juce::Font::plain);
    return font.withPointHeight (pointHeight).withExtraKerningFactor (tracking / pointHeight);
}

juce::Font themedFont (float height, int styleFlags)
{
    switch (currentThemeIndex)
    {
        case themeVector:  return getDotFont (1.08f * height, 0.0f);
        case themeRetro:   return getThemeFont (fontLilitaOne, 1.12f * height, 0.03f);
        case themeSketch:  return getThemeFont (fontGochiHand, 1.3f * height, 0.02f);
        case themeSlate:
        case themeSession: return compat::font (0.88f * height, styleFlags);
        default:           return compat::font (height, styleFlags);
    }
}

juce::Font defaultBoldItalicFont (float height)
{
    static const juce::String style = [] {
        const auto family = defaultSansTypeface() != nullptr ? defaultSansTypeface()->getName() : juce::String();
        const auto styles = juce::Font::findAllTypefaceStyles (family);
        for (const auto* name : { "Bold Italic", "Bold Oblique" })
            if (styles.contains (name, true))
                return juce::String (name);
        return juce::String();
    }();

    if (style.isEmpty())
        return compat::font (height, juce::Font::bold | juce::Font::italic);
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), style, height);
}

} // namespace torvelin
