// The pack installer: the request, the files it writes and their bytes, names that try to leave
// PACKS, the failure texts, the result box, and GET IT FREE on the store's page.
#include "support/OnlineRig.h"

#include "online/CubeImageCache.h"
#include "online/PackInstaller.h"
#include "online/PackStore.h"
#include "userfiles/UserPresetFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;

// The name is quoted and escaped by the JSON writer, so it may hold any characters. The presets
// are pasted in as they stand and have to be a JSON array already.
juce::String reply (int n, const juce::String& name, const juce::String& presets)
{
    return "{\"n\":" + juce::String (n) + ",\"name\":" + juce::JSON::toString (name) + ",\"presets\":" + presets + "}";
}

// One result box as the installer asked for it, recorded and not shown.
struct Box
{
    juce::String title, message;
    juce::StringArray buttons;
    // Compared but not followed, as the component may be gone by the time a test looks. Null when
    // the box belongs to no component.
    juce::Component* attachedTo = nullptr;
};

// Holds the loopback service and catches the result boxes for the installer tests. The tests
// either call install() for one complete round trip or call the packs functions themselves when
// the moment in between matters.
struct InstallTest : ::testing::Test
{
    test::ScopedService service;
    std::vector<Box> boxes;

    InstallTest()
    {
        packs::setResultBoxForTesting ([this] (const juce::String& t, const juce::String& m, const juce::StringArray& b, juce::Component* c) {
            boxes.push_back ({ t, m, b, c });
        });
    }
    // The box handler captures this, so it has to be removed before the fixture goes.
    ~InstallTest() override { packs::setResultBoxForTesting ({}); }

    // Installs pack n against the route and waits for onDone; returns (count, text).
    std::pair<int, juce::String> install (int n, const juce::String& body, int status = 200)
    {
        // Sets the route again on each call, so one test can install several times with different
        // replies.
        service.server.route ("/api/pack", test::routeAnswer (status, body));
        int calls = 0;
        std::pair<int, juce::String> result;
        // The callback writes to locals of this method, which is why the method waits for the
        // answer before it returns.
        packs::downloadPack (n, [&] (int count, const juce::String& text) {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            ++calls;
            result = { count, text };
        });
        EXPECT_TRUE (service.waitFor ([&] { return calls > 0; }, 15000));
        // Gives a wrong second answer time to arrive before the count is checked.
        service.waitUntilIdle();
        EXPECT_EQ (calls, 1);
        return result;
    }

    // Shares its name with the packs namespace. In packs::downloadPack the compiler looks for a
    // namespace or type before the colons and ignores this function, so both can be used here.
    static juce::File packs() { return userPresetsFolder().getChildFile ("PACKS"); }

    // The failure text with the HTTP status in it. A reply that arrives with 200 but cannot be
    // used gives the same text with 200.
    static juce::String failed (int status)
    {
        return "The download didn't work (" + juce::String (status) + "). Write to " + supportEmail() + ".";
    }
};

TEST_F (InstallTest, WritesThePresetsIntoThePacksFolder)
{
    const auto [count, text] = install (12, reply (12, "Lo-Fi: Vol/2",
        "[{\"name\":\"Dusty Keys\",\"moves\":\"1 4 7\",\"fxMode\":3,\"seqRun\":true,\"seqRate\":2,\"seq\":\"R . U .\"},"
        "{\"name\":\"Half Step\",\"intensity\":62.5,\"vox\":\"pitch=1\"}]"));
    EXPECT_EQ (count, 2);
    EXPECT_TRUE (text.isEmpty());
    ASSERT_EQ (service.server.requestCount(), 1);
    EXPECT_EQ (service.server.requests()[0].target, "/api/pack?n=12&i=" + usage::usageId());

    // The folder name is the pack name without the characters a path cannot take: "Lo-Fi: Vol/2"
    // loses its colon and slash.
    const auto folder = packs().getChildFile ("Lo-Fi Vol2");
    ASSERT_TRUE (folder.isDirectory());
    const auto first = folder.getChildFile ("Dusty Keys.torvelin");
    ASSERT_TRUE (first.existsAsFile());
    juce::MemoryBlock written, expected;
    ASSERT_TRUE (first.loadFileAsData (written));
    ASSERT_TRUE (juce::File (TORVELIN_SOURCE_DIR).getChildFile ("tests/support/expected-pack-preset.torvelin").loadFileAsData (expected));
    // Compared byte for byte, so a change to how presets are written, even in blanks or attribute
    // order, needs the expected file changed with it.
    EXPECT_EQ (written, expected) << first.loadFileAsString();

    const auto second = folder.getChildFile ("Half Step.torvelin").loadFileAsString();
    EXPECT_TRUE (second.contains ("intensity=\"62.5\"")) << second;
    EXPECT_TRUE (second.contains ("vox=\"pitch=1\""));
    // Values the reply leaves out, such as rack here, are not written as empty attributes.
    EXPECT_FALSE (second.contains ("rack="));

    // At once in the user's presets, with their pack number and the pack's name as category.
    int found = 0;
    for (const auto& p : loadUserPresets())
        if (p.pack == 12)
        {
            ++found;
            // The category still has the colon and slash that the folder name lost, so it cannot
            // be taken from the folder.
            EXPECT_EQ (p.category, "Lo-Fi: Vol/2");
        }
    EXPECT_EQ (found, 2);
}

TEST_F (InstallTest, SameNamesAndMissingNames)
{
    const auto [count, text] = install (12, reply (12, "Pack", "[{\"name\":\"Twin\",\"fxMode\":1},{\"name\":\"Twin\",\"fxMode\":2},{}]"));
    // Counts the presets written, not the files left: the second Twin replaces the first, so three
    // presets make two files.
    EXPECT_EQ (count, 3);
    const auto folder = packs().getChildFile ("Pack");
    EXPECT_TRUE (folder.getChildFile ("Twin.torvelin").loadFileAsString().contains ("fxMode=\"2\""));
    EXPECT_TRUE (folder.getChildFile ("PRESET.torvelin").existsAsFile());
}

TEST_F (InstallTest, FailuresWriteNothingAndSayWhy)
{
    struct Case { const char* name; int n; juce::String body; int status; };
    const Case cases[] = {
        { "other pack", 7, reply (12, "Other", "[{\"name\":\"X\"}]"), 200 },
        { "not json", 12, "nope", 200 },
        { "no presets", 12, "{\"n\":12,\"name\":\"P\"}", 200 },
        { "no name", 12, reply (12, "   ", "[{\"name\":\"X\"}]"), 200 },
        { "404", 12, reply (12, "P", "[{\"name\":\"X\"}]"), 404 },
        { "500", 12, reply (12, "P", "[{\"name\":\"X\"}]"), 500 },
    };
    for (const auto& c : cases)
    {
        const auto [count, text] = install (c.n, c.body, c.status);
        EXPECT_EQ (count, 0) << c.name;
        EXPECT_EQ (text, failed (c.status)) << c.name;
        // An existing PACKS folder is allowed as long as no file lies in it. The cases share one
        // folder, so a file left by an earlier case would show up here as well.
        EXPECT_FALSE (packs().exists() && ! packs().findChildFiles (juce::File::findFiles, true).isEmpty()) << c.name;
    }

    // An empty array: the same text, after the folder was made.
    const auto [count, text] = install (12, reply (12, "Empty", "[]"));
    EXPECT_EQ (count, 0);
    EXPECT_EQ (text, failed (200));
    EXPECT_TRUE (packs().getChildFile ("Empty").isDirectory());
}

TEST_F (InstallTest, ARefusedPortCannotBeReached)
{
    web::setServiceBaseAddressForTesting ("http://127.0.0.1:" + juce::String (test::LoopbackServer::refusedPort()));
    int calls = 0;
    juce::String said;
    packs::downloadPack (12, [&] (int count, const juce::String& text) {
        ++calls;
        said = text;
        EXPECT_EQ (count, 0);
    });
    ASSERT_TRUE (service.waitFor ([&] { return calls == 1; }, 15000));
    // No reply means no status to report, so the text names the host, without its port.
    EXPECT_EQ (said, "Can't reach 127.0.0.1. Check your internet and try again.");
}

TEST_F (InstallTest, NamesThatTryToLeavePacksStayInside)
{
    // Placed where a pack named ".." would write: PACKS/../Mine.torvelin is this very file, so an
    // unchecked name would replace it.
    const auto mine = userPresetsFolder().getChildFile ("Mine.torvelin");
    ASSERT_TRUE (mine.replaceWithText ("<TORVELIN_PRESET name=\"Mine\"/>"));
    juce::MemoryBlock before;
    ASSERT_TRUE (mine.loadFileAsData (before));

    const auto [count, text] = install (12, reply (12, "..", "[{\"name\":\"Mine\"}]"));
    EXPECT_EQ (count, 1);
    juce::MemoryBlock after;
    ASSERT_TRUE (mine.loadFileAsData (after));
    EXPECT_EQ (after, before) << "the user's own preset is untouched";
    // A pack name with nothing usable left gives way to PACK and the number, and the preset lands
    // in that folder under its own name.
    EXPECT_TRUE (packs().getChildFile ("PACK 12").getChildFile ("Mine.torvelin").existsAsFile());

    // juce::File treats a path that starts with ~ as absolute on POSIX systems, so these names
    // could lead to a home folder. CON is a reserved device name on Windows.
    for (const auto& name : { juce::String ("."), juce::String ("...."), juce::String ("~"), juce::String ("~root"), juce::String ("CON") })
    {
        // The count is ignored, because what matters is where the files went. The preset named
        // Fine shows that bad neighbours do not stop a good one.
        install (12, reply (12, name, "[{\"name\":\"~\"},{\"name\":\"..\"},{\"name\":\"Fine\"}]"));
    }
    // Everything written lies inside PACKS; nothing beside the user's presets folder changed.
    for (const auto& f : userPresetsFolder().findChildFiles (juce::File::findFiles, true))
        if (f != mine)
        {
            EXPECT_TRUE (f.isAChildOf (packs())) << f.getFullPathName();
        }
    EXPECT_TRUE (packs().getChildFile ("PACK 12").getChildFile ("Fine.torvelin").existsAsFile());
    // The two places a wrong path would most likely end in: the home folder for ~ and the working
    // directory for a relative path.
    EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Fine.torvelin").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("Fine.torvelin").exists());
}

TEST_F (InstallTest, TheResultBoxAndFurther)
{
    int further = 0;
    auto owner = std::make_unique<juce::Component>();
    // Returns the callback that downloadPack would call. It holds the component through a
    // SafePointer, so it can be called after the component is deleted.
    auto report = packs::showPackInstallResult (juce::Component::SafePointer<juce::Component> (owner.get()), [&] (int) { ++further; });
    report (3, {});
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "TORVELIN Packs");
    EXPECT_EQ (boxes[0].message, "3 pack presets added. Find them in the preset menu under PACKS.");
    EXPECT_EQ (boxes[0].buttons, juce::StringArray ("OK"));
    EXPECT_EQ (boxes[0].attachedTo, owner.get());
    EXPECT_EQ (further, 1);

    // The user may close the window during a download. The message must still appear, now attached
    // to nothing.
    owner.reset();
    report (0, failed (404));
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[1].message, failed (404));
    EXPECT_EQ (boxes[1].attachedTo, nullptr);
    EXPECT_EQ (further, 1) << "only when presets were added";
}

TEST_F (InstallTest, GetItFreeInstallsAShelfPackFromTheStore)
{
    for (const char* id : { "p0", "p1" })
        packs::cubeImageCache().images[id] = {};
    ASSERT_TRUE (dataFolder().createDirectory());
    // Both packs cost the same, so the shelf is the one thing that can make the first one free.
    ASSERT_TRUE (dataFolder().getChildFile ("packs-test.json").replaceWithText (
        "{\"packs\":[{\"n\":12,\"id\":\"p0\",\"name\":\"Free One\",\"price\":\"$4.99\",\"buy\":\"https://" + trustedDomain()
        + "/b\"},{\"n\":13,\"id\":\"p1\",\"name\":\"Paid\",\"price\":\"$4.99\",\"buy\":\"https://" + trustedDomain() + "/b\"}]}"));
    // The delay of 200 ms leaves time to see the button in its ADDING... state.
    service.server.route ("/api/pack", test::routeAnswer (200, reply (12, "Free One", "[{\"name\":\"A\"}]"), 200));

    const auto weeklyFile = dataFolder().getChildFile ("weekly-test.json");
    // Has to exist before the store is built. The store reads it during construction, so weekly is
    // filled without a request to the service.
    ASSERT_TRUE (weeklyFile.replaceWithText ("{\"ok\":true,\"week\":3,\"shelf\":[\"p0\"]}"));
    auto store = std::make_unique<PackStore>();
    store->setSize (1080, 860);
    int changed = 0;
    store->onPacksChanged = [&] { ++changed; };
    ASSERT_TRUE (store->weekly.ok);

    store->openDetail (1);
    EXPECT_EQ (store->detail.getItButton.getButtonText(), juce::String::fromUTF8 ("GET IT \xc2\xb7 $4.99"));
    store->openDetail (0);
    EXPECT_EQ (store->detail.getItButton.getButtonText(), "GET IT FREE");
    store->detail.getItButton.onClick();
    EXPECT_EQ (store->detail.getItButton.getButtonText(), "ADDING...");
    // Calling onClick directly goes past the disabled state, so the handler itself has to ignore
    // the second click. The single request counted below proves that it does.
    EXPECT_FALSE (store->detail.getItButton.isEnabled());
    store->detail.getItButton.onClick(); // ignored while adding
    ASSERT_TRUE (service.waitFor ([&] { return ! boxes.empty(); }));
    EXPECT_EQ (service.server.requestCount(), 1);
    EXPECT_EQ (changed, 1);
    EXPECT_EQ (boxes[0].attachedTo, store.get());
    EXPECT_EQ (store->detail.getItButton.getButtonText(), "GET IT FREE");
    EXPECT_TRUE (store->detail.getItButton.isEnabled());

    // Closed meanwhile: the box goes to no component, nothing else is called.
    store->detail.getItButton.onClick();
    // The store is destroyed while its second install is still running, so the answer must not
    // touch it.
    store.reset();
    ASSERT_TRUE (service.waitFor ([&] { return boxes.size() == 2; }));
    EXPECT_EQ (boxes[1].attachedTo, nullptr);
    EXPECT_EQ (changed, 1);

    // Not ok: the pack's page as for any other pack.
    ASSERT_TRUE (weeklyFile.replaceWithText ("{\"ok\":false,\"shelf\":[\"p0\"]}"));
    // A new store is needed to read the changed file. With ok false the shelf is ignored although
    // it still lists p0.
    store = std::make_unique<PackStore>();
    store->setSize (1080, 860);
    store->openDetail (0);
    EXPECT_EQ (store->detail.getItButton.getButtonText(), juce::String::fromUTF8 ("GET IT \xc2\xb7 $4.99"));
}

} // namespace
