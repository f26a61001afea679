// The editor as a user meets it: every pop-up menu open in ARCADE, VECTOR, RETRO, SKETCH and SLATE
// (opened inside the editor, as in a plug-in host), the status line at its
// longest, and the guided tour's first two cards in all 17 themes.
#include "editor/TorvelinEditor.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"
#include "tests/screens/ThemeSheets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>

int shootEditorInUse (TorvelinProcessor&, TorvelinEditor& editor, const juce::File& folder)
{
    // No tour over the menus: it comes at the end.
    editor.tourPending = false;
    editor.startTour (false);

    int failures = 0;
    auto shoot = [&] (const juce::String& page, int theme) {
        const auto image = editor.content.createComponentSnapshot (editor.content.getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile (screenFileName (page.toRawUTF8(), theme));
        if (! writeScreenPng (image, file))
        {
            std::cerr << "torvelin_screens: cannot write " << file.getFullPathName() << "\n";
            ++failures;
        }
    };
    auto setThemeTo = [&] (int theme) {
        torvelin::setTheme (theme);
        editor.applyTheme();
    };
    auto settle = [] {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    };

    const std::pair<const char*, std::function<void()>> menus[] = {
        { "menu-theme", [&] { editor.themeButton.onClick(); } },
        { "menu-size", [&] { editor.sizeButton.onClick(); } },
        { "menu-pattern", [&] { editor.patternButton.onClick(); } },
        { "menu-step", [&] {
              const auto at = juce::Point<float> (editor.seqRow.getWidth() * 5.5f / 16.0f, editor.seqRow.getHeight() * 0.5f);
              const auto now = juce::Time::getCurrentTime();
              editor.seqRow.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f,
                                                       0.0f, 0.0f, 0.0f, &editor.seqRow, &editor.seqRow, now, at, now, 1, false));
          } },
        { "menu-mode", [&] { editor.modeBox.showPopup(); } },
    };
    // A menu places itself on a display: run under xvfb-run for these.
    const bool display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    if (! display)
        std::cerr << "torvelin_screens: no display, no menu pictures\n";
    for (int theme : { torvelin::themeArcade, torvelin::themeVector, torvelin::themeRetro, torvelin::themeSketch, torvelin::themeSlate })
    {
        if (! display)
            break;
        setThemeTo (theme);
        for (const auto& [name, open] : menus)
        {
            open();
            shoot (name, theme);
            settle();
        }
    }

    // The status line at its longest, fitted to its cell.
    for (int theme : { torvelin::themeArcade, torvelin::themeVector, torvelin::themeRetro, torvelin::themeSketch })
    {
        setThemeTo (theme);
        editor.showStatusText (TorvelinEditor::statusText (48, 9999));
        const auto area = editor.statusLabel.getBounds().expanded (60, 10);
        const auto file = folder.getChildFile (screenFileName ("status", theme));
        if (! writeScreenPng (editor.content.createComponentSnapshot (area, true, 3.0f), file))
            ++failures;
    }
    editor.timerCallback();

    // The tour's first two cards in every theme.
    editor.startTour (true);
    for (int card : { 0, 1 })
    {
        editor.tourOverlay->goToStep (card);
        for (int theme = 0; theme < torvelin::numThemes; ++theme)
        {
            setThemeTo (theme);
            shoot ("tourcard" + juce::String (card), theme);
        }
    }
    editor.startTour (false);
    setThemeTo (torvelin::themeArcade);
    return failures;
}
