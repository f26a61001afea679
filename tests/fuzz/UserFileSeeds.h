#pragma once

// The seeds of the user-file targets: files as the program itself writes them (a user preset of a
// short and of a long session, the settings file with every key, the likes and history files, a
// usage queue saved with and without a batch in flight), and a few with numbers no reader may wrap.
#include "presets/factory/FactoryPresets.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/UserPresetFile.h"

#include <functional>

namespace torvelin::fuzz
{

using SeedWriter = std::function<void (const char* target, const juce::String& name, const juce::String& text)>;

inline void writeUserFileSeeds (const SeedWriter& write)
{
    const auto scratch = juce::File::createTempFile (".torvelin");
    auto presetFileText = [&scratch] (const PresetData& preset) {
        writePresetFile (preset, "MY PRESETS", false, scratch);
        return scratch.loadFileAsString();
    };

    const auto& table = getFactoryPresets();
    for (size_t i = 0; i < table.size(); i += 400)
        write ("user_preset_file", "factory" + juce::String ((int) i), presetFileText (table[i]));

    TorvelinProcessor p;
    juce::Random random (38);
    for (int i = 0; i < 70000; ++i)
        p.handleCommand (TorvelinProcessor::CubeCommand::move (moveFromIndex (random.nextInt (18))));
    auto longSession = p.capturePreset ("LONG SESSION");
    longSession.moves = longSession.moves.substring (0, 600); // the start is what matters here
    write ("user_preset_file", "long-session", presetFileText (longSession));
    scratch.deleteFile();

    write ("user_preset_file", "hostile-numbers",
           "<TORVELIN_PRESET name=\"H\" category=\"MY PRESETS\" moves=\"0 99999999999999999999 3\" intensity=\"1e99999999999\" "
           "mix=\"nan\" fxMode=\"4294967298\" seqRun=\"1\" seqRate=\"-4294967295\" seq=\"4294967297 R R' .\" pack=\"18446744073709551617\"/>\n");

    write ("settings_file", "every-key",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<TORVELIN_SETTINGS usage_ok=\"1\" usage_id=\"0123456789abcdef\" tour_done=\"1\" "
           "freepack_seen_week=\"2871\" first_open_sent=\"1\" update_later=\"1.2.0@1700000000\" winScale2=\"1.150\" packs_seen=\"3\" theme=\"ARCADE\"/>\n");
    write ("settings_file", "hostile-numbers",
           "<TORVELIN_SETTINGS usage_ok=\"1\" usage_id=\"x\" tour_done=\"4294967296\" freepack_seen_week=\"99999999999999999999\" "
           "first_open_sent=\"4294967297\" update_later=\"1.2.0@99999999999999999999999\" winScale2=\"1e99999999999\"/>\n");

    write ("likes_history", "likes", "Void Hall\nSexy Move\n  Spaced Name  \n");
    write ("likes_history", "history", "K Void Hall\r\nK Sexy Move\r\nS INIT\r\nS Another One\r\n");

    write ("usage_queue", "plain", "[[1700000000, \"click\", \"RANDOMIZE\", \"0000abcd\"], [1700000001, \"mode\", \"CHAOS\", \"0000abcd\"]]\n");
    write ("usage_queue", "marked",
           "[[1700000000, \"click\", \"0\", \"0000abcd\", \"sending 0000abcd 1 0\"], [1700000001, \"click\", \"1\", \"0000abcd\", "
           "\"sending 0000abcd 1 2\"], [1, \"optin\", \"\", \"ffff0000\", \"sending ffff0000 7 0\"], [2, \"click\", \"x\", \"0000abcd\"]]\n");
    write ("usage_queue", "hostile-numbers",
           "[[99999999999999999999999, \"click\", \"a\", \"0000abcd\", \"sending 0000abcd 99999999999999999999 0\"], "
           "[1e99999999999, \"click\", \"b\", \"0000abcd\"], [-99999999999999999999.5, \"c\"]]\n");
}

} // namespace torvelin::fuzz
