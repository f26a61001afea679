/*
 * Stores presets as attributes of one XML element and reads them back. Both writePresetFile forms
 * end in the one that takes a PackAttribute; loadUserPresets lists the folder, passes each file to
 * readPresetFile and sorts what could be read. Writer and reader share the attribute names only as
 * literals, so a new field has to be added to both.
 */
#include "userfiles/UserPresetFile.h"

#include "processor/TextNumbers.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/UserFileIO.h"

#include <algorithm>
#include <cmath>

namespace torvelin
{

namespace
{
    constexpr int lastFxMode = 8;

    float numberAttribute (const juce::XmlElement& xml, const char* name, float missing)
    {
        if (! xml.hasAttribute (name))
            return missing;

        // "nan", "inf", "1e999" and a double beyond the float range read as 0, like other text:
        // any of them would reach a host parameter as NaN or infinity.
        return readFloat (xml.getStringAttribute (name), 0.0f);
    }

    // An absent attribute and unreadable text are different cases: without seqRate the caller's 1
    // is used, while text that is there goes to readInt with 0 as its fallback.
    int integerAttribute (const juce::XmlElement& xml, const char* name, int missing)
    {
        return xml.hasAttribute (name) ? readInt (xml.getStringAttribute (name), 0) : missing;
    }

    // Only the first character after leading blanks counts, so "1", "True" and "yes" are on, and
    // "on" is off. A missing attribute reads as empty text and is off.
    bool switchAttribute (const juce::XmlElement& xml, const char* name)
    {
        const auto first = xml.getStringAttribute (name).trimStart()[0];
        return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
    }
}

juce::File userPresetsFolder()
{
    const auto data = dataFolder();
    if (data == juce::File())
        return {};

    const auto folder = data.getChildFile ("Presets");
    // The result is not checked here: if the folder cannot be made, listing it finds nothing and
    // writing into it fails.
    folder.createDirectory();
    return folder;
}

juce::String presetFileName (const juce::String& presetName)
{
    // JUCE removes the characters a file name may not hold, so "a/b" and "ab" both give
    // "ab.torvelin" and share one file.
    return juce::File::createLegalFileName (presetName) + ".torvelin";
}

bool writePresetFile (const PresetData& preset, const juce::String& category, bool withPack, const juce::File& target)
{
    return writePresetFile (preset, category, withPack ? PackAttribute::afterVox : PackAttribute::none, target);
}

bool writePresetFile (const PresetData& preset, const juce::String& category, PackAttribute pack, const juce::File& target)
{
    if (target == juce::File())
        return false;

    juce::XmlElement xml ("TORVELIN_PRESET");
    xml.setAttribute ("name", preset.name);
    xml.setAttribute ("category", category);
    // Attributes are written in the order they are set, so this call has to stay between category
    // and moves. Unlike the afterVox form, it writes a pack of 0 too.
    if (pack == PackAttribute::third)
        xml.setAttribute ("pack", preset.pack);
    xml.setAttribute ("moves", preset.moves);
    if (preset.movesStart.isNotEmpty())
        xml.setAttribute ("movesStart", preset.movesStart);
    xml.setAttribute ("intensity", (double) preset.intensity);
    xml.setAttribute ("mix", (double) preset.mix);
    xml.setAttribute ("fxMode", preset.fxMode);
    xml.setAttribute ("seqRun", preset.seqRun ? 1 : 0);
    xml.setAttribute ("seqRate", preset.seqRate);
    xml.setAttribute ("seq", preset.seq);
    if (preset.vox.isNotEmpty())
        xml.setAttribute ("vox", preset.vox);
    if (pack == PackAttribute::afterVox && preset.pack > 0)
        xml.setAttribute ("pack", preset.pack);
    if (preset.rack.isNotEmpty())
        xml.setAttribute ("rack", preset.rack);

    return xml.writeTo (target);
}

bool saveUserPreset (PresetData preset)
{
    // The name is made legal before childPath sees it. "CON" becomes "CON.torvelin", which
    // childPath refuses, and the writer returns false for the invalid target.
    const auto target = childPath (userPresetsFolder(), presetFileName (preset.name));
    return writePresetFile (preset, "MY PRESETS", false, target);
}

std::optional<PresetData> readPresetFile (const juce::File& file)
{
    const auto xml = readXmlFile (file, maxPresetFileBytes);
    if (xml == nullptr)
        return std::nullopt;

    PresetData p;
    // Only a missing name falls back to the file name; one that is present but empty stays empty.
    p.name = xml->hasAttribute ("name") ? xml->getStringAttribute ("name") : file.getFileNameWithoutExtension();
    p.category = xml->getStringAttribute ("category").trim();
    if (p.category.isEmpty())
        p.category = "MY PRESETS";
    p.moves = xml->getStringAttribute ("moves");
    p.movesStart = xml->getStringAttribute ("movesStart");
    p.intensity = numberAttribute (*xml, "intensity", 35.0f);
    p.mix = numberAttribute (*xml, "mix", 100.0f);
    // A stored 12 becomes 8 and -3 becomes 0. seqRate, by contrast, is passed on as read.
    p.fxMode = juce::jlimit (0, lastFxMode, integerAttribute (*xml, "fxMode", 0));
    p.seqRun = switchAttribute (*xml, "seqRun");
    p.seqRate = integerAttribute (*xml, "seqRate", 1);
    p.seq = xml->getStringAttribute ("seq");
    p.vox = xml->getStringAttribute ("vox");
    p.pack = integerAttribute (*xml, "pack", 0);
    p.rack = xml->getStringAttribute ("rack");
    return p;
}

std::vector<PresetData> loadUserPresets()
{
    // A fixed order of the files keeps presets of equal names in place from one call to the next.
    const auto files = findChildren (userPresetsFolder(), juce::File::findFiles, true, "*.torvelin");

    std::vector<PresetData> presets;
    presets.reserve ((size_t) files.size());
    for (const auto& file : files)
        if (auto preset = readPresetFile (file))
            presets.push_back (std::move (*preset));

    // Names that differ only in case compare equal here, and the stable sort leaves them in path
    // order.
    std::stable_sort (presets.begin(), presets.end(), [] (const PresetData& a, const PresetData& b)
                      { return a.name.compareIgnoreCase (b.name) < 0; });
    return presets;
}

} // namespace torvelin
