#include "processor/TorvelinProcessor.h"

// The processor's side of the vocal chain's settings and notes. The audio side takes them over at
// the start of a VOCAL CHAIN chunk once the chain itself is built; for now the texts are kept.

void TorvelinProcessor::setVocalChain (const juce::String& spec)
{
    vocalChainText = spec.isEmpty() ? torvelin::vox::defaultVocalChainSpec() : spec;
}

void TorvelinProcessor::setVocalNotes (std::vector<torvelin::vox::VoxNote> notes)
{
    vocalNotes = std::move (notes);
}
