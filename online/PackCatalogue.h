#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace torvelin::packs
{

// One pack of the store's catalogue.
struct Pack
{
    juce::String id, name;
};

// Answers on the message thread with the catalogue and whether it was read. Nothing is downloaded
// yet, so the callback waits.
void fetchCatalogue (std::function<void (const std::vector<Pack>&, bool ok)> callback);

} // namespace torvelin::packs
