// The fuzz entry points (tests/fuzz/) over their committed corpus, as ordinary tests: every seed and
// every input that once crashed a target must pass under any compiler. For saved states, also the
// damage a host or a disk does to real ones: truncations, bit flips and splices.
#include "fuzz/FuzzRig.h"
#include "fuzz/FuzzTargets.h"

#include "processor/LoopPlayer.h"
#include "processor/TextNumbers.h"
#include "processor/XmlText.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/UserFileIO.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    juce::File corpusOf (const char* target)
    {
        return juce::File (TORVELIN_SOURCE_DIR).getChildFile ("tests/fuzz/corpus").getChildFile (target);
    }

    std::vector<juce::MemoryBlock> inputsOf (const char* target)
    {
        auto files = corpusOf (target).findChildFiles (juce::File::findFiles, false);
        std::sort (files.begin(), files.end());
        std::vector<juce::MemoryBlock> inputs;
        for (const auto& f : files)
        {
            juce::MemoryBlock bytes;
            if (f.loadFileAsData (bytes))
                inputs.push_back (std::move (bytes));
        }
        return inputs;
    }

    int run (torvelin::fuzz::EntryPoint entry, const void* data, size_t size)
    {
        return entry (static_cast<const uint8_t*> (data), size);
    }

    // The shared processor goes before JUCE shuts down.
    class FuzzCorpus : public ::testing::TestWithParam<torvelin::fuzz::Target>
    {
    protected:
        void TearDown() override { torvelin::fuzz::releaseRig(); }
    };
}

TEST_P (FuzzCorpus, EveryInputPasses)
{
    const auto target = GetParam();
    const auto inputs = inputsOf (target.name);
    ASSERT_FALSE (inputs.empty()) << "no corpus for " << target.name;
    for (const auto& input : inputs)
        EXPECT_EQ (run (target.run, input.getData(), input.getSize()), 0);
    EXPECT_EQ (run (target.run, nullptr, 0), 0);
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzCorpus, ::testing::ValuesIn (torvelin::fuzz::targets),
                          [] (const auto& testInfo) {
                              auto name = juce::String (testInfo.param.name).replaceCharacter ('_', ' ');
                              return juce::String (name.toUpperCase()).removeCharacters (" ").toStdString();
                          });

TEST (FuzzCorpusSavedStates, DamagedRealStatesRestoreWithoutHarm)
{
    const auto states = inputsOf ("saved_state");
    ASSERT_GE (states.size(), 2u);
    juce::Random random (27);
    for (size_t s = 0; s < states.size(); ++s)
    {
        const auto& state = states[s];
        const auto* bytes = static_cast<const uint8_t*> (state.getData());
        const auto size = state.getSize();

        // Truncations: inside the header, just after it, and at spread points of the XML.
        for (size_t cut : { (size_t) 3, (size_t) 8, (size_t) 9, size / 7, size / 2, size - 1 })
            run (torvelin::fuzz::savedState, bytes, std::min (cut, size));

        // Bit flips: a few single bits anywhere, the length word among them.
        for (int flip = 0; flip < 6; ++flip)
        {
            juce::MemoryBlock damaged (state);
            const auto at = flip == 0 ? (size_t) 5 : (size_t) random.nextInt ((int) size);
            static_cast<uint8_t*> (damaged.getData())[at] ^= (uint8_t) (1u << random.nextInt (8));
            run (torvelin::fuzz::savedState, damaged.getData(), damaged.getSize());
        }

        // Splices: the head of this state and the tail of the next one.
        const auto& other = states[(s + 1) % states.size()];
        juce::MemoryBlock spliced (bytes, size / 2);
        spliced.append (static_cast<const uint8_t*> (other.getData()) + other.getSize() / 3, other.getSize() - other.getSize() / 3);
        run (torvelin::fuzz::savedState, spliced.getData(), spliced.getSize());
    }
    torvelin::fuzz::releaseRig();
}

//==============================================================================
// The faults the fuzzers found, each pinned down (their inputs are in the corpus as mend-*).

namespace
{
    juce::MemoryBlock blobOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        return blob;
    }

    std::unique_ptr<juce::XmlElement> savedXml (TorvelinProcessor& p)
    {
        juce::MemoryBlock blob;
        p.getStateInformation (blob);
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    // A 32-bit float WAV of the given samples (the same on both channels).
    juce::MemoryBlock floatWav (const std::vector<float>& samples)
    {
        juce::MemoryBlock bytes;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 48000.0, 2, 32, {}, 0));
        juce::AudioBuffer<float> audio (2, (int) samples.size());
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < samples.size(); ++i)
                audio.setSample (ch, (int) i, samples[i]);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        writer.reset();
        return bytes;
    }

    // A well-formed WAVE_FORMAT_EXTENSIBLE file of 16-bit PCM: the 'fmt ' chunk, the extra chunk if
    // any, then 8 frames.
    juce::MemoryBlock extensibleWav (int channels, const juce::MemoryBlock& extraChunk = {})
    {
        juce::MemoryOutputStream out;
        const int frames = 8, dataBytes = frames * channels * 2;
        out.write ("RIFF", 4);
        out.writeInt (4 + 8 + 40 + (int) extraChunk.getSize() + 8 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (40);
        out.writeShort ((short) 0xfffe);
        out.writeShort ((short) channels);
        out.writeInt (48000);
        out.writeInt (48000 * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.writeShort (22);
        out.writeShort (16);
        out.writeInt (0); // no speaker positions
        const uint8_t pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.write (pcm, 16);
        out << extraChunk;
        out.write ("data", 4);
        out.writeInt (dataBytes);
        for (int i = 0; i < dataBytes / 2; ++i)
            out.writeShort ((short) (i % 2 == 0 ? 1000 : -1000));
        return out.getMemoryBlock();
    }
}

// JUCE's string code reads and writes past its buffers on text that is no UTF-8; a state that is
// no UTF-8 was never written by us and changes nothing.
TEST (FuzzFindings, AStateThatIsNoUtf8ChangesNothing)
{
    TorvelinProcessor p;
    p.setParameterPlain (juce::String ("mix"), 40.0f);
    auto xml = savedXml (p);
    xml->setAttribute ("preset", "FINE");
    const auto good = blobOf (*xml);

    for (const char* bad : { "\xc3\x28", "\x80", "\xe2\x82", "\xf0\x28\x8c\xbc", "\xff" })
    {
        juce::MemoryBlock blob (good);
        auto* text = static_cast<char*> (blob.getData());
        auto* at = std::search (text, text + blob.getSize(), "FINE", "FINE" + 4);
        ASSERT_NE (at, text + blob.getSize());
        std::memcpy (at, bad, std::min<size_t> (std::strlen (bad), 4));

        TorvelinProcessor restored;
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (restored.rawParameter ("mix")->load(), 100.0f);
        EXPECT_EQ (restored.changeCounter.load(), 0);
    }

    TorvelinProcessor restored;
    restored.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_FLOAT_EQ (restored.rawParameter ("mix")->load(), 40.0f);
}

// A parameter value or a loop number that reads as NaN or infinity, or whose exponent has more
// digits than JUCE's reader can count, takes its default; the state saves again (JUCE cannot
// write a NaN) and what plays is finite.
TEST (FuzzFindings, NonFiniteNumbersInAStateTakeTheirDefaults)
{
    for (const char* word : { "nan", "-nan", "inf", "-inf", "1e999", "nan-6.0", "1e99999999999", "2e-000000000012345678901" })
    {
        TorvelinProcessor source;
        source.setParameterPlain (juce::String ("mix"), 40.0f);
        auto loop = std::make_shared<torvelin::LoopData>();
        loop->audio.setSize (2, 200);
        loop->audio.clear();
        source.loopPlayer.setLoop (loop);
        auto xml = savedXml (source);
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == "mix" || param->getStringAttribute ("id") == "intensity")
                param->setAttribute ("value", word);
        for (const char* name : { "loopBpm", "loopBars", "uiScale", "engine" })
            xml->setAttribute (name, word);
        // An element of another name ahead of the parameter's own is the one JUCE takes for it.
        auto* shadow = new juce::XmlElement ("PAR-M");
        shadow->setAttribute ("id", "b15Range");
        shadow->setAttribute ("value", word);
        xml->prependChildElement (shadow);

        torvelin::test::HostHarness host;
        host.prepare (48000.0, 256);
        const auto blob = blobOf (*xml);
        host.processor->setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_FLOAT_EQ (host.parameterValue ("mix"), 100.0f) << word;
        EXPECT_TRUE (std::isfinite (host.parameterValue ("intensity"))) << word;
        EXPECT_TRUE (std::isfinite (host.parameterValue ("b15Range"))) << word;
        ASSERT_NE (host.processor->loopPlayer.getLoop(), nullptr) << word;
        EXPECT_EQ (host.processor->loopPlayer.getLoop()->bpm, 140.0) << word;
        EXPECT_EQ (host.processor->loopPlayer.getLoop()->bars, 4) << word;

        const auto again = savedXml (*host.processor);
        ASSERT_NE (again, nullptr) << word;
        EXPECT_EQ (again->getDoubleAttribute ("loopBpm"), 140.0) << word;
        for (const auto* child : again->getChildIterator())
            if (child->hasAttribute ("value"))
                EXPECT_TRUE (std::isfinite (torvelin::readNumber (child->getStringAttribute ("value"), 0.0)))
                    << word << " " << child->getTagName() << " " << child->getStringAttribute ("id");

        auto block = host.silentBlock();
        host.process (block);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << word;
    }
}

// A floating-point WAV can hold NaNs and infinities; the loop reads them as silence and keeps every
// other sample, huge ones held to a magnitude no music reaches.
TEST (FuzzFindings, NonFiniteSamplesOfALoopFileReadAsSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples { 0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f, inf, -inf, 3.0e9f, -2.0f };
    const auto bytes = floatWav (samples);

    torvelin::LoopData loop;
    ASSERT_TRUE (torvelin::readLoopWav (loop, bytes.getData(), bytes.getSize()));
    ASSERT_EQ (loop.audio.getNumSamples(), (int) samples.size());
    const std::vector<float> expected { 0.5f, 0.0f, -0.25f, 0.0f, 0.0f, 1.0e4f, -2.0f };
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (loop.audio.getSample (ch, (int) i), expected[i]) << ch << " " << i;
}

// JUCE's WAV reader runs out of channel names (undefined behaviour) for files of some 190 channels
// or more; a loop file of more than 64 channels is refused, one of 64 still reads.
TEST (FuzzFindings, ALoopFileOfHundredsOfChannelsIsRefused)
{
    auto wavWithChannels = [] (int channels) { return extensibleWav (channels); };

    torvelin::LoopData loop;
    const auto sixtyFour = wavWithChannels (64);
    ASSERT_TRUE (torvelin::readLoopWav (loop, sixtyFour.getData(), sixtyFour.getSize()));
    EXPECT_EQ (loop.audio.getNumSamples(), 8);

    torvelin::LoopData untouched;
    for (int channels : { 65, 200, 1279 })
    {
        const auto many = wavWithChannels (channels);
        EXPECT_FALSE (torvelin::readLoopWav (untouched, many.getData(), many.getSize())) << channels;
        EXPECT_EQ (untouched.audio.getNumSamples(), 0) << channels;
    }
}

// JUCE reads every metadata chunk it knows with the counts the file gives: a sampler chunk claiming
// more bytes than the file holds kept it reading for minutes (the fuzz input mend-metadata-hang,
// which without the mend hangs here). The loop reader hands JUCE only the chunks that make the
// sound: that file is refused at once, and damaged metadata beside good audio is never read.
TEST (FuzzFindings, DamagedMetadataChunksOfALoopFileAreNotRead)
{
    juce::MemoryBlock hang;
    ASSERT_TRUE (juce::File (TORVELIN_SOURCE_DIR).getChildFile ("tests/fuzz/corpus/loop_wav/mend-metadata-hang").loadFileAsData (hang));
    torvelin::LoopData refused;
    EXPECT_FALSE (torvelin::readLoopWav (refused, hang.getData(), hang.getSize()));

    for (const char* id : { "smpl", "cue ", "LIST", "acid", "inst", "bext" })
    {
        juce::MemoryOutputStream chunk;
        chunk.write (id, 4);
        chunk.writeInt (36);
        for (int i = 0; i < 9; ++i)
            chunk.writeInt (0x7fffffff); // counts and lengths no chunk of 36 bytes can hold
        const auto bytes = extensibleWav (2, chunk.getMemoryBlock());

        torvelin::LoopData loop;
        ASSERT_TRUE (torvelin::readLoopWav (loop, bytes.getData(), bytes.getSize())) << id;
        ASSERT_EQ (loop.audio.getNumSamples(), 8) << id;
        EXPECT_NEAR (loop.audio.getSample (0, 0), 1000.0f / 32768.0f, 1e-6f) << id;
        EXPECT_NEAR (loop.audio.getSample (1, 0), -1000.0f / 32768.0f, 1e-6f) << id;
    }
}

// JUCE's XML parser skips a processing instruction inside an element, rolls back to before it when
// text follows, and skips it again, forever: a 100-byte settings file (the fuzz input
// mend-instruction-hang) held the program at start. It recurses once per level of nesting, so a
// 90 kB file of nested tags overflowed the stack, and it reads past the end of a text cut off in a
// numeric entity; and it keeps both of two attributes of one name. Such texts, from a file or a
// host, read as damaged; what JUCE writes, with
// comments and escaped marks in its values, still reads.
TEST (FuzzFindings, XmlOfAShapeJuceCannotReadSafelyReadsAsDamaged)
{
    juce::MemoryBlock hang;
    ASSERT_TRUE (corpusOf ("settings_file").getChildFile ("mend-instruction-hang").loadFileAsData (hang));
    const auto hangText = hang.toString();
    const auto nested = [] (int levels) {
        return juce::String::repeatedString ("<a>", levels) + juce::String::repeatedString ("</a>", levels);
    };

    for (const juce::String& text : { hangText, juce::String ("<A>x<?p?>y</A>"), juce::String ("<?xml version=\"1.0\"?>\n<A>\n  <?p q?> text</A>"),
                                      juce::String ("<A b=\"<!--\"><?p?>text</A>-->"), juce::String ("<A><!-- <?p?> --><?p?>x</A>"),
                                      nested (30000), nested (torvelin::maxXmlDepth + 1), juce::String ("<A>&#x"), juce::String ("<A b=\"&#1"),
                                      juce::String ("<!DOCTYPE A [<!ENTITY e \"<a><a>\">]><A>&e;</A>"), juce::String ("<A>&e;</A>"),
                                      juce::String ("<A><![CDATA[x]]></A>"), juce::String ("<A b=\"x\"c=\"y\"/>"), juce::String ("<A b=\"x<y\"/>"), juce::String ("<A><B c=\"1\" d=\"2\" c=\"nan\"/></A>") })
        EXPECT_EQ (torvelin::parseXml (text), nullptr) << text.substring (0, 80);

    const auto good = torvelin::parseXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- made by hand -->\n<?style x?>\n"
                                          "<A b=\"&lt;?x?&gt;\" c='&#65;&#x42;'><B/><!-- note -->one &lt;?two?&gt; &amp; three</A>\n<?after?>");
    ASSERT_NE (good, nullptr);
    EXPECT_EQ (good->getStringAttribute ("b"), "<?x?>");
    EXPECT_EQ (good->getStringAttribute ("c"), "AB");
    EXPECT_EQ (good->getAllSubText(), "one <?two?> & three");
    EXPECT_NE (torvelin::parseXml (nested (torvelin::maxXmlDepth)), nullptr);

    // What JUCE writes of every character reads back.
    juce::XmlElement written ("ROOT");
    juce::String every;
    for (juce::juce_wchar c = 1; c < 0x3000; c += (c < 256 ? 1 : 97))
        every += juce::String::charToString (c);
    written.setAttribute ("every", every);
    const auto text = every.removeCharacters ("\r"); // JUCE's reader turns a text's CR LF into LF
    written.createNewChildElement ("CHILD")->addTextElement (text);
    const auto back = torvelin::parseXml (written.toString());
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->getStringAttribute ("every"), every);
    EXPECT_EQ (back->getChildByName ("CHILD")->getAllSubText(), text);

    const auto file = juce::File::createTempFile (".xml");
    ASSERT_TRUE (file.replaceWithText (hangText));
    EXPECT_EQ (torvelin::readXmlFile (file, 1u << 20), nullptr);
    ASSERT_TRUE (file.replaceWithText (nested (30000)));
    EXPECT_EQ (torvelin::readXmlFile (file, 1u << 20), nullptr);
    file.deleteFile();

    // A parameter's value named twice: the finite check read the first, the restore took the
    // last (a fuzz input reached NaN this way). The state is refused whole.
    {
        TorvelinProcessor source;
        source.setParameterPlain (juce::String ("mix"), 40.0f);
        juce::MemoryBlock saved;
        source.getStateInformation (saved);
        auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 8);
        ASSERT_TRUE (text.contains ("id=\"mix\" value=\"40"));
        text = text.replace ("id=\"mix\" value=\"40", "id=\"mix\" value=\"30\" value=\"nan\" x=\"40");
        juce::MemoryBlock blob;
        {
            juce::MemoryOutputStream out (blob, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) text.getNumBytesAsUTF8());
            out << text;
        }
        TorvelinProcessor restored;
        restored.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (restored.rawParameter ("mix")->load(), 100.0f);
        EXPECT_EQ (restored.changeCounter.load(), 0);
    }

    // The same texts in a host's state change nothing.
    for (const juce::String& text : { hangText, nested (30000) })
    {
        TorvelinProcessor p;
        juce::MemoryBlock blob;
        {
            juce::MemoryOutputStream out (blob, false);
            out.writeInt (0x21324356);
            out.writeInt ((int) text.getNumBytesAsUTF8());
            out << text;
        }
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (p.changeCounter.load(), 0);
    }
}
