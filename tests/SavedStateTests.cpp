/*
 * Pins down the state that a host saves and restores: getStateInformation writes framed XML,
 * setStateInformation reads it, and the tests look at the bytes, the attributes or a second
 * processor restored from them. Parameters, cube turns, steps, vocal text and preset name come
 * first, then the loop, which travels as a WAV inside an attribute. A blob that is no valid state
 * must change nothing at all. Inside a valid one, a missing part takes its default, except that
 * the window scale and the loop stay as they were.
 */
#include "support/AllocationGuard.h"
#include "support/HostHarness.h"
#include "presets/factory/FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <cstring>

using torvelin::moveFromIndex;
using Command = TorvelinProcessor::CubeCommand;

namespace
{
    juce::MemoryBlock stateOf (TorvelinProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Uses JUCE's own reader rather than the processor's restore, so the saved blob is judged by
    // itself. The result is null if the frame or the XML is not valid.
    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    uint32_t readLE32 (const juce::MemoryBlock& b, size_t offset)
    {
        // memcpy, because the offset need not be aligned for a 32-bit read. The swap makes the
        // result the same on big-endian machines. The block must hold four bytes from the offset
        // on.
        uint32_t v;
        std::memcpy (&v, static_cast<const char*> (b.getData()) + offset, 4);
        return juce::ByteOrder::swapIfBigEndian (v);
    }

    // Turns by the command path, so that the cube and its history change together. Indices run
    // from 0 to 17.
    void move (TorvelinProcessor& p, int index) { p.handleCommand (Command::move (moveFromIndex (index))); }
}

TEST (SavedState, BlobIsFramedXml)
{
    TorvelinProcessor p;
    const auto blob = stateOf (p);
    // Four bytes of magic, four of length and a closing zero make nine bytes around the text, and
    // the length field counts the text alone.
    ASSERT_GT (blob.getSize(), 9u);
    // Stored least significant byte first, so 0x56, 0x43, 0x32, 0x21 come out as the characters
    // "VC2!" checked next.
    EXPECT_EQ (readLE32 (blob, 0), 0x21324356u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);
    EXPECT_EQ (readLE32 (blob, 4), (uint32_t) blob.getSize() - 9u);
    EXPECT_EQ (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    const juce::String text (static_cast<const char*> (blob.getData()) + 8);
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));
}

TEST (SavedState, FreshStateCarriesItsAttributes)
{
    TorvelinProcessor p;
    auto xml = xmlOf (stateOf (p));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    EXPECT_EQ (xml->getStringAttribute ("moves"), "");
    // An absent attribute also reads as "", so its presence needs a check of its own.
    EXPECT_TRUE (xml->hasAttribute ("moves"));
    EXPECT_EQ (xml->getStringAttribute ("seq"), "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "INIT");
    EXPECT_EQ (xml->getStringAttribute ("vox"), torvelin::vox::defaultVocalChainSpec());
    // Notes, window scale and loop are written only when there is something to save, and a fresh
    // processor has none of them.
    EXPECT_FALSE (xml->hasAttribute ("voxNotes"));
    EXPECT_FALSE (xml->hasAttribute ("uiScale"));
    EXPECT_EQ (xml->getIntAttribute ("engine"), 2);
    EXPECT_FALSE (xml->hasAttribute ("loopWav"));
    EXPECT_EQ (xml->getNumChildElements(), 268);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("PARAM"));
}

TEST (SavedState, RoundTripRestoresTheSession)
{
    TorvelinProcessor a;
    a.setParameterPlain (juce::String ("intensity"), 72.0f);
    a.setParameterPlain (juce::String ("fxMode"), 6.0f);
    a.setParameterPlain (juce::String ("b12Gain"), -4.5f);
    for (int i : { 0, 4, 9, 13, 17, 2 })
        move (a, i);
    // Steps 0, 3, 6 and so on up to 15 rest; the others hold their own index, so a shifted list
    // would not match.
    for (int i = 0; i < 16; ++i)
        a.seqSteps[(size_t) i].store (i % 3 == 0 ? -1 : i);
    a.setPresetName ("SOME PRESET");
    a.setVocalChain ("tune=0.5;hpf=80");
    a.setVocalNotes ({ { 1.5, 2.25, 60.5f, 0.0f }, { 3.0, 4.0, 62.0f, -1.25f } });
    a.uiScale = 1.25f;

    const auto blob = stateOf (a);
    auto xml = xmlOf (blob);
    EXPECT_EQ (xml->getStringAttribute ("moves"), "0 4 9 13 17 2");
    // A note is start:end:note:edit with four, four, two and three decimals, and commas part the
    // notes.
    EXPECT_EQ (xml->getStringAttribute ("voxNotes"), "1.5000:2.2500:60.50:0.000,3.0000:4.0000:62.00:-1.250");

    TorvelinProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_FLOAT_EQ (b.rawParameter ("intensity")->load(), 72.0f);
    EXPECT_FLOAT_EQ (b.rawParameter ("fxMode")->load(), 6.0f);
    EXPECT_FLOAT_EQ (b.rawParameter ("b12Gain")->load(), -4.5f);
    EXPECT_EQ (b.getCube(), a.getCube());
    EXPECT_EQ (b.getHistory(), a.getHistory());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (b.seqSteps[(size_t) i].load(), a.seqSteps[(size_t) i].load());
    EXPECT_EQ (b.getPresetName(), "SOME PRESET");
    EXPECT_EQ (b.vocalChainText, "tune=0.5;hpf=80");
    ASSERT_EQ (b.vocalNotes.size(), 2u);
    EXPECT_DOUBLE_EQ (b.vocalNotes[0].start, 1.5);
    EXPECT_DOUBLE_EQ (b.vocalNotes[0].end, 2.25);
    EXPECT_FLOAT_EQ (b.vocalNotes[0].note, 60.5f);
    EXPECT_FLOAT_EQ (b.vocalNotes[1].edit, -1.25f);
    EXPECT_FLOAT_EQ (b.uiScale.load(), 1.25f);
    EXPECT_EQ (b.getEngineVersion(), 2);
    // "SOME PRESET" is not in the factory table, so the drum flag stays off.
    EXPECT_FALSE (b.drumPreset.load());
    EXPECT_EQ (b.getAppliedFxMode(), 6);

    // The restore counts as one change and one serial step; no turn is animated.
    EXPECT_EQ (b.changeCounter.load(), 1);
    EXPECT_EQ (b.getMoveSerial(), 1u);
    TorvelinProcessor::CubeEvent events[64];
    EXPECT_EQ (b.readEvents (events), 0);
    const auto snap = b.getSnapshot();
    EXPECT_EQ (snap.cube, a.getCube());
    EXPECT_EQ (snap.historyLength, 6);
    EXPECT_EQ (snap.serial, 1u);

    // Undo walks back through the restored turns, newest first.
    b.handleCommand (Command::ofType (torvelin::cmdUndo));
    // The last turn, index 2, is the one undone, so the first five played on a solved cube give
    // the expected state.
    auto expected = torvelin::CubeState();
    for (int i : { 0, 4, 9, 13, 17 })
        expected.applyMove (moveFromIndex (i));
    EXPECT_EQ (b.getCube(), expected);
}

TEST (SavedState, MissingAttributesTakeTheirDefaults)
{
    TorvelinProcessor p;
    // The processor first gets a scale, a turn and a step of its own, so that the checks can tell
    // a value that was reset from one that was kept.
    p.uiScale = 1.5f;
    move (p, 0);
    p.seqSteps[0].store (5);

    // A state of an older version: parameters only, with a short step list.
    juce::XmlElement xml ("PARAMS");
    xml.setAttribute ("seq", "3 4");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (p.getCube(), torvelin::CubeState());
    EXPECT_TRUE (p.getHistory().empty());
    EXPECT_EQ (p.seqSteps[0].load(), 3);
    EXPECT_EQ (p.seqSteps[1].load(), 4);
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ (p.seqSteps[(size_t) i].load(), -1);
    EXPECT_EQ (p.getPresetName(), "INIT");
    EXPECT_EQ (p.vocalChainText, torvelin::vox::defaultVocalChainSpec());
    EXPECT_FLOAT_EQ (p.uiScale.load(), 1.5f); // no "uiScale": the scale stays
    // A new processor is version 2, but a state without the attribute counts as version 1.
    EXPECT_EQ (p.getEngineVersion(), 1);
    EXPECT_FLOAT_EQ (p.rawParameter ("intensity")->load(), 35.0f);

    // A version-1 state saves as version 1 again.
    EXPECT_EQ (xmlOf (stateOf (p))->getIntAttribute ("engine"), 1);

    // Without "seq" at all every step rests.
    juce::XmlElement bare ("PARAMS");
    juce::AudioProcessor::copyXmlToBinary (bare, blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // Steps 0 and 1 held 3 and 4 from the state before, so a missing list clears the steps and
    // does not keep them.
    for (auto& s : p.seqSteps)
        EXPECT_EQ (s.load(), -1);
}

TEST (SavedState, OddTokensReadAsTheStateAlwaysHas)
{
    TorvelinProcessor p;
    juce::XmlElement xml ("PARAMS");
    xml.setAttribute ("moves", "4  x 19 -1");
    xml.setAttribute ("voxNotes", "1:2:60,1.5:2.25:60.5:0");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    // "x" reads as 0 (R), 19 as S', -1 as R; the empty token between the blanks is skipped.
    ASSERT_EQ (p.getHistory().size(), 4u);
    EXPECT_EQ (torvelin::moveToIndex (p.getHistory()[0]), 4);
    EXPECT_EQ (torvelin::moveToIndex (p.getHistory()[1]), 0);
    // Indices are clamped to 0 to 17, so 19 becomes 17 and -1 becomes 0.
    EXPECT_EQ (torvelin::moveToIndex (p.getHistory()[2]), 17);
    EXPECT_EQ (torvelin::moveToIndex (p.getHistory()[3]), 0);

    ASSERT_EQ (p.vocalNotes.size(), 1u); // the three-field item is skipped
    EXPECT_FLOAT_EQ (p.vocalNotes[0].note, 60.5f);
}

TEST (SavedState, BrokenBlobsChangeNothing)
{
    TorvelinProcessor p;
    p.setParameterPlain (juce::String ("mix"), 40.0f);
    move (p, 8);
    const auto cube = p.getCube();
    const auto good = stateOf (p);

    // Looks at a parameter, the cube and the change counter after each attempt. The turn and the
    // parameter set above do not raise the counter, so a 1 here would mean that a blob was taken
    // as a state.
    auto check = [&] (const void* data, int size, const char* what) {
        p.setStateInformation (data, size);
        EXPECT_FLOAT_EQ (p.rawParameter ("mix")->load(), 40.0f) << what;
        EXPECT_EQ (p.getCube(), cube) << what;
        EXPECT_EQ (p.changeCounter.load(), 0) << what;
    };

    check (nullptr, 0, "empty");
    // Eight bytes are the magic and the length with no text behind them.
    check (good.getData(), 8, "8 bytes");
    check (good.getData(), 5, "5 bytes");

    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    check (wrongMagic.getData(), (int) wrongMagic.getSize(), "wrong magic");

    juce::MemoryBlock zeroSize (good);
    std::memset (static_cast<char*> (zeroSize.getData()) + 4, 0, 4);
    check (zeroSize.getData(), (int) zeroSize.getSize(), "size 0");

    juce::MemoryBlock negative (good);
    // Four 0xFF bytes read as -1 in a signed 32-bit length.
    std::memset (static_cast<char*> (negative.getData()) + 4, 0xFF, 4);
    check (negative.getData(), (int) negative.getSize(), "negative size");

    // Magic and length are still right here, but the XML breaks off in the middle and does not
    // parse.
    check (good.getData(), (int) good.getSize() / 2, "truncated");

    // Frame and XML are well formed this time; only the name of the root element makes it foreign.
    juce::XmlElement foreign ("SOMETHING_ELSE");
    juce::MemoryBlock foreignBlob;
    juce::AudioProcessor::copyXmlToBinary (foreign, foreignBlob);
    check (foreignBlob.getData(), (int) foreignBlob.getSize(), "foreign root");

    juce::Random r (99);
    for (int i = 0; i < 200; ++i)
    {
        // At least nine bytes, so the eight-byte head copied below fits and the blob is longer
        // than a bare head. The range ends at 399, as the upper limit is excluded.
        juce::MemoryBlock noise ((size_t) r.nextInt ({ 9, 400 }));
        r.fillBitsRandomly (noise.getData(), noise.getSize());
        if (i % 2 == 0)
            std::memcpy (noise.getData(), good.getData(), 8); // a valid head over garbage
        check (noise.getData(), (int) noise.getSize(), "random bytes");
    }
}

TEST (SavedState, HostThroughTheHarnessKeepsProcessing)
{
    torvelin::test::HostHarness host;
    host.prepare (48000.0, 256);
    move (*host.processor, 0);
    const auto blob = stateOf (*host.processor);
    host.processor->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FALSE (host.processor->isSuspended());
    host.processSilence (2);
    // One turn and not two: restoring replaces the history instead of adding to it.
    EXPECT_EQ (host.processor->getSnapshot().historyLength, 1);
}

TEST (SavedState, DrumFlagIsFoundFromTheFactoryTableByName)
{
    const auto& table = torvelin::getFactoryPresets();
    const torvelin::PresetData* drum = nullptr;
    const torvelin::PresetData* other = nullptr;
    for (const auto& preset : table)
    {
        const bool isDrum = torvelin::categoryGroup (preset.category) == 4;
        if (isDrum && drum == nullptr)
            drum = &preset;
        if (! isDrum && other == nullptr)
            other = &preset;
    }
    // Both pointers are read further down, so the test has to stop here if the table lacks either
    // kind.
    ASSERT_NE (drum, nullptr);
    ASSERT_NE (other, nullptr);

    auto restoreNamed = [] (TorvelinProcessor& p, const juce::String& name) {
        juce::XmlElement xml ("PARAMS");
        xml.setAttribute ("preset", name);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    };

    // One processor takes the names in turn, so the second restore also shows that a drum flag set
    // earlier is taken back.
    TorvelinProcessor p;
    restoreNamed (p, drum->name);
    EXPECT_TRUE (p.drumPreset.load()) << drum->name;
    restoreNamed (p, other->name);
    EXPECT_FALSE (p.drumPreset.load());
    restoreNamed (p, drum->name.toLowerCase()); // names match exactly
    EXPECT_FALSE (p.drumPreset.load());
    restoreNamed (p, "NOT A FACTORY PRESET");
    EXPECT_FALSE (p.drumPreset.load());
}

//==============================================================================
// The loop carried in the state.

namespace
{
    std::shared_ptr<torvelin::LoopData> sineLoop (double rate, int frames)
    {
        auto loop = std::make_shared<torvelin::LoopData>();
        loop->sampleRate = rate;
        loop->audio.setSize (2, frames);
        // The channels differ in level, speed and phase, so swapped or merged ones would fail the
        // comparison. Peaks of 0.8 and 0.3 stay below full scale, so writing 16 bits does not
        // clip.
        for (int i = 0; i < frames; ++i)
        {
            loop->audio.setSample (0, i, 0.8f * std::sin ((float) i * 0.01f));
            loop->audio.setSample (1, i, 0.3f * std::cos ((float) i * 0.02f));
        }
        return loop;
    }

    juce::MemoryBlock blobOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        return blob;
    }

    void restore (TorvelinProcessor& p, const juce::MemoryBlock& blob)
    {
        p.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    // The memory-block text form written out by hand: the byte count, ".", then 6-bit groups taken
    // least significant bit first, each as a character of JUCE's own alphabet.
    juce::String memoryBlockText (const juce::MemoryBlock& bytes)
    {
        static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        const auto* data = static_cast<const uint8_t*> (bytes.getData());
        const size_t numBits = bytes.getSize() * 8;
        juce::String text = juce::String ((juce::int64) bytes.getSize()) + ".";
        // The single byte 0x01 gives "1.A.": the first six bits make 1, which is "A", and the two
        // left over make 0, which is ".". The inner loop stops at the last bit, so a short final
        // group is filled up with zeros.
        for (size_t bit = 0; bit < numBits; bit += 6)
        {
            int value = 0;
            for (size_t j = 0; j < 6 && bit + j < numBits; ++j)
                if ((data[(bit + j) / 8] >> ((bit + j) % 8)) & 1)
                    value |= 1 << j;
            text += alphabet[value];
        }
        return text;
    }
}

TEST (SavedState, LoopRoundTripsAsSixteenBitWav)
{
    TorvelinProcessor a;
    auto loop = sineLoop (48000.0, 3000);
    loop->bpm = 128.5;
    loop->bars = 2;
    loop->seed = 77;
    loop->key = "A MIN";
    loop->style = "HOUSE";
    loop->kit = "808";
    loop->srcId = 12;
    loop->mood = "dark";
    // Only the player is given the loop, so the state has to take it from there and not from the
    // processor's list.
    a.loopPlayer.setLoop (loop);

    auto xml = xmlOf (stateOf (a));
    ASSERT_TRUE (xml->hasAttribute ("loopWav"));
    EXPECT_EQ (xml->getDoubleAttribute ("loopBpm"), 128.5);
    EXPECT_EQ (xml->getIntAttribute ("loopBars"), 2);
    EXPECT_EQ (xml->getIntAttribute ("loopSeed"), 77);
    EXPECT_EQ (xml->getStringAttribute ("loopKey"), "A MIN");
    EXPECT_EQ (xml->getStringAttribute ("loopStyle"), "HOUSE");
    EXPECT_EQ (xml->getStringAttribute ("loopKit"), "808");

    // The audio is a 16-bit stereo WAV at the loop's rate, in JUCE's memory-block text, not Base64.
    const auto text = xml->getStringAttribute ("loopWav");
    juce::MemoryBlock wav;
    // Despite its name, fromBase64Encoding reads JUCE's own text form, the counterpart of
    // toBase64Encoding.
    ASSERT_TRUE (wav.fromBase64Encoding (text));
    EXPECT_EQ (text, memoryBlockText (wav));
    EXPECT_TRUE (text.startsWith (juce::String ((juce::int64) wav.getSize()) + "."));
    {
        juce::WavAudioFormat format;
        // The reader takes over the stream, and the final true deletes it even if no reader can be
        // made. The stream refers to wav without copying it, so wav must outlive the reader.
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->lengthInSamples, 3000);
    }

    TorvelinProcessor b;
    restore (b, stateOf (a));
    ASSERT_EQ (b.loops.size(), 1u);
    EXPECT_EQ (b.currentLoop, 0);
    // The list and the player share one object, so there is no second copy of the audio to keep in
    // step.
    EXPECT_EQ (b.loopPlayer.getLoop(), b.loops[0]);
    const auto& restored = *b.loops[0];
    EXPECT_EQ (restored.sampleRate, 48000.0);
    EXPECT_EQ (restored.bpm, 128.5);
    EXPECT_EQ (restored.bars, 2);
    EXPECT_EQ (restored.seed, 77);
    EXPECT_EQ (restored.key, "A MIN");
    EXPECT_EQ (restored.style, "HOUSE");
    EXPECT_EQ (restored.kit, "808");
    EXPECT_EQ (restored.srcId, -1); // not saved
    EXPECT_EQ (restored.mood, "");
    ASSERT_EQ (restored.audio.getNumChannels(), 2);
    ASSERT_EQ (restored.audio.getNumSamples(), 3000);
    // 16 bits cost up to about one step of 1/32767 per sample. ASSERT stops at the first bad
    // sample, where EXPECT could report 6000 of them.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR (restored.audio.getSample (ch, i), loop->audio.getSample (ch, i), 1.0 / 32767.0) << ch << " " << i;

    // And it is saved again from the restored processor, as a file of the same size.
    const auto again = xmlOf (stateOf (b));
    EXPECT_TRUE (again->getStringAttribute ("loopWav").startsWith (juce::String ((juce::int64) wav.getSize()) + "."));
    EXPECT_EQ (again->getDoubleAttribute ("loopBpm"), 128.5);
}

TEST (SavedState, LoopAttributesTakeTheirDefaults)
{
    juce::MemoryBlock wav;
    // The stream is handed over with the call. It trims the block to the bytes really written when
    // it is flushed or destroyed, so wav can be encoded afterwards.
    ASSERT_TRUE (torvelin::writeLoopWav (*sineLoop (44100.0, 500), std::make_unique<juce::MemoryOutputStream> (wav, false), 16));
    juce::XmlElement xml ("PARAMS");
    xml.setAttribute ("loopWav", wav.toBase64Encoding());

    TorvelinProcessor p;
    restore (p, blobOf (xml));
    ASSERT_EQ (p.loops.size(), 1u);
    const auto& loop = *p.loops[0];
    EXPECT_EQ (loop.bpm, 140.0);
    EXPECT_EQ (loop.bars, 4);
    EXPECT_EQ (loop.seed, 0);
    EXPECT_TRUE (loop.key.isEmpty());
    EXPECT_TRUE (loop.style.isEmpty());
    EXPECT_TRUE (loop.kit.isEmpty());
    EXPECT_EQ (loop.audio.getNumSamples(), 500);
}

TEST (SavedState, LoopThatDoesNotDecodeOrIsMissingKeepsTheCurrentOne)
{
    TorvelinProcessor a;
    a.loopPlayer.setLoop (sineLoop (44100.0, 800));
    TorvelinProcessor p;
    restore (p, stateOf (a));
    ASSERT_EQ (p.loops.size(), 1u);
    const auto kept = p.loops[0];

    const char notWav[] = "RIFF....WAVEnothing useful here";
    // These bytes go through the text form without loss, so this case gets past the text decoding
    // and fails only at the WAV reader. sizeof counts the closing zero as well.
    juce::MemoryBlock notWavBytes (notWav, sizeof (notWav));

    struct Case { const char* what; const char* loopWav; };
    const Case cases[] = {
        { "no text form", "this is not memory-block text" },
        { "empty", "" },
        { "not a wav", nullptr }, // filled below
        { "no attribute", nullptr },
    };
    for (const auto& c : cases)
    {
        juce::XmlElement xml ("PARAMS");
        // A name of its own for each case proves that this very state was applied although its
        // loop was not.
        xml.setAttribute ("preset", juce::String ("AFTER ") + c.what);
        if (juce::String (c.what) == "not a wav")
            xml.setAttribute ("loopWav", notWavBytes.toBase64Encoding());
        else if (c.loopWav != nullptr)
            xml.setAttribute ("loopWav", c.loopWav);
        // A tempo without a usable loop must not reach the loop that is kept; its bpm is checked
        // to be still 140.
        xml.setAttribute ("loopBpm", 99.0);

        restore (p, blobOf (xml));
        EXPECT_EQ (p.getPresetName(), juce::String ("AFTER ") + c.what) << c.what; // the rest of the state applied
        ASSERT_EQ (p.loops.size(), 1u) << c.what;
        // Compares pointers: the same object has to stay in the list and in the player, not an
        // equal copy.
        EXPECT_EQ (p.loops[0], kept) << c.what;
        EXPECT_EQ (p.currentLoop, 0) << c.what;
        EXPECT_EQ (p.loopPlayer.getLoop(), kept) << c.what;
        EXPECT_EQ (kept->bpm, 140.0) << c.what;
    }

    // A state that carries a loop replaces the list with that loop alone.
    TorvelinProcessor other;
    other.loopPlayer.setLoop (sineLoop (22050.0, 100));
    restore (p, stateOf (other));
    ASSERT_EQ (p.loops.size(), 1u);
    EXPECT_NE (p.loops[0], kept);
    EXPECT_EQ (p.loops[0]->sampleRate, 22050.0);
    EXPECT_EQ (p.loopPlayer.getLoop(), p.loops[0]);
}

TEST (SavedState, RestoredLoopPlaysIntoTheInputWithoutAllocating)
{
    auto loop = std::make_shared<torvelin::LoopData>();
    loop->sampleRate = 48000.0;
    loop->audio.setSize (2, 48000);
    // A constant level can be measured in any block, wherever in the loop playback happens to be.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (loop->audio.getWritePointer (ch), 0.25f, 48000);
    TorvelinProcessor source;
    source.loopPlayer.setLoop (loop);
    const auto blob = stateOf (source);

    torvelin::test::HostHarness host;
    host.prepare (48000.0, 512);
    // Restored after prepare, so the loop has to reach a processor that is already set up to run.
    restore (*host.processor, blob);
    host.setParameter ("dry", 1.0f); // A/B dry: the road's effects leave the loop alone
    host.playHead.set (140.0, 0.0, true);

    auto block = host.silentBlock();
    host.process (block); // fades in
    {
        // The guard starts after the first block, so it watches eight blocks of steady playback
        // and neither the restore nor the fade-in.
        torvelin::test::AllocationGuard guard;
        for (int b = 0; b < 8; ++b)
        {
            // process works in place, so without the clear the last output would come in again as
            // input and add to the loop.
            block.clear();
            host.process (block);
        }
        EXPECT_TRUE (guard.clean()) << guard.allocations() << " allocations, " << guard.deallocations() << " frees";
    }
    EXPECT_NEAR (block.getMagnitude (0, 512), 0.25f, 0.05f);
    EXPECT_GE (host.processor->loopPlayer.progress.load(), 0.0f);

    // loopOn off: the loop fades away.
    host.setParameter ("loopOn", 0.0f);
    // These blocks give the fade time to run out before the one that is measured.
    host.processSilence (4);
    block.clear();
    host.process (block);
    EXPECT_LT (block.getMagnitude (0, 512), 1.0e-3f);
    // A progress of -1 means that no loop is playing; while one plays, the value is 0 or more.
    EXPECT_EQ (host.processor->loopPlayer.progress.load(), -1.0f);
}
