#pragma once

#include <juce_graphics/juce_graphics.h>

// The embedded display typefaces and the fonts every painter asks for. Typefaces are made once per
// process from the compiled-in font files and kept; fonts are cheap values made on every call.
//
// JUCE 7 has no glyph fallback: a code point missing from a font is drawn as that font's .notdef
// glyph (blank, or a box). The editor draws ′ · ● ▶ ◀ and friends in every theme, and several of the
// display fonts lack them, so each embedded typeface is a copy of the font whose missing symbols
// come from the default sans-serif typeface.
namespace torvelin
{

// getThemeFont's typeface numbers.
enum ThemeFontType : int
{
    fontLilitaOne = 0,
    fontShrikhand = 1,
    fontTitanOne = 2,
    fontVT323 = 3,
    fontPatrickHand = 4,
    fontGochiHand = 5
};

constexpr int numThemeFontTypes = 6;

// The resource names of the embedded fonts, getThemeFont's types first, then DotGothic16 and Chakra
// Petch Bold.
extern const char* const themeFontResources[numThemeFontTypes];
extern const char* const dotFontResource;
extern const char* const chakraPetchBoldResource;

// One of the six display typefaces (type 0-5) at a height (ascent plus descent) and kerning factor.
// A typeface that could not be made gives the default typeface at that height.
juce::Font getThemeFont (int type, float height, float kerning);

// DotGothic16 at a point height; tracking is in units of the height (kerning factor tracking/height).
juce::Font getDotFont (float pointHeight, float tracking);

// The process's one DotGothic16 typeface (also used by the video maker's render thread). Made under
// thread-safe static initialisation by whichever thread asks first.
juce::Typeface::Ptr getDotTypeface();

// The font for ordinary UI text in the current theme: VECTOR's dot font at 1.08 x, RETRO's Lilita
// One at 1.12 x, SKETCH's Gochi Hand at 1.3 x (these three ignore the style flags), SLATE and
// SESSION the default sans-serif at 0.88 x, every other theme the default sans-serif as asked.
juce::Font themedFont (float height, int styleFlags);

// The default sans-serif face in its bold italic style. JUCE 7 on Linux does not match "italic" to
// DejaVu's "Oblique" styles and would fall back to the upright book face, so the style is taken by
// name ("Bold Italic", else "Bold Oblique"); where neither exists the style flags are used.
juce::Font defaultBoldItalicFont (float height);

// A typeface made from TrueType data whose missing symbol code points are filled from the default
// sans-serif typeface; null when the data is not a font. Exposed for the tests and the video maker.
juce::Typeface::Ptr makeTypefaceWithFallback (const void* fontData, size_t numBytes);

} // namespace torvelin
