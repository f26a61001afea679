#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include "editor/TorvelinEditor.h"
#include "online/NewsFeed.h"
#include "online/UsageTracker.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/UserPresetFile.h"

// The files of the user's data folder as the program reads them back: a user preset file, the
// settings file, the likes and history files, the saved usage queue. The input is the file's bytes,
// written into a data folder of the run's own; the readers then take it as they do on start-up.
namespace
{
    using namespace torvelin;

    // One temporary data folder for the whole run, pointed at only while an input runs (the corpus
    // tests share the process with the other suites, which expect the folder they set).
    struct FuzzDataFolder
    {
        FuzzDataFolder()
        {
            static const juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                               .getChildFile ("torvelin-fuzz-" + juce::String (juce::Time::currentTimeMillis())
                                                              + "-" + juce::String (juce::Random::getSystemRandom().nextInt()));
            base.createDirectory();
            setDataFolderBaseForTesting (base);
            data = dataFolder();
            data.deleteRecursively(); // what the last input left
            data.createDirectory();
            usage::resetForTesting();
        }

        ~FuzzDataFolder()
        {
            usage::resetForTesting();
            data.deleteRecursively();
            setDataFolderBaseForTesting (juce::File());
        }

        void write (const juce::File& file, const uint8_t* bytes, size_t size) const
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithData (bytes, size);
        }

        juce::File data;
    };
}

int torvelin::fuzz::userPresetFile (const uint8_t* data, size_t size)
{
    FuzzDataFolder folder;
    const auto file = folder.data.getChildFile ("Presets").getChildFile ("fuzz.torvelin");
    folder.write (file, data, size);

    const auto preset = readPresetFile (file);
    if (! preset.has_value())
        return 0;

    // What the browser does with it: load it, play, save it as the user's own and read it back.
    auto& p = *rig().processor;
    p.loadPreset (*preset);
    playAndCheck();
    if (writePresetFile (p.capturePreset (preset->name), "MY PRESETS", false, file))
        if (const auto again = readPresetFile (file))
            p.loadPreset (*again);
    playAndCheck();
    return 0;
}

int torvelin::fuzz::settingsStore (const uint8_t* data, size_t size)
{
    FuzzDataFolder folder;
    folder.write (settingsFile(), data, size);

    // Every setting the program reads, each as its reader takes it.
    for (const char* key : { "tour_done", "freepack_seen_week", "first_open_sent", "packs_seen" })
        (void) getIntSetting (key, -1);
    (void) TorvelinEditor::startScale (0.0f, getSetting ("winScale2", juce::var (0.0)), juce::Rectangle<int> (0, 0, 1920, 1080));
    (void) news::updateDueAt ("9.9.9", "1.0.0", getSetting ("update_later", juce::var (juce::String())).toString(), 1700000000);
    (void) usage::consent();
    (void) usage::usageId(); // replaces an id of the wrong length: a write into the same file
    (void) setSetting ("usage_ok", "1");
    (void) getSetting ("usage_ok", juce::var());
    return 0;
}

int torvelin::fuzz::likesAndHistory (const uint8_t* data, size_t size)
{
    FuzzDataFolder folder;
    const auto presets = folder.data.getChildFile ("Presets");
    // The same bytes as both line files: each reader meets every shape.
    folder.write (presets.getChildFile ("liked.txt"), data, size);
    folder.write (presets.getChildFile ("for-you.txt"), data, size);

    const auto likes = readLikes();
    for (const auto& name : likes)
        (void) isLiked (name);
    if (! likes.isEmpty())
        (void) toggleLike (likes[0]);
    (void) toggleLike ("FUZZ");

    auto history = readForYou();
    history.kept.add ("FUZZ");
    (void) writeForYou (history);
    (void) readForYou();
    return 0;
}

int torvelin::fuzz::usageQueue (const uint8_t* data, size_t size)
{
    FuzzDataFolder folder;
    folder.write (usage::queueFile(), data, size);

    // A batch in flight, so that the marks of its events are looked up too. Nothing is sent: no
    // event is tracked and nothing flushes.
    auto& s = usage::state();
    s.consent = 1;
    s.sessionId = "0000abcd";
    s.sending = true;
    s.batch = 1;
    for (int i = 0; i < 3; ++i)
        s.inFlight.add (juce::var (juce::Array<juce::var> { juce::var ((juce::int64) i), "click", juce::String (i), s.sessionId }));

    usage::loadQueue();
    usage::saveQueue();
    usage::loadQueue();
    return 0;
}
