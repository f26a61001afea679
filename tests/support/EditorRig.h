/*
 * Helpers for editor tests: a check for a usable screen, and an editor built straight from a
 * processor.
 */
#pragma once

#include "editor/TorvelinEditor.h"
#include "online/UsageTracker.h"
#include "online/WebService.h"
#include "processor/TorvelinProcessor.h"
#include "support/HostHarness.h"
#include "support/ScopedDataFolder.h"
#include "userfiles/SettingsStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace torvelin::test
{

inline bool hasMainDisplay()
{
    // Null when JUCE lists no displays, as on a headless machine.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

inline std::unique_ptr<TorvelinEditor> makeEditor (TorvelinProcessor& p)
{
    // The cast is unchecked; the caller owns the editor and must destroy it before `p`.
    return std::unique_ptr<TorvelinEditor> (static_cast<TorvelinEditor*> (p.createEditor()));
}

} // namespace torvelin::test
