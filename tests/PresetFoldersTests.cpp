/*
 * Checks how presets are filed into named folders below the presets folder, and that no typed name
 * can push a write elsewhere. Most cases follow one path: a typed folder name is made legal, the
 * target file is worked out from it, the preset is saved, and the result is read back from disk as
 * XML or through the loader. Folders can be given as typed text, which is cleaned and upper-cased,
 * or as a directory from the listing, which is used as it stands. The fixture supplies a data
 * folder for the tests, so what one case expects on disk depends on what that same test wrote
 * before.
 */
#include "support/TempDataFolder.h"

#include "userfiles/PresetFolders.h"
#include "userfiles/UserFileIO.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

using torvelin::childPath;
using torvelin::folderPresetFile;
using torvelin::isInFolder;
using torvelin::legalFolderName;
using torvelin::listPresetFolders;
using torvelin::PresetData;
using torvelin::savePresetToFolder;

namespace
{
    class PresetFolders : public torvelin::test::TempDataFolder
    {
    protected:
        // Only names the path and creates nothing, so a test can still ask about the state before
        // the folder root exists.
        juce::File folders() const { return presets().getChildFile ("MY FOLDERS"); }
    };

    // What a misdirected write of one case would have left in the home folder or the working
    // directory: its preset file, or a folder named like its texts. Other processes (parallel tests)
    // may create unrelated files there meanwhile; those are not counted.
    std::vector<juce::String> newPresetLikeEntries (const std::set<juce::String>& before, const std::set<juce::String>& after,
                                                    const juce::String& presetName, const juce::String& folder)
    {
        // An entry counts when it is absent from the earlier listing and its name fits the case.
        // An existing file that was merely overwritten is therefore not reported.
        std::vector<juce::String> found;
        for (const auto& path : after)
        {
            const auto name = juce::File (path).getFileName();
            // A folder text with a slash can show up as its first part alone: "a/.." would leave a
            // folder "a". Without a slash both names are the same.
            const auto folderName = folder.trim(), folderTop = folderName.upToFirstOccurrenceOf ("/", false, false);
            // A blank folder text trims to nothing, so the guard keeps it from being compared with
            // entry names at all.
            const bool fromThisWrite = name == presetName || name == presetName + ".torvelin" || name == "P.torvelin"
                                    || name == "MY FOLDERS"
                                    || (folderName.isNotEmpty() && (name == folderName || name == folderTop));
            if (before.count (path) == 0 && fromThisWrite)
                found.push_back (path);
        }
        return found;
    }

    juce::String joined (const std::vector<juce::String>& paths)
    {
        juce::StringArray all;
        for (const auto& path : paths)
            all.add (path);
        return all.joinIntoString (", ");
    }

    // The name is read as UTF-8. The other fields are fixed values, so tests differ only in the
    // name and, where it matters, the pack number.
    PresetData preset (const char* name, int pack = 0)
    {
        PresetData p;
        p.name = juce::String (juce::CharPointer_UTF8 (name));
        p.category = "ECHO THROWS";
        p.moves = "4 9";
        p.intensity = 50.0f;
        p.fxMode = 1;
        p.seq = ". 1 . 2";
        p.vox = "tune=1";
        p.pack = pack;
        p.rack = "on=1";
        return p;
    }
}

TEST_F (PresetFolders, LegalFolderNames)
{
    // Blanks at the ends go, forbidden characters are dropped rather than replaced, and letters
    // become upper case. The limit is 32 characters: the third name has its blank at place 32, so
    // the cut leaves a trailing blank that is trimmed too and 31 characters remain. The fourth
    // keeps exactly 32. A name with nothing legal in it becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        { "  lo-fi beats  ", "LO-FI BEATS" },
        { "drums: 808/909", "DRUMS 808909" },
        { "abcdefghijklmnopqrstuvwxyz12345 7890abcd", "ABCDEFGHIJKLMNOPQRSTUVWXYZ12345" },
        { "abcdefghijklmnopqrstuvwxyz123456890", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456" },
        { "   ", "" },
        { "???", "" },
        { "chill", "CHILL" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (legalFolderName (c.first), c.second) << c.first;
}

TEST_F (PresetFolders, ListIsNaturalOrderOfDirectoriesOnly)
{
    EXPECT_TRUE (listPresetFolders().isEmpty()) << "no folder root yet";

    for (const char* name : { "MIX 10", "MIX 9", "ambient" })
        ASSERT_TRUE (folders().getChildFile (name).createDirectory());
    // A preset file lying directly in the folder root must not appear as a folder.
    writeBytes (folders().getChildFile ("loose.torvelin"), "<TORVELIN_PRESET/>");

    // Letter case is ignored and digits compare as numbers. A plain character comparison would put
    // "ambient" last and "MIX 10" before "MIX 9".
    EXPECT_EQ (listPresetFolders(), juce::StringArray ({ "ambient", "MIX 9", "MIX 10" }));
    const auto dirs = torvelin::listPresetFolderDirectories();
    ASSERT_EQ (dirs.size(), 3);
    // The directory list has the same order as the name list, so an index into one is valid for
    // the other.
    EXPECT_EQ (dirs[1], folders().getChildFile ("MIX 9"));
}

TEST_F (PresetFolders, FilingIntoATypedFolder)
{
    // The name holds two characters that cannot go into a file name. They are dropped from the
    // file name but stay in the stored name attribute.
    const auto p = preset ("Warm/Pad?");
    EXPECT_FALSE (isInFolder (p, "chill"));
    ASSERT_TRUE (savePresetToFolder (p, "chill"));

    const auto file = folders().getChildFile ("CHILL").getChildFile ("WarmPad.torvelin");
    EXPECT_TRUE (file.existsAsFile());
    // "chill" and "Chill" both lead to the folder CHILL, so a preset filed under one spelling is
    // found under the other.
    EXPECT_EQ (folderPresetFile (p, "Chill"), file);
    EXPECT_TRUE (isInFolder (p, "Chill"));
    EXPECT_FALSE (isInFolder (p, "other"));

    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    // The attribute order is part of the file format being checked, so a reordered writer fails
    // even when all values are right.
    const char* const order[] = { "name", "category", "moves", "intensity", "mix", "fxMode", "seqRun", "seqRate", "seq", "vox", "rack" };
    ASSERT_EQ (root->getNumAttributes(), 11) << "no pack attribute for pack 0";
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (root->getAttributeName (i), order[i]);
    EXPECT_EQ (root->getStringAttribute ("category"), "CHILL");
    EXPECT_EQ (root->getStringAttribute ("name"), "Warm/Pad?");

    // Every filed preset is also a user preset, with the folder as its category.
    const auto list = torvelin::loadUserPresets();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].category, "CHILL");
}

TEST_F (PresetFolders, PackNumberFollowsTheVocalSpecAndFilingAgainOverwrites)
{
    auto p = preset ("Pack Sound", 12);
    ASSERT_TRUE (savePresetToFolder (p, "packs kept"));
    const auto file = folders().getChildFile ("PACKS KEPT").getChildFile ("Pack Sound.torvelin");

    auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    // With a pack number, "pack" takes index 10 and moves "rack" to 11. Without one, "rack" is at
    // index 10.
    EXPECT_EQ (root->getAttributeName (9), "vox");
    EXPECT_EQ (root->getAttributeName (10), "pack");
    EXPECT_EQ (root->getStringAttribute ("pack"), "12");
    EXPECT_EQ (root->getAttributeName (11), "rack");

    // Same preset name and same folder, but different moves: the second save must replace the
    // first file. Counting every file in the folder also catches a numbered copy or a leftover
    // temporary file.
    p.moves = "17";
    ASSERT_TRUE (savePresetToFolder (p, "PACKS KEPT"));
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("moves"), "17");
}

// A folder the user made by hand is used by its name on disk: ticked, filled and named as it is,
// never shadowed by an upper-case twin.
TEST_F (PresetFolders, HandMadeFolderIsAddressedAsOnDisk)
{
    const auto handMade = folders().getChildFile ("chill mix");
    ASSERT_TRUE (handMade.createDirectory());
    const auto p = preset ("Night Drive");

    // The directory from the listing is passed on unchanged. Passing the text "chill mix" would go
    // through the upper-casing and address CHILL MIX instead.
    const auto listed = torvelin::listPresetFolderDirectories();
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed[0].getFileName(), "chill mix");

    EXPECT_FALSE (isInFolder (p, listed[0]));
    ASSERT_TRUE (savePresetToFolder (p, listed[0]));
    EXPECT_TRUE (isInFolder (p, listed[0]));
    EXPECT_EQ (folderPresetFile (p, listed[0]), handMade.getChildFile ("Night Drive.torvelin"));

    const auto root = juce::parseXML (handMade.getChildFile ("Night Drive.torvelin"));
    ASSERT_NE (root, nullptr);
    // The category also takes the name from disk, in its own letter case.
    EXPECT_EQ (root->getStringAttribute ("category"), "chill mix");
    EXPECT_EQ (listPresetFolders(), juce::StringArray ({ "chill mix" })) << "no CHILL MIX beside it";
}

TEST_F (PresetFolders, ListedFormTakesOnlyFoldersOfTheFolderRoot)
{
    ASSERT_TRUE (folders().getChildFile ("REAL").createDirectory());
    const auto p = preset ("Stray");

    // Only a direct child of the folder root is accepted. The list tries the root's parent, the
    // root itself, the base folder, a folder one level too deep and the null file.
    for (const auto& elsewhere : { presets(), folders(), base, folders().getChildFile ("REAL").getChildFile ("inner"), juce::File() })
    {
        EXPECT_FALSE (savePresetToFolder (p, elsewhere)) << elsewhere.getFullPathName();
        EXPECT_EQ (folderPresetFile (p, elsewhere), juce::File());
    }
    // The loader finds nothing, so the refused saves did not fall back to the presets folder
    // either.
    EXPECT_TRUE (torvelin::loadUserPresets().empty());
}

TEST_F (PresetFolders, ADirectoryOfThePresetsFileNameIsNotMembership)
{
    const auto p = preset ("Odd");
    // Creating the inner directory also creates F, so the folder exists and holds an entry of the
    // right name. Membership still needs a regular file.
    ASSERT_TRUE (folders().getChildFile ("F").getChildFile ("Odd.torvelin").createDirectory());
    EXPECT_FALSE (isInFolder (p, "F"));
}

TEST (ChildPath, RefusesNamesThatLeaveOrMisnameTheFolder)
{
    const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("parent");
    // Near misses that must pass: a leading tilde or blank, dots followed by other text, and names
    // that merely begin like a reserved device name, such as CONSOLE or COM10.
    const char* const accepted[] = { "x", "~", "~ROOT", "~Dreamy.torvelin", "...torvelin", " lead", "CONSOLE", "COM10", "LPT10", "COMA", "a.b" };
    // Refused are empty and dot-only names, separators, control characters, a trailing dot or
    // blank, and the Windows device names in any letter case. An extension does not free a device
    // name, so "nul.txt" fails as well. The last entry is COM with a superscript one.
    const char* const refused[] = { "", ".", "..", "...", " ", ". .", "a/b", "a\\b", "/abs", "tab\tname", "line\nbreak",
                                    "trail.", "trail ", "CON", "con", "Prn", "AUX", "NUL", "nul.txt", "CON.torvelin",
                                    "COM1", "com9.torvelin", "LPT1", "lpt9", "COM0", "LPT0.txt", "COM\xc2\xb9" };

    for (const auto* name : accepted)
    {
        const auto child = childPath (parent, name);
        EXPECT_EQ (child.getParentDirectory(), parent) << name;
        EXPECT_EQ (child.getFileName(), name) << name;
    }
    // The UTF-8 wrapper is needed for the superscript entry, because a plain char pointer is taken
    // as ASCII by juce::String.
    for (const auto* name : refused)
        EXPECT_EQ (childPath (parent, juce::String (juce::CharPointer_UTF8 (name))), juce::File()) << name;

    EXPECT_EQ (childPath (juce::File(), "x"), juce::File());
}

// The folder and preset names that JUCE's child-file rule would send elsewhere (home folder,
// working directory, parent folders): every file written lands below the presets folder, and the
// names that cannot be a folder or file there are refused.
TEST_F (PresetFolders, SafePathsForEveryWriter)
{
    struct Case
    {
        const char* folder;       // nullptr: saveUserPreset
        const char* presetName;
        bool written;
        const char* expected;     // the written file, relative to the presets folder
    };

    // A preset name is judged together with its extension: ".." becomes "...torvelin", which is a
    // valid file name, while "CON.torvelin" is still a device name. A folder name has no extension
    // to rescue it, so ".." is refused there.
    const Case cases[] = {
        { "", "P", false, nullptr },
        { "   ", "P", false, nullptr },
        { "???", "P", false, nullptr },
        { ".", "P", false, nullptr },
        { "..", "P", false, nullptr },
        { "~", "P", true, "MY FOLDERS/~/P.torvelin" },
        { "~ROOT", "P", true, "MY FOLDERS/~ROOT/P.torvelin" },
        { "a/..", "P", false, nullptr },
        { "CON", "P", false, nullptr },
        { "nul.txt", "P", false, nullptr },
        { nullptr, "~Dreamy", true, "~Dreamy.torvelin" },
        { nullptr, "..", true, "...torvelin" },
        { nullptr, "~", true, "~.torvelin" },
        { nullptr, "CON", false, nullptr },
        { "SAFE", "~Dreamy", true, "MY FOLDERS/SAFE/~Dreamy.torvelin" },
        { "SAFE", "..", true, "MY FOLDERS/SAFE/...torvelin" },
        { "SAFE", "CON", false, nullptr },
    };

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto workingDir = juce::File::getCurrentWorkingDirectory();
    // Called before the first listing is taken. If a case created the presets folder itself, that
    // would count as a stray entry, since a folder is not a child of itself.
    torvelin::userPresetsFolder();

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.folder == nullptr ? "<own>" : c.folder) + " / " + c.presetName;
        // The three listings are taken anew for each case, so files written by earlier cases are
        // not blamed on this one.
        const auto baseBefore = pathsBelow (base);
        const auto homeBefore = pathsIn (home);
        const auto workingBefore = pathsIn (workingDir);

        const auto p = preset (c.presetName);
        const bool written = c.folder == nullptr ? torvelin::saveUserPreset (p) : savePresetToFolder (p, c.folder);
        EXPECT_EQ (written, c.written) << label;

        const auto folderText = juce::String (c.folder == nullptr ? "" : c.folder);
        const auto inHome = newPresetLikeEntries (homeBefore, pathsIn (home), c.presetName, folderText);
        const auto inWorking = newPresetLikeEntries (workingBefore, pathsIn (workingDir), c.presetName, folderText);
        EXPECT_TRUE (inHome.empty()) << label << ": " << joined (inHome);
        EXPECT_TRUE (inWorking.empty()) << label << ": " << joined (inWorking);
        for (const auto& path : pathsBelow (base))
        {
            if (baseBefore.count (path) == 0)
            {
                EXPECT_TRUE (juce::File (path).isAChildOf (presets())) << label << ": " << path;
            }
        }

        if (c.expected != nullptr)
        {
            auto file = presets();
            // The path is joined as text because getChildFile would treat a part such as "~" as a
            // path of its own and look in the wrong place.
            for (const auto& part : juce::StringArray::fromTokens (c.expected, "/", ""))
                file = juce::File (file.getFullPathName() + juce::File::getSeparatorString() + part);
            EXPECT_TRUE (file.existsAsFile()) << label;
            if (c.folder != nullptr)
            {
                EXPECT_TRUE (isInFolder (p, c.folder)) << label;
            }
        }
        else if (c.folder != nullptr)
        {
            // For a refused folder or preset name the membership question must answer no, just as
            // the save did.
            EXPECT_FALSE (isInFolder (p, c.folder)) << label;
        }
    }

    // The odd names read back under their own names.
    int dreamy = 0, dots = 0;
    for (const auto& p : torvelin::loadUserPresets())
    {
        dreamy += p.name == "~Dreamy" ? 1 : 0;
        dots += p.name == ".." ? 1 : 0;
    }
    // Each name was written twice, once directly in the presets folder and once in SAFE, and the
    // loader returns both copies.
    EXPECT_EQ (dreamy, 2);
    EXPECT_EQ (dots, 2);
}
