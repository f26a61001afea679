#include "presets/factory/FactoryPresets.h"

namespace torvelin
{
namespace factory
{

std::vector<PresetData> buildFactoryPresets()
{
    // Shared texts: every record of a category holds the same reference-counted category string,
    // and the sequencer records share their pattern strings.
    juce::String categoryTexts[numCategories];
    for (int c = 0; c < numCategories; ++c)
        categoryTexts[c] = juce::String (juce::CharPointer_UTF8 (categories[c].text));

    juce::String patternTexts[numSequencerPatterns];
    for (int p = 0; p < numSequencerPatterns; ++p)
        patternTexts[p] = juce::String (juce::CharPointer_UTF8 (sequencerPatterns[p]));

    const int movesByItselfFirst = categories[movesByItselfCategory].first;

    std::vector<PresetData> table ((size_t) numPresets);

    for (int i = 0; i < numPresets; ++i)
    {
        const int c = categoryOf (i);
        auto& p = table[(size_t) i];

        p.name = juce::String (juce::CharPointer_UTF8 (presetNames[i]));
        p.category = categoryTexts[c];
        p.mix = 100.0f;
        p.fxMode = categories[c].fxMode;
        p.seqRate = 1;
        p.pack = 0;

        if (i < numCubePresets)
        {
            p.moves = juce::String (juce::CharPointer_UTF8 (cubeRows[i].moves));
            p.intensity = (float) cubeRows[i].intensity;

            if (c == movesByItselfCategory)
            {
                const int k = i - movesByItselfFirst;
                p.seqRun = true;
                p.seq = patternTexts[movesByItselfPatterns[k] - 1];
                p.seqRate = movesByItselfRates[k];
            }
        }
        else
        {
            p.intensity = 50.0f;
            p.vox = juce::String (juce::CharPointer_UTF8 (vocalSpecs[i - firstVocalPreset]));
        }
    }

    return table;
}

} // namespace factory

const std::vector<PresetData>& getFactoryPresets()
{
    // Built on first use under the thread-safe static initialisation; the temporary is moved in whole.
    static const std::vector<PresetData> table = factory::buildFactoryPresets();
    return table;
}

} // namespace torvelin
