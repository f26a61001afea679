// Loads the built TORVELIN.vst3 as a host would: through JUCE's VST3 hosting for the processor, and
// through the module's own factory for the identity that a host's scanner reads.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vsttypes.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <cstring>
#include <memory>

namespace
{
    // The file the host is given: the bundle folder on Linux; on Windows JUCE 7's hosting wants the
    // module inside the bundle.
    juce::String pluginPath()
    {
        const juce::File module (juce::String (TORVELIN_VST3_MODULE));
       #if JUCE_WINDOWS
        return module.getFullPathName();
       #else
        return module.getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
       #endif
    }

    // Scans the plug-in on construction and makes instances from the first type found. The format
    // manager must outlive the create calls, so tests keep the Host alive beside the instance.
    struct Host
    {
        juce::AudioPluginFormatManager formats;
        juce::OwnedArray<juce::PluginDescription> types;

        Host()
        {
            // The manager takes ownership of the format passed to it, so the scan below uses a
            // separate local one.
            formats.addFormat (new juce::VST3PluginFormat());
            juce::VST3PluginFormat vst3;
            vst3.findAllTypesForFile (types, pluginPath());
        }

        std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512)
        {
            // An empty scan gives a null instance instead of an index into an empty array; callers
            // check for null before they use it.
            if (types.isEmpty())
                return {};
            juce::String error;
            auto instance = formats.createPluginInstance (*types[0], sampleRate, blockSize, error);
            // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
            // The error text is reported here and the null result then stops the calling test.
            EXPECT_TRUE (error.isEmpty()) << error;
            return instance;
        }
    };

    // The module's factory, asked directly as a scanner does.
    struct Module
    {
        using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*)();

       #if JUCE_WINDOWS
        HMODULE handle = LoadLibraryA (TORVELIN_VST3_MODULE);
        void* symbol (const char* name) { return handle ? (void*) GetProcAddress (handle, name) : nullptr; }
        ~Module() { if (handle) FreeLibrary (handle); }
       #else
        // RTLD_NOW resolves the module's undefined symbols at load, so an unresolved function
        // gives a null handle here and not a crash at its first call. RTLD_LOCAL keeps its exports
        // from satisfying symbols of libraries loaded later.
        void* handle = dlopen (TORVELIN_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
        void* symbol (const char* name) { return handle ? dlsym (handle, name) : nullptr; }
        // Unloading takes the code behind any factory pointer with it, so interfaces got through
        // this module must be released before it goes out of scope.
        ~Module() { if (handle) dlclose (handle); }
       #endif
    };

    // A VST3 class identifier as its four 32-bit words: the byte order of the 16 bytes differs
    // between Windows (COM order) and other systems, the words do not.
    std::array<uint32_t, 4> words (const Steinberg::TUID tuid)
    {
        const auto* b = reinterpret_cast<const uint8_t*> (tuid);
        // The bytes are widened to unsigned before the shift, as a byte of 0x80 or more shifted
        // left by 24 would not fit a signed int.
        auto be = [&] (int i) { return (uint32_t) b[i] << 24 | (uint32_t) b[i + 1] << 16 | (uint32_t) b[i + 2] << 8 | b[i + 3]; };
       #if COM_COMPATIBLE
        // COM order stores the first word as one little-endian 32-bit value and the second as two
        // little-endian 16-bit halves. 0xABCDEF01 lies in memory as 01 EF CD AB, and 0x9182FAEB as
        // 82 91 EB FA. The last eight bytes are in plain order on both layouts.
        const uint32_t w1 = (uint32_t) b[3] << 24 | (uint32_t) b[2] << 16 | (uint32_t) b[1] << 8 | b[0];
        const uint32_t w2 = (uint32_t) b[5] << 24 | (uint32_t) b[4] << 16 | (uint32_t) b[7] << 8 | b[6];
        return { w1, w2, be (8), be (12) };
       #else
        return { be (0), be (4), be (8), be (12) };
       #endif
    }

    juce::String utf16 (const Steinberg::char16* s)
    {
        // The SDK and JUCE may use different types for a 16-bit character, so the pointer is
        // reinterpreted without conversion. The text must end in a zero.
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s)));
    }
}

TEST (Vst3Host, SeesOneEffectWithAllParametersAndTheHostBypass)
{
    Host host;
    // Fatal, because the next line takes element 0 of the scan's result.
    ASSERT_EQ (host.types.size(), 1) << "no VST3 found at " << pluginPath();
    const auto& d = *host.types[0];
    EXPECT_EQ (d.name, "TORVELIN");
    EXPECT_EQ (d.manufacturerName, "TORVELIN Audio");
    EXPECT_EQ (d.version, "0.7.262");
    EXPECT_FALSE (d.isInstrument);

    auto plugin = host.create();
    ASSERT_NE (plugin, nullptr);
    // The 268 parameters at indices 0 to 267, plus one for the bypass.
    EXPECT_EQ (plugin->getParameters().size(), 268 + 1);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    // Names at both ends pin the order: a parameter inserted between them would move the last one.
    // The state test below addresses parameters by index and relies on that order.
    EXPECT_EQ (plugin->getParameters()[0]->getName (100), "Intensity");
    EXPECT_EQ (plugin->getParameters()[267]->getName (100), "Rack Order");
    // A single program: JUCE's VST3 wrapper then publishes no program list, so the host sees none.
    EXPECT_LE (plugin->getNumPrograms(), 1);
    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 6.0);
}

TEST (Vst3Host, ProcessesABlock)
{
    Host host;
    auto plugin = host.create();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin ((float) i * 0.05f));
    juce::MidiBuffer midi;
    // The buffer is processed in place and not refilled, so from the second pass on the input is
    // the previous pass's output.
    for (int b = 0; b < 8; ++b)
        plugin->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    // Finite samples alone would also pass for silence, so some signal must be left. The magnitude
    // is the largest over both channels.
    EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f);
    plugin->releaseResources();
}

TEST (Vst3Host, StateSavedThroughTheHostRestoresThroughTheHost)
{
    Host host;
    auto a = host.create();
    ASSERT_NE (a, nullptr);
    auto& params = a->getParameters();
    // Host values are normalised to 0..1, so 0.72 stands for 72 on the parameter's own scale.
    params[0]->setValueNotifyingHost (0.72f);  // intensity 72
    params[8]->setValueNotifyingHost (1.0f);   // fxMode: MORE FX
    params[24]->setValueNotifyingHost (0.25f); // band 1 gain

    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    // A second instance starts without the values set above, so they can reach it only through the
    // saved state.
    auto b = host.create();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (b->getParameters()[0]->getValue(), 0.72f, 1e-4f);
    EXPECT_NEAR (b->getParameters()[8]->getValue(), 1.0f, 1e-4f);
    EXPECT_NEAR (b->getParameters()[24]->getValue(), 0.25f, 1e-4f);
    // The text confirms that the normalised value selects the intended choice, which the number
    // alone would not show.
    EXPECT_EQ (b->getParameters()[8]->getCurrentValueAsText(), "MORE FX");
}

TEST (Vst3Host, TheOneProgramHasAName)
{
    // Validators read the program list a host would show: JUCE publishes one list with the one
    // program, through the component's unit information.
    Host host;
    auto plugin = host.create();
    ASSERT_NE (plugin, nullptr);

    // JUCE hands the visitor the VST3 side of a hosted plug-in. The component pointer is borrowed
    // from the instance and is not released here; it stays null if the VST3 callback does not run.
    struct Visitor : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    plugin->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    // A successful query adds a reference, which the release at the end of the test gives back.
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    // Lists are enumerated by index but named by ID, so this call must come first to supply
    // list.id for getProgramName.
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    ASSERT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (utf16 (name), "TORVELIN");
    units->release();
}

TEST (Vst3Host, BoolParametersRestoreExactlyAsSaved)
{
    // A host may set a bool to any raw value; the state holds 0 or 1, and a restore must bring the
    // bool back to exactly that, also when the raw value in between reads as the same state.
    Host host;
    auto plugin = host.create();
    ASSERT_NE (plugin, nullptr);

    std::vector<juce::AudioProcessorParameter*> bools;
    // A two-state parameter may be marked as boolean or merely report two steps, so either counts.
    for (auto* p : plugin->getParameters())
        if (p->isBoolean() || p->getNumSteps() == 2)
            bools.push_back (p);
    // With an empty list the loops below would pass without checking anything.
    ASSERT_GE (bools.size(), 3u);

    struct Case { float before, between, restored; };
    // In the first case 0.96 is saved as 1 while 0.5958 already reads as on, so a restore that
    // compared only on and off would leave 0.5958 in place. The second case is its mirror image
    // for off; the last two cross to the other state in between.
    for (const auto& c : { Case { 0.96f, 0.5958f, 1.0f }, Case { 0.04f, 0.41f, 0.0f }, Case { 0.7f, 0.2f, 1.0f },
                           Case { 0.3f, 0.8f, 0.0f } })
    {
        for (auto* p : bools)
            p->setValueNotifyingHost (c.before);

        juce::MemoryBlock state;
        plugin->getStateInformation (state);

        for (auto* p : bools)
            p->setValueNotifyingHost (c.between);
        plugin->setStateInformation (state.getData(), (int) state.getSize());

        // Exact comparison is intended: 0 and 1 have exact float values, and a leftover raw value
        // must fail.
        for (auto* p : bools)
            EXPECT_EQ (p->getValue(), c.restored) << p->getName (100) << " set " << c.before << ", then " << c.between;
    }
}

TEST (Vst3Host, ReportedLatencyReachesTheHost)
{
    Host host;
    auto plugin = host.create();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 0); // zero-latency equaliser

    juce::AudioProcessorParameter* phase = nullptr;
    // Found by display name, so this test does not depend on the parameter's index.
    for (auto* p : plugin->getParameters())
        if (p->getName (100) == "EQ Phase Mode")
            phase = p;
    ASSERT_NE (phase, nullptr);
    phase->setValueNotifyingHost (1.0f); // LINEAR PHASE

    plugin->releaseResources();
    // Preparing again starts processing with the new phase mode already set.
    plugin->prepareToPlay (48000.0, 512);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000; // the host hears of it on the message thread
    // This test runs on the message thread itself, so it has to dispatch messages in short slices;
    // merely sleeping would hold back the update it waits for. After five seconds the loop gives
    // up and the check below fails instead of hanging.
    while (plugin->getLatencySamples() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_GT (plugin->getLatencySamples(), 0);
}

TEST (Vst3Host, AcceptsMonoAndStereoButNotMixed)
{
    Host host;
    auto plugin = host.create();
    ASSERT_NE (plugin, nullptr);

    auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using S = juce::AudioChannelSet;
    // These calls only ask whether a layout would be accepted; they do not switch the instance to
    // it.
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (S::stereo(), S::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (S::mono(), S::mono())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (S::mono(), S::stereo())));
}

TEST (Vst3Host, FactoryPresentsTheAudioModuleThenTheController)
{
    // Declared first so that it is destroyed last, after the interfaces obtained from it have been
    // released.
    Module module;
    ASSERT_NE (module.handle, nullptr);
    auto getFactory = reinterpret_cast<Module::GetFactory> (module.symbol ("GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
   #if JUCE_WINDOWS
    EXPECT_NE (module.symbol ("InitDll"), nullptr);
    EXPECT_NE (module.symbol ("ExitDll"), nullptr);
   #else
    EXPECT_NE (module.symbol ("ModuleEntry"), nullptr);
    EXPECT_NE (module.symbol ("ModuleExit"), nullptr);
    using Entry = bool (PLUGIN_API*) (void*);
    // On this platform the module must be initialised with its library handle before the factory
    // is requested. ModuleExit at the end of the test is the matching call.
    ASSERT_TRUE (reinterpret_cast<Entry> (module.symbol ("ModuleEntry")) (module.handle));
   #endif

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "TORVELIN Audio");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    // The later factory interfaces are queried from the first: version 2 adds sub-categories and
    // version strings, version 3 the UTF-16 text. Both queries add a reference.
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2_iid, (void**) &factory2), Steinberg::kResultOk);
    Steinberg::IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory3_iid, (void**) &factory3), Steinberg::kResultOk);

    const uint32_t manufacturer = 0x54766C6E; // 'Tvln'
    const uint32_t pluginCode = 0x54766C31;   // 'Tvl1'
    // The two IDs differ only in their second word. Hosts store class IDs in projects to find a
    // plug-in again, so a change here would make saved sessions lose it.
    const std::array<uint32_t, 4> expectedIds[] = {
        { 0xABCDEF01, 0x9182FAEB, manufacturer, pluginCode },
        { 0xABCDEF01, 0x1234ABCD, manufacturer, pluginCode },
    };
    const char* categories[] = { "Audio Module Class", "Component Controller Class" };

    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        // Comparing words and not raw bytes lets one table serve both byte orders.
        EXPECT_EQ (words (c.cid), expectedIds[i]) << i;
        EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_STREQ (c.category, categories[i]);
        EXPECT_STREQ (c.name, "TORVELIN");
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_STREQ (c.subCategories, "Fx|Distortion|Reverb");
        EXPECT_STREQ (c.vendor, "TORVELIN Audio");
        EXPECT_STREQ (c.version, "0.7.262");
        EXPECT_STREQ (c.sdkVersion, kVstVersionString); // the SDK compiled into the plug-in

        // The wide record repeats the names and versions in UTF-16, but its category fields stay
        // 8-bit, hence the two kinds of comparison below.
        Steinberg::PClassInfoW w;
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &w), Steinberg::kResultOk);
        EXPECT_EQ (words (w.cid), expectedIds[i]);
        EXPECT_EQ (utf16 (w.name), "TORVELIN");
        EXPECT_EQ (utf16 (w.vendor), "TORVELIN Audio");
        EXPECT_EQ (utf16 (w.version), "0.7.262");
        EXPECT_EQ (utf16 (w.sdkVersion), kVstVersionString);
        EXPECT_STREQ (w.category, categories[i]);
        EXPECT_STREQ (w.subCategories, "Fx|Distortion|Reverb");
    }

    // All three references go back before ModuleExit shuts the module down and the Module
    // destructor unloads it.
    factory3->release();
    factory2->release();
    factory->release();
   #if ! JUCE_WINDOWS
    using Exit = bool (PLUGIN_API*)();
    reinterpret_cast<Exit> (module.symbol ("ModuleExit"))();
   #endif
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Sets up JUCE's message manager on this thread and must live until the tests have run; the
    // return value is computed before it shuts JUCE down.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
