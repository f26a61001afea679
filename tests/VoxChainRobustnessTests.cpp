#include "VoxChainRig.h"

//==============================================================================
// Robustness

TEST (VoxChain, LoudInputStaysFiniteAtEveryRate)
{
    for (double sr : { 8000.0, 44100.0, 96000.0 })
        for (const char* spec : { "", everythingSpec })
        {
            ChainRig rig (spec[0] == 0 ? parseSpec (defaultVocalChainSpec()) : parseSpec (spec), sr);
            juce::Random random (11);
            std::vector<float> x ((size_t) (1.5 * sr));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = 8.0f * (float) std::sin (2.0 * torvelin::test::voxPi * 180.0 * (double) i / sr)
                       + 4.0f * (random.nextFloat() - 0.5f);
            const auto y = rig.run (x);
            for (size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i])) << sr << " " << i;
                ASSERT_LE (std::abs (y.left[i]), 0.98f);
                ASSERT_LE (std::abs (y.right[i]), 0.98f);
            }
            EXPECT_GT (rms (y.left.data(), (int) sr, (int) x.size()), 0.05) << sr; // and not silenced
        }
}

namespace
{
    // Every field of a spec with every stage playing, each with "#" where a bad value goes.
    std::vector<std::string> malformedSpecs()
    {
        const char* const base = "tune=1;key=2;scale=0;room=0.5:0.2;plate=1:0.2:300:6000;shimmer=0.3;layers=7:0.3;"
                                 "slaps=30:0.2:1;e16=0.3:0.2;pp=0.5:0.4:0.2:0.5;tape=120:0.3:0.2;double=0.2;"
                                 "flange=0.1;micro=0.1;chorus=0.1;thick=0.1;hp2=120;lp2=9000;grit=2;wob=5:30:0.1";
        const char* const fields[] = {
            "tune=#", "speed=#", "trans=#", "vib=#", "human=#", "amount=#", "flex=#", "key=#", "scale=#", "auto=#",
            "wob=#:40:0.1", "wob=5:#:0.1", "wob=5:40:#", "hpf=#",
            "c1=#:3:10:120:3", "c1=-20:#:10:120:3", "c1=-20:3:#:120:3", "c1=-20:3:10:#:3", "c1=-20:3:10:120:#",
            "c2=#", "drive=#", "gritmix=#", "exc=#", "eq=#:1000:6", "eq=1:#:6", "eq=1:1000:#", "eq=2:#:#", "eq=0:#:0",
            "level=#", "hp2=#", "lp2=#", "grit=#", "dry=#", "out=#", "layers=#:0.5", "layers=12:#",
            "double=#", "flange=#", "micro=#", "chorus=#", "thick=#", "slaps=#:0.3:1", "slaps=30:#:1", "slaps=0:#:0",
            "e16=#:0.3", "e16=0.3:#", "pp=#:0.4:0.3:0.5", "pp=0.5:#:0.3:0.5", "pp=0.5:0.4:#:0.5", "pp=0.5:0.4:0.3:#",
            "tape=#:0.3:0.3", "tape=120:#:0.3", "tape=120:0.3:#", "room=#:0.3", "room=0.5:#",
            "plate=#:0.3:300:6000", "plate=2:#:300:6000", "plate=2:0.5:#:6000", "plate=2:0.5:300:#", "shimmer=#",
        };
        const char* const values[] = { "3e38", "1e30", "780", "-1e30", "-100", "0", "1e-40", "nan", "-inf" };

        std::vector<std::string> specs;
        for (const char* field : fields)
            for (const char* value : values)
            {
                std::string f = field;
                for (size_t at; (at = f.find ('#')) != std::string::npos;)
                    f.replace (at, 1, value);
                specs.push_back (std::string (base) + ";" + f);
            }
        return specs;
    }

    ::testing::AssertionResult finiteAndClipped (const Stereo& y)
    {
        for (size_t i = 0; i < y.left.size(); ++i)
            for (float v : { y.left[i], y.right[i] })
                if (! std::isfinite (v) || std::abs (v) > 0.98f)
                    return ::testing::AssertionFailure() << "sample " << i << " is " << v;
        return ::testing::AssertionSuccess();
    }
}

TEST (VoxChain, MalformedSpecsPlayFiniteAndTheDefaultSoundReturns)
{
    // One chain takes every malformed spec in turn, as a host restoring damaged states would give
    // them; each plays finite and within the soft clip. A default spec and a prepare then bring
    // back exactly the sound of a new chain.
    const double sr = 44100.0;
    const int block = 512;
    const auto voice = harmonicTone (torvelin::test::midiToHz (57.0), sr, 2048, 0.8f, 5);
    const auto defaultParams = parseSpec (defaultVocalChainSpec());

    ChainRig rig (defaultParams, sr, block);
    for (const auto& spec : malformedSpecs())
    {
        rig.chain->setParams (parseSpec (spec));
        ASSERT_TRUE (finiteAndClipped (rig.run (voice, 124.0, 2.0f))) << spec;
    }

    // The two that used to blow up, each long enough to have done so, and a new spec after each.
    for (const char* spec : { "c1=-20:3:10:120:780", "plate=2:0.5:300:-100" })
    {
        rig.chain->setParams (parseSpec (spec));
        const auto line = harmonicTone (torvelin::test::midiToHz (57.0), sr, (int) sr, 0.8f, 5);
        ASSERT_TRUE (finiteAndClipped (rig.run (line))) << spec;
        EXPECT_GT (rms (rig.run (line).left.data(), 0, (int) sr), 0.01) << spec;
        rig.chain->setParams (defaultParams);
        ASSERT_TRUE (finiteAndClipped (rig.run (line))) << "default after " << spec;
        EXPECT_GT (rms (rig.run (line).left.data(), 0, (int) sr), 0.01) << "default after " << spec;
    }

    {
        // Sixteen bands boosting together behind the full make-up: a lead whose square overflows
        // a float must not stop the leveller for good.
        std::string loudest = "tune=0;c1=0:1:10:120:40;c2=1;eq=";
        for (int i = 0; i < 16; ++i)
            loudest += (i > 0 ? "," : "") + std::string ("2:100:24");
        rig.chain->setParams (parseSpec (loudest));
        const auto line = harmonicTone (torvelin::test::midiToHz (57.0), sr, (int) sr, 0.8f, 5);
        ASSERT_TRUE (finiteAndClipped (rig.run (line)));

        auto calm = parseSpec ("tune=0");
        rig.chain->setParams (calm);
        ChainRig reference (calm, sr, block);
        const auto longLine = harmonicTone (torvelin::test::midiToHz (57.0), sr, 8 * (int) sr, 0.1f, 5);
        rig.run (longLine);
        reference.run (longLine);
        EXPECT_NEAR (rig.chain->getLevelGainDb(), reference.chain->getLevelGainDb(), 0.5);
    }

    rig.chain->setParams (defaultParams);
    rig.chain->prepare (sr, block, 2);
    ChainRig fresh (defaultParams, sr, block);
    // The key the tuner found stays (and with it the automatic key), as on any prepare.
    fresh.chain->getTuner().detectedTonic.store (rig.chain->getTuner().detectedTonic.load());
    fresh.chain->getTuner().detectedMode.store (rig.chain->getTuner().detectedMode.load());

    const auto line = harmonicTone (torvelin::test::midiToHz (57.3), sr, (int) sr, 0.5f, 5);
    const auto a = rig.run (line);
    const auto b = fresh.run (line);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_GT (rms (a.left.data(), 0, (int) sr), 0.01);
}

TEST (VoxChain, ResetClearsEveryState)
{
    // After a chunk gone non-finite the output guard resets the chain: from then on it plays as a
    // new chain with the same settings would, and silence stays silence.
    const double sr = 48000.0;
    const auto everything = parseSpec (everythingSpec);
    const auto line = harmonicTone (torvelin::test::midiToHz (60.2), sr, 24000, 0.6f, 5);

    ChainRig rig (everything, sr);
    auto poisoned = line;
    poisoned[5000] = std::numeric_limits<float>::quiet_NaN();
    rig.run (poisoned);
    rig.chain->reset();

    const std::vector<float> silence (4800, 0.0f);
    const auto quiet = rig.run (silence);
    for (size_t i = 0; i < silence.size(); ++i)
        ASSERT_TRUE (quiet.left[i] == 0.0f && quiet.right[i] == 0.0f) << i;
    rig.chain->reset();

    ChainRig fresh (everything, sr);
    fresh.chain->getTuner().detectedTonic.store (rig.chain->getTuner().detectedTonic.load());
    fresh.chain->getTuner().detectedMode.store (rig.chain->getTuner().detectedMode.load());
    const auto a = rig.run (line);
    const auto b = fresh.run (line);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (rig.chain->getCompressor (1).envelope, fresh.chain->getCompressor (1).envelope);
    EXPECT_EQ (rig.chain->getLevelGainDb(), fresh.chain->getLevelGainDb());
}

TEST (VoxChain, SettingsAreHeldToTheirStableRanges)
{
    const double sr = 48000.0;
    ChainRig rig ("c1=-20:3:10:120:780;plate=2:0.5:300:-100;room=1e30:9;gritmix=7;exc=1e9;eq=1:1000:900;"
                  "layers=400:1e20;slaps=30:-1e9:1;pp=0.5:0.4:1e9:5;double=1e30",
                  sr);
    const auto& p = rig.chain->getParams();
    EXPECT_EQ (p.c1[4], 40.0f);
    EXPECT_EQ (p.plate[3], 1.0f);
    EXPECT_EQ (p.plate[2], 300.0f);
    EXPECT_EQ (p.room[0], 60.0f);
    EXPECT_EQ (p.room[1], 4.0f);
    EXPECT_EQ (p.gritmix, 1.0f);
    EXPECT_EQ (p.exc, 20.0f);
    EXPECT_EQ (p.eq[0].db, 24.0f);
    EXPECT_EQ (p.layers[0].semitones, 36.0f);
    EXPECT_EQ (p.layers[0].gain, 4.0f);
    EXPECT_EQ (p.slaps[0].level, -4.0f);
    EXPECT_EQ (p.pp[2], 4.0f);
    EXPECT_EQ (p.pp[3], 1.0f);
    EXPECT_EQ (p.doubler, 4.0f);
    EXPECT_EQ (VoxChain::stableParams (parseSpec ("plate=2:0.5:300:90000"), sr).plate[3], (float) (0.49 * sr));

    // Every chain that is shipped passes unchanged.
    for (const auto& preset : torvelin::getFactoryPresets())
        if (preset.fxMode == 7)
        {
            const auto given = parseSpec (preset.vox);
            const auto held = VoxChain::stableParams (given, 44100.0);
            EXPECT_EQ (juce::MemoryBlock (&held, sizeof (held)), juce::MemoryBlock (&given, sizeof (given))) << preset.name;
        }
}

TEST (VoxChain, EveryFactoryChainPlaysASungLineCleanly)
{
    // One chain taking each factory vocal chain in turn, as a user browsing presets would, with a
    // loud, slightly detuned voice and intensity at its maximum.
    const double sr = 48000.0;
    ChainRig rig ("", sr);
    const auto x = harmonicTone (torvelin::test::midiToHz (57.3), sr, 14400, 0.8f, 5);
    int chains = 0;
    for (const auto& preset : torvelin::getFactoryPresets())
    {
        if (preset.fxMode != 7)
            continue;
        ++chains;
        rig.chain->setParams (parseSpec (preset.vox));
        const auto y = rig.run (x, 124.0, 2.0f);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i]) && std::abs (y.left[i]) <= 0.98f
                         && std::abs (y.right[i]) <= 0.98f) << preset.name << " " << i;
        EXPECT_GT (rms (y.left.data(), 4800, 14400), 0.01) << preset.name;
    }
    EXPECT_EQ (chains, 100);
}

TEST (VoxChain, ProcessingAndReconfiguringAllocateNothing)
{
    ChainRig rig (defaultVocalChainSpec().toRawUTF8());
    const auto x = harmonicTone (220.0, 48000.0, 512, 0.3f, 3);
    std::vector<float> l (512), r (512);
    const auto everything = parseSpec (everythingSpec);

    AllocationGuard guard;
    rig.chain->process (x.data(), l.data(), r.data(), 512, 120.0, 1.0f);
    rig.chain->setParams (everything);
    rig.chain->process (x.data(), l.data(), r.data(), 512, 120.0, 1.0f);
    rig.chain->setParams (parseSpec (""));
    rig.chain->process (x.data(), l.data(), r.data(), 512, 120.0, 1.0f);
    EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations";
}

TEST (VoxChain, UnpreparedChainIsSilent)
{
    auto chain = std::make_unique<VoxChain>();
    chain->setParams (parseSpec (everythingSpec)); // kept, configured at prepare
    const auto x = harmonicTone (220.0, 48000.0, 2048, 0.3f);
    std::vector<float> l (2048, 1.0f), r (2048, 1.0f);
    chain->process (x.data(), l.data(), r.data(), 2048, 120.0, 1.0f);
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE (l[(size_t) i] == 0.0f && r[(size_t) i] == 0.0f);

    chain->prepare (48000.0, 2048, 2);
    EXPECT_EQ (chain->getEqCount(), 5);
    chain->process (x.data(), l.data(), r.data(), 2048, 120.0, 1.0f);
    EXPECT_GT (rms (l.data(), 1024, 2048), 0.0); // after the tuner's own window delay
}

TEST (VoxChain, DryOnlyChunksAreTheFullRenderAndKeepTheLinesForWhatComesOn)
{
    // With nothing but the dry lead playing, a chunk takes a shorter path. A slap-back at level 0
    // changes nothing that is heard (it adds 0) but takes the full path: the two must agree to the
    // bit, also after a doubler, the slap-backs and harmony voices come on (which read the delay
    // lines and the voices' sizes the shorter path kept), at rates with two and four samples per
    // analysis sample and in a block size that is no multiple of 64.
    for (const double sr : { 44100.0, 96000.0 })
    {
        const auto voice = harmonicTone (196.0, sr, (int) (1.5 * sr), 0.3f, 6);
        for (const char* base : { "tune=0", "tune=1" })
        {
            ChainRig plain (base, sr, 300), full ((std::string (base) + ";slaps=25:0:0").c_str(), sr, 300);
            const auto a = plain.run (voice), b = full.run (voice);
            ASSERT_EQ (a.left, b.left) << base << " at " << sr;
            ASSERT_EQ (a.right, b.right) << base << " at " << sr;

            const std::string later = std::string (base) + ";double=0.4;slaps=25:0.3:0,60:0.12:1;layers=7:0.5";
            plain.chain->setParams (parseSpec (later));
            full.chain->setParams (parseSpec (later));
            const auto c = plain.run (voice), d = full.run (voice);
            EXPECT_EQ (c.left, d.left) << base << " at " << sr;
            EXPECT_EQ (c.right, d.right) << base << " at " << sr;
        }
    }
}
