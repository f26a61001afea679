#include "processor/TorvelinProcessor.h"

#include "presets/factory/FactoryPresets.h"
#include "processor/PresetData.h"
#include "processor/TextNumbers.h"
#include "processor/XmlText.h"

#include <cmath>
#include <limits>

namespace
{
    juce::String notesText (const std::vector<torvelin::vox::VoxNote>& notes)
    {
        juce::StringArray items;
        for (const auto& n : notes)
            items.add (juce::String (n.start, 4) + ":" + juce::String (n.end, 4) + ":"
                       + juce::String (n.note, 2) + ":" + juce::String (n.edit, 3));
        return items.joinIntoString (",");
    }

    std::vector<torvelin::vox::VoxNote> parseNotes (const juce::String& text)
    {
        std::vector<torvelin::vox::VoxNote> notes;
        for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        {
            const auto parts = juce::StringArray::fromTokens (item, ":", "");
            if (parts.size() < 4)
                continue;
            // A note without finite times or pitch is dropped, and an edit that is not finite reads as
            // none (a NaN target would silence the vocal for the note).
            constexpr double none = std::numeric_limits<double>::quiet_NaN();
            const torvelin::vox::VoxNote n { torvelin::readNumber (parts[0], none), torvelin::readNumber (parts[1], none),
                                             (float) torvelin::readNumber (parts[2], none), torvelin::readFloat (parts[3], 0.0f) };
            if (! std::isfinite (n.start) || ! std::isfinite (n.end) || ! std::isfinite (n.note))
                continue;
            notes.push_back (n);
        }
        return notes;
    }

    // The loop saved with the state, or null when its audio does not decode.
    std::shared_ptr<torvelin::LoopData> loopFromState (const juce::ValueTree& tree)
    {
        juce::MemoryBlock wav;
        if (! wav.fromBase64Encoding (tree.getProperty ("loopWav").toString()))
            return nullptr;

        auto loop = std::make_shared<torvelin::LoopData>();
        if (! torvelin::readLoopWav (*loop, wav.getData(), wav.getSize()))
            return nullptr;

        auto number = [&tree] (const char* name, double missing) {
            return tree.hasProperty (name) ? torvelin::readNumber (tree.getProperty (name).toString(), 0.0) : missing;
        };
        auto integer = [&tree] (const char* name, int missing) {
            return tree.hasProperty (name) ? torvelin::readInt (tree.getProperty (name).toString(), 0) : missing;
        };
        loop->bpm = number ("loopBpm", 140.0);
        loop->bars = integer ("loopBars", 4);
        loop->seed = integer ("loopSeed", 0);
        loop->key = tree.getProperty ("loopKey").toString();
        loop->style = tree.getProperty ("loopStyle").toString();
        loop->kit = tree.getProperty ("loopKit").toString();
        return loop;
    }

    // JUCE's binary XML (a magic word, the text's length, the text) as hosts hand it back. JUCE's
    // own reader takes the text as UTF-8 unchecked, and JUCE's string code reads and writes past
    // its buffers on bytes that are no UTF-8; a state we wrote is always valid UTF-8, so anything
    // else is refused like any other broken blob.
    std::unique_ptr<juce::XmlElement> xmlFromHostBytes (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
            return nullptr;
        const auto* text = static_cast<const char*> (data) + 8;
        const int length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (text - 4));
        if (length <= 0 || ! juce::CharPointer_UTF8::isValidString (text, length))
            return nullptr;

        auto xml = torvelin::parseXml (juce::String::fromUTF8 (text, length));
        if (xml == nullptr)
            return nullptr;

        // A number that reads as NaN or infinity ("nan", "inf", "1e999") would reach a parameter or
        // the loop unchanged, and JUCE cannot even write it back; such a value is dropped, so it
        // takes its default as if it were missing.
        // JUCE's number reader also overflows its exponent on more than nine exponent digits, so
        // those are dropped before it reads them.
        auto dropNonFinite = [] (juce::XmlElement& e, const char* name) {
            if (e.hasAttribute (name) && ! std::isfinite (torvelin::readNumber (e.getStringAttribute (name), NAN)))
                e.removeAttribute (name);
        };
        for (const char* name : { "uiScale", "engine", "loopBpm", "loopBars", "loopSeed" })
            dropNonFinite (*xml, name);
        // JUCE's parameter state finds a parameter's element by its id whatever its tag name, so
        // every child is checked, not only those named PARAM.
        for (auto* param : xml->getChildIterator())
            dropNonFinite (*param, "value");
        return xml;
    }

    bool isDrumPreset (const juce::String& name)
    {
        for (const auto& preset : torvelin::getFactoryPresets())
            if (preset.name == name)
                return torvelin::categoryGroup (preset.category) == 4;
        return false;
    }
}

void TorvelinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    const auto [moves, start] = copyHistory();

    juce::StringArray stepTokens;
    for (const auto& step : seqSteps)
        stepTokens.add (juce::String (step.load()));

    state.setProperty ("moves", movesText (moves), nullptr);
    // Only once turns were dropped: a state without it replays its moves from the solved cube.
    if (const auto startText = historyStartText (start); startText.isNotEmpty())
        state.setProperty ("movesStart", startText, nullptr);
    state.setProperty ("seq", stepTokens.joinIntoString (" "), nullptr);
    state.setProperty ("preset", getPresetName(), nullptr);
    state.setProperty ("vox", getVocalChainText(), nullptr);
    if (const auto notes = getVocalNotes(); ! notes.empty())
        state.setProperty ("voxNotes", notesText (notes), nullptr);
    if (const float scale = uiScale.load(); scale > 0.0f)
        state.setProperty ("uiScale", (double) scale, nullptr);
    state.setProperty ("engine", engineVersion.load(), nullptr);

    if (const auto loop = getPlayerLoop())
    {
        juce::MemoryBlock wav;
        if (torvelin::writeLoopWav (*loop, std::make_unique<juce::MemoryOutputStream> (wav, false), 16))
        {
            state.setProperty ("loopWav", wav.toBase64Encoding(), nullptr);
            state.setProperty ("loopBpm", loop->bpm, nullptr);
            state.setProperty ("loopBars", loop->bars, nullptr);
            state.setProperty ("loopSeed", loop->seed, nullptr);
            state.setProperty ("loopKey", loop->key, nullptr);
            state.setProperty ("loopStyle", loop->style, nullptr);
            state.setProperty ("loopKit", loop->kit, nullptr);
        }
    }

    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TorvelinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = xmlFromHostBytes (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    parameters.replaceState (tree);
    settleBoolParameters();

    suspendProcessing (true);

    rebuildCubeFromMoves (tree.getProperty ("moves").toString(), historyStartFromText (tree.getProperty ("movesStart").toString()));

    const auto seqText = tree.getProperty ("seq").toString();
    const auto stepTokens = seqText.isEmpty() ? juce::StringArray() : juce::StringArray::fromTokens (seqText, " ", "");
    for (int i = 0; i < 16; ++i)
        seqSteps[(size_t) i].store (i < stepTokens.size() ? torvelin::readInt (stepTokens[i], 0) : -1);

    moveSerial.store (moveSerial.load() + 1u);
    remapSound();

    const auto restoredName = tree.getProperty ("preset", "INIT").toString();
    setPresetName (restoredName);
    drumPreset.store (isDrumPreset (restoredName));

    setVocalChain (tree.getProperty ("vox").toString());

    {
        const auto notes = parseNotes (tree.getProperty ("voxNotes").toString());
        const juce::ScopedLock editLock (vocalEditLock);
        vocalTrack.clear();
        setVocalNotes (notes);
    }

    if (tree.hasProperty ("uiScale"))
        uiScale.store (torvelin::readFloat (tree.getProperty ("uiScale").toString(), 0.0f));

    const int engine = tree.hasProperty ("engine") ? torvelin::readInt (tree.getProperty ("engine").toString(), 0) : 1;
    engineVersion.store (engine);
    vocalChain.setEngineVersion (engine);
    autoLevel.setEnabled (engine > 1);

    // A loop whose audio does not decode is dropped; the loop list and player keep what they had.
    if (tree.hasProperty ("loopWav"))
    {
        if (auto loop = loopFromState (tree))
        {
            std::vector<std::shared_ptr<torvelin::LoopData>> restored { loop };
            {
                const juce::SpinLock::ScopedLockType lock (stateTextLock);
                loops.swap (restored);
                currentLoop = 0;
            }
            setPlayerLoop (std::move (loop));
        }
    }

    snapshotLock.lockWaiting();
    copySnapshotLocked (false); // a restore replays no turn, so the last-move text stays
    snapshotLock.unlock();

    // Last, so an editor that sees the new count finds the name and the snapshot already in place.
    changeCounter.fetch_add (1);

    suspendProcessing (false);
}

void TorvelinProcessor::settleBoolParameters()
{
    // A bool parameter keeps whatever raw value a host set (0.6 reads as on), and the tree skips a
    // restore whose plain value equals the current one; so a bool set to 0.6 stays at 0.6 after a
    // state saved as 1. Every bool ends exactly at the 0 or 1 the state holds.
    for (auto* p : getParameters())
    {
        auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
        if (b == nullptr)
            continue;
        const float saved = rawParameter (b->getParameterID())->load() >= 0.5f ? 1.0f : 0.0f;
        if (p->getValue() != saved)
            p->setValueNotifyingHost (saved);
    }
}
