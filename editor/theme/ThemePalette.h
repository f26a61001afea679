#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

// The 17 colour themes and the one current theme of the process. Every painter reads the current
// colours from `currentPalette` by slot name; nobody passes theme colours around as arguments.
// The theme is process-wide (all editors of one process share it) and never saved.
namespace torvelin
{

constexpr int numThemes = 17;

// Theme indices that painters branch on.
enum ThemeIndex : int
{
    themeArcade = 0,
    themeUltraviolet = 1,
    themeAcid = 2,
    themeMono = 3,
    themeVector = 4,
    themeRetro = 5,
    themeSketch = 6,
    themeGoldenBeach = 7,
    themeThrowed = 8,
    themeSlate = 9,
    themeSession = 10,
    themeBloodMoon = 11,
    themeNeonRain = 12,
    themeCrates = 13,
    themeKyoto = 14,
    themeBlossom = 15,
    themeChristmas = 16
};

// One row of the theme table: the display name and 26 ARGB colours.
struct ThemePalette
{
    const char* name;
    uint32_t accent, accent2, accent3, accent4, backdropTint;
    uint32_t sticker[6]; // by cube colour id
    uint32_t effect[10];
    uint32_t chip[5];
};

// Backgrounds, outlines and text of one theme.
struct ThemeSurfaces
{
    uint32_t background, panel, outline, text, dimText, inset, insetOutline, mutedText, textOnAccent;
};

extern const std::array<ThemePalette, numThemes> themeTable;
extern const std::array<ThemeSurfaces, numThemes> surfaceTable;

// The current theme's 35 colours.
struct CurrentPalette
{
    juce::Colour accent, accent2, accent3, accent4, backdropTint;
    std::array<juce::Colour, 6> sticker;
    std::array<juce::Colour, 10> effect;
    std::array<juce::Colour, 5> chip;
    juce::Colour background, panel, outline, text, dimText, inset, insetOutline, mutedText, textOnAccent;
};

// Message thread only; written by setTheme alone. Before the first setTheme they hold ARCADE.
extern CurrentPalette currentPalette;
extern int currentThemeIndex;
// Counts every setTheme (0: none yet in this process). Editors and picture caches compare it for
// inequality to notice a change, so it also moves when the same theme is chosen again.
extern uint32_t themeGeneration;

// Makes a theme current; the index is clamped to 0-16. Repaints nothing: the caller re-applies the
// theme to its own editor, other editors notice the generation in their tick.
void setTheme (int index);

} // namespace torvelin
