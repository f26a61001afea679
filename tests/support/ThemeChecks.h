#pragma once

#include "editor/theme/ThemePalette.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace torvelin::test
{

// A theme made current for one test, ARCADE again afterwards.
struct ThemeScope
{
    explicit ThemeScope (int theme) { setTheme (theme); }
    ~ThemeScope() { setTheme (themeArcade); }
};

// An opaque pixel within a tolerance per colour channel of the expected ARGB value.
inline void expectNear (juce::Colour actual, juce::uint32 expected, int tolerance, const char* what)
{
    const juce::Colour e (expected);
    EXPECT_EQ (actual.getAlpha(), e.getAlpha()) << what;
    EXPECT_NEAR (actual.getRed(), e.getRed(), tolerance) << what << " " << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), e.getGreen(), tolerance) << what << " " << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), e.getBlue(), tolerance) << what << " " << actual.toDisplayString (true);
}

} // namespace torvelin::test
