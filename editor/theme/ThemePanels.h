#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Panels, frames and buttons in the look of the current theme, and the background pictures of the
// picture themes. Colours come from the current palette by slot name. Message thread only.
namespace torvelin
{

// A glowing frame in `accent`: a faint fill (alpha 18, strong 51) and an outline 0.75 px inside r
// (alpha 76 at width 1.5, strong 217 at width 2). The reduced size never goes negative.
void drawAccentFrame (juce::Graphics&, const juce::Rectangle<float>& r, float cornerSize, bool strong);

// A panel background: raised for button and panel faces, sunken for text boxes, grooves and combo
// boxes. SLATE bevels it; every other theme fills `panel` or `inset` with an `outline` edge.
void drawThemedPanel (juce::Graphics&, const juce::Rectangle<float>& r, bool raised);

// The body of a SLATE or SESSION button. In SLATE an LED button keeps a neutral face and shows its
// state in the LED (r.x + 7, middle - 3, 6, 6); SESSION (and every other theme) draws a flat face.
void drawDawButton (juce::Graphics&, const juce::Rectangle<float>& r, bool on, bool highlighted, bool down,
                    juce::Colour colour, bool led);

// The SLATE play key or the SESSION power button at the left of the area; returns 26, the width
// it takes with its gap.
float drawDawLogoIcon (juce::Graphics&, const juce::Rectangle<float>& area);

// The SLATE or SESSION header strip (drawn at y = 0: the SESSION triangle's y is absolute).
void drawDawHeaderBar (juce::Graphics&, const juce::Rectangle<float>& r);

// The resource names of the pictures of themes 11-16 (BLOOD MOON, NEON RAIN, CRATES, KYOTO,
// BLOSSOM, CHRISTMAS) and of the two pictures the editor's header decodes itself.
extern const std::array<const char*, 6> themePictureResources;
extern const char* const goldenBeachPictureResource;
extern const char* const throwedPictureResource;

// Decodes an embedded picture by resource name; an invalid image when the name is unknown, the
// resource has fewer than 5 bytes or does not decode.
juce::Image decodePictureResource (const char* resourceName);

// Decoded pictures of the six picture themes, each decoded on first use and then kept. A picture
// that does not decode becomes a 4 x 4 field in the `background` of the theme current at that
// moment, and is not tried again.
class ThemePictureCache
{
public:
    explicit ThemePictureCache (const std::array<const char*, 6>& resourceNames);

    // The entry of the current theme (themes below 11 count as 11, above 16 as 16).
    juce::Image& current();

    // How many times a resource was decoded.
    int decodes() const noexcept { return decodeCount; }

private:
    std::array<const char*, 6> names;
    std::array<juce::Image, 6> images;
    int decodeCount = 0;
};

// The picture of the current picture theme, from the cache of the process (lives until exit).
juce::Image& themeBackgroundImage();

} // namespace torvelin
