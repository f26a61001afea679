/*
 * Exercises the settings store on a temporary data folder: setSetting writes, getSetting reads
 * back a juce::var, and the result is compared there and in the bytes or parsed XML of
 * settingsFile. Tests that need a damaged or foreign file write its bytes before they call the
 * store. The last test takes the Music folder away and follows the effect through presets, likes
 * and preset folders as well.
 */
#include "support/TempDataFolder.h"

#include "userfiles/LikesAndHistory.h"
#include "userfiles/PresetFolders.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

using torvelin::getSetting;
using torvelin::setSetting;
using torvelin::settingsFile;

namespace
{
    // The start the store gives a new file, with CRLF line ends and a blank line before the root.
    // Whole files are compared with it, so a changed line end fails like a changed value.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

    class SettingsStore : public torvelin::test::TempDataFolder {};
}

TEST_F (SettingsStore, LivesInTheDataFolderOfTheMusicFolder)
{
    EXPECT_EQ (torvelin::dataFolder(), base.getChildFile ("TORVELIN"));
    EXPECT_EQ (settingsFile(), base.getChildFile ("TORVELIN").getChildFile ("settings.xml"));
    EXPECT_FALSE (data().exists()) << "naming the file touches nothing on disk";
}

TEST_F (SettingsStore, MissingFileGivesTheCallersDefaultWithItsType)
{
    const auto view = getSetting ("preset_view", "grid");
    EXPECT_TRUE (view.isString());
    EXPECT_EQ (view.toString(), "grid");

    const auto length = getSetting ("vid_len", 15);
    EXPECT_TRUE (length.isInt());
    EXPECT_EQ ((int) length, 15);

    EXPECT_FALSE (data().exists()) << "reads create nothing";
}

TEST_F (SettingsStore, FirstWriteMakesTheFolderAndTheExactFile)
{
    EXPECT_TRUE (setSetting ("tour_done", "1"));

    const auto text = textOf (settingsFile());
    EXPECT_EQ (text, declaration + "<TORVELIN_SETTINGS tour_done=\"1\"/>\r\n");
    // 38 characters of declaration and two CRLF pairs make 42 bytes; the element adds 34 and its
    // line end 2.
    EXPECT_EQ (text.size(), 78u);

    const auto value = getSetting ("tour_done", 0);
    EXPECT_TRUE (value.isString()) << "a stored value is text whatever the default's type";
    EXPECT_EQ ((int) value, 1);
}

TEST_F (SettingsStore, StoredEmptyValueIsReturnedNotTheDefault)
{
    setSetting ("news_seen", "");
    EXPECT_EQ (getSetting ("news_seen", "fallback").toString(), "");
    // Empty text converts to 0, so a 7 here would mean that the store took an empty value for a
    // missing one.
    EXPECT_EQ ((int) getSetting ("news_seen", 7), 0);
}

TEST_F (SettingsStore, KeysAreCaseSensitiveAndReadAsTheirText)
{
    setSetting ("winScale2", "1.250");
    setSetting ("freepack_seen_week", "-3");
    EXPECT_DOUBLE_EQ ((double) getSetting ("winScale2", 0.0), 1.25);
    EXPECT_EQ ((int) getSetting ("freepack_seen_week", -1), -3);
    EXPECT_EQ ((int) getSetting ("WinScale2", 9), 9);
}

TEST_F (SettingsStore, NewKeysAreAppendedAndRewritesKeepTheOrder)
{
    // The names run against alphabetical order, so a writer that sorted its keys would put
    // a_second first. The third call must change b_first where it stands, not move it to the end.
    setSetting ("b_first", "1");
    setSetting ("a_second", "2");
    setSetting ("b_first", "3");

    EXPECT_EQ (textOf (settingsFile()), declaration + "<TORVELIN_SETTINGS b_first=\"3\" a_second=\"2\"/>\r\n");
    EXPECT_EQ (getSetting ("b_first", {}).toString(), "3");
    EXPECT_EQ (getSetting ("a_second", {}).toString(), "2");
}

TEST_F (SettingsStore, ForeignAttributesAndAForeignRootSurviveWrites)
{
    writeBytes (settingsFile(), "<?xml version=\"1.0\"?>\n<OLD_SETTINGS other=\"kept &amp; sound\" usage_ok=\"0\"/>\n");

    EXPECT_EQ (getSetting ("usage_ok", "").toString(), "0") << "the root's tag is not compared";
    // One key is replaced and one added, so with the untouched attribute the root has three; a
    // second usage_ok would make four.
    setSetting ("usage_ok", "1");
    setSetting ("vid_style", "vector");

    const auto root = juce::parseXML (settingsFile());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "OLD_SETTINGS");
    ASSERT_EQ (root->getNumAttributes(), 3);
    EXPECT_EQ (root->getAttributeName (0), "other");
    EXPECT_EQ (root->getAttributeValue (0), "kept & sound");
    EXPECT_EQ (root->getStringAttribute ("usage_ok"), "1");
    EXPECT_EQ (root->getStringAttribute ("vid_style"), "vector");
}

TEST_F (SettingsStore, UnreadableFileGivesDefaultsAndTheNextWriteStartsAfresh)
{
    const char* const unreadable[] = {
        "",
        "not xml at all",
        "<TORVELIN_SETTINGS tour_done=1/>",
        "<<TORVELIN_SETTINGS tour_done=\"1\"/>",
        "<TORVELIN_SETTINGS tour_done=\"1\"><x></TORVELIN_SETTINGS>",
        "\xef\xbb\xbf",
    };

    for (const auto* content : unreadable)
    {
        // Each round replaces the whole file, so the good file left by the round before cannot
        // answer for this content.
        writeBytes (settingsFile(), content);
        EXPECT_EQ (getSetting ("tour_done", "default").toString(), "default") << content;

        setSetting ("preset_tab", "2");
        EXPECT_EQ (textOf (settingsFile()), declaration + "<TORVELIN_SETTINGS preset_tab=\"2\"/>\r\n") << content;
    }
}

TEST_F (SettingsStore, ValuesWithMarkupAndNonAsciiTextRoundTrip)
{
    // CharPointer_UTF8 tells JUCE how to decode the literal. Brackets, ampersand and quotes need
    // escaping inside an attribute, while the umlauts and the heart test the encoding on disk.
    const auto title = juce::String (juce::CharPointer_UTF8 ("<Tr\xc3\xa4ume> & \"Sp\xc3\xa4t\" \xe2\x99\xa5"));
    setSetting ("vid_title", title);
    EXPECT_EQ (getSetting ("vid_title", {}).toString(), title);
}

// A document type declaration naming another file must not make the reader pull that file in: the
// settings file (like a preset file from a pack) is outside input.
TEST_F (SettingsStore, DocumentTypeNeverReadsAnotherFile)
{
    writeBytes (data().getChildFile ("outside.dtd"), "<!ENTITY secret \"LEAKED\">");
    writeBytes (settingsFile(), "<?xml version=\"1.0\"?>\n<!DOCTYPE TORVELIN_SETTINGS SYSTEM \"outside.dtd\">\n"
                                "<TORVELIN_SETTINGS k=\"&secret;\"/>\n");

    // Looks for the entity's text and not for one fixed result, so a default and an unexpanded
    // reference both pass.
    EXPECT_FALSE (getSetting ("k", "").toString().contains ("LEAKED"));
}

// Neither the shell nor JUCE named a Music folder: no data folder at all, rather than one at the root
// of a drive or of the working directory.
TEST_F (SettingsStore, NoMusicFolderMeansNoDataFolderAndNothingWritten)
{
    const auto root = juce::File().getChildFile ("TORVELIN"); // the drive root's folder JUCE would pick
    const auto inWorkingDir = juce::File::getCurrentWorkingDirectory().getChildFile ("TORVELIN");
    // Folders of this name may already exist on the machine, so the end of the test compares
    // before with after and does not demand their absence.
    const bool rootBefore = root.exists(), workingBefore = inWorkingDir.exists();

    torvelin::setMusicFolderMissingForTesting (true);

    EXPECT_EQ (torvelin::dataFolder(), juce::File());
    EXPECT_EQ (settingsFile(), juce::File());
    EXPECT_EQ (torvelin::userPresetsFolder(), juce::File());
    EXPECT_EQ (torvelin::presetFoldersRoot(), juce::File());

    EXPECT_FALSE (setSetting ("tour_done", "1"));
    EXPECT_EQ (getSetting ("tour_done", 0).toString(), "0");

    torvelin::PresetData preset;
    preset.name = "Nowhere";
    EXPECT_FALSE (torvelin::saveUserPreset (preset));
    EXPECT_FALSE (torvelin::savePresetToFolder (preset, "CHILL"));
    EXPECT_FALSE (torvelin::isInFolder (preset, "CHILL"));
    EXPECT_FALSE (torvelin::toggleLike ("Nowhere"));
    EXPECT_FALSE (torvelin::isLiked ("Nowhere"));
    EXPECT_FALSE (torvelin::writeForYou ({ { "A" }, { "B" } }));
    EXPECT_TRUE (torvelin::loadUserPresets().empty());
    EXPECT_TRUE (torvelin::readLikes().isEmpty());
    EXPECT_TRUE (torvelin::listPresetFolders().isEmpty());

    EXPECT_EQ (root.exists(), rootBefore);
    EXPECT_EQ (inWorkingDir.exists(), workingBefore);
    // The temporary folder must stay empty too: no failed write may fall back to it.
    EXPECT_TRUE (pathsBelow (base).empty());
}
