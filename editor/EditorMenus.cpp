// The header's THEME and window-size menus, and the theme preview of the guided tour.
#include "editor/TorvelinEditor.h"

#include "editor/theme/ThemePalette.h"
#include "online/UsageTracker.h"

#include <array>
#include <cmath>

using namespace torvelin;

namespace
{
    constexpr int usageItemId = 1000;
    constexpr int previewPeriodMs = 1100;
    constexpr std::array<float, 7> windowScales { 0.65f, 0.75f, 0.85f, 1.0f, 1.15f, 1.3f, 1.5f };
}

juce::PopupMenu TorvelinEditor::themeMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < numThemes; ++i)
        menu.addItem (i + 1, themeTable[(size_t) i].name, true, i == currentThemeIndex);
    menu.addSeparator();
    menu.addItem (usageItemId, "Share anonymous usage stats", true, usage::consent() == 1);
    return menu;
}

void TorvelinEditor::themeMenuChosen (int id)
{
    if (id == usageItemId)
    {
        // Agreed becomes declined; not asked or declined becomes agreed. The answer is given, so a
        // bar still asking for it goes at once.
        usage::setConsent (usage::consent() != 1);
        consentBar.reset();
        return;
    }
    if (id < 1 || id > numThemes)
        return;

    // Choosing the current theme again applies and records it again.
    setTheme (id - 1);
    applyTheme();
    usage::track ("theme", themeTable[(size_t) currentThemeIndex].name);
}

juce::PopupMenu TorvelinEditor::sizeMenu() const
{
    // A window dragged to an in-between size may show no tick.
    const float scale = (float) getWidth() / (float) baseWidth;
    juce::PopupMenu menu;
    for (size_t i = 0; i < windowScales.size(); ++i)
        menu.addItem ((int) i + 1, juce::String (juce::roundToInt (windowScales[i] * 100.0f)) + "%", true,
                      std::abs (windowScales[i] - scale) < 0.02f);
    return menu;
}

void TorvelinEditor::sizeMenuChosen (int id)
{
    if (id < 1 || id > (int) windowScales.size())
        return;
    // resized() rescales the content, renames the size button and stores the scale.
    const auto size = sizeForScale (juce::jlimit (minScale, maxScale, windowScales[(size_t) id - 1]));
    setSize (size.getWidth(), size.getHeight());
}

//==============================================================================
std::function<void (bool)> TorvelinEditor::themePreview()
{
    const int startTheme = currentThemeIndex;
    // The theme the preview chose last, -1 while it chose none: a current theme that differs from
    // it was picked by the user, and the preview gives way.
    auto previewTheme = std::make_shared<int> (-1);

    return [this, startTheme, previewTheme] (bool entered) {
        if (! entered)
        {
            previewTimer.reset();
            if (*previewTheme >= 0 && *previewTheme == currentThemeIndex)
            {
                setTheme (startTheme);
                applyTheme();
            }
            *previewTheme = -1;
            return;
        }

        previewTimer.reset();
        auto timer = std::make_unique<FnTimer>();
        timer->fn = [this, previewTheme, index = startTheme]() mutable {
            if (*previewTheme < 0 || *previewTheme == currentThemeIndex)
            {
                index = (index + 1) % numThemes;
                setTheme (index);
                *previewTheme = index;
                applyTheme();
                return;
            }
            // Deletes this timer and this very function: the last thing done here.
            previewTimer.reset();
        };
        timer->startTimer (previewPeriodMs);
        previewTimer = std::move (timer);
    };
}
