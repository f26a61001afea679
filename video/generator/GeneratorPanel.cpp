/*
 * Builds the loop generator page and runs its exchange with the generator. Controls become
 * requests in queue, sendNextGeneratorRequest moves one at a time into pending and sends it, and
 * handleAnswer matches the answer by id, stores the loop in the processor and sends the next. The
 * processor holds the loop list and the current slot, so the page reads them afresh whenever it
 * needs them. tick does the timed work: time-outs, button states and the progress display. Nothing
 * is sent until handleReady has run.
 */
#include "video/generator/GeneratorPanel.h"

#include "editor/theme/ThemePalette.h"
#include "processor/ParameterSet.h"
#include "processor/TextNumbers.h"

#include <cmath>
#include <type_traits>

namespace torvelin
{

namespace
{
    // Each id list pairs with the label list below it by position, and both must be reordered
    // together. Labels are only shown; ids go to the generator, so AUTO SCALE is sent as "random".
    const char* const moodIds[] = { "dark", "eerie", "rage", "dreamy", "afterhours" };
    const char* const moodLabels[] = { "DARK", "EERIE", "RAGE", "DREAMY", "AFTER HOURS" };
    const char* const bassIds[] = { "auto", "808", "moog", "reese", "dist", "none" };
    const char* const bassLabels[] = { "AUTO BASS", "808", "MOOG", "REESE", "DIST", "NO BASS" };
    const char* const scaleIds[] = { "random", "minor", "harmonic", "phrygian", "dorian" };
    const char* const scaleLabels[] = { "AUTO SCALE", "MINOR", "HARM MINOR", "PHRYGIAN", "DORIAN" };
    const char* const keyLabels[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    // The id text of a box's selection; an id outside the list sends its first or last value.
    template <size_t N>
    juce::String idOf (const juce::ComboBox& box, const char* const (&ids)[N])
    {
        // Item ids start at 1 because a ComboBox reports 0 when nothing is selected; that 0
        // becomes index -1 and is clamped to the first entry.
        const int index = juce::jlimit (0, (int) N - 1, box.getSelectedId() - 1);
        return ids[index];
    }

    template <size_t N>
    void fill (juce::ComboBox& box, const char* const (&labels)[N])
    {
        for (int i = 0; i < (int) N; ++i)
            box.addItem (labels[i], i + 1);
        box.setSelectedId (1, juce::dontSendNotification);
    }

    int randomSeed()
    {
        // A thread-local object must have nothing to destroy: on Windows one with a destructor
        // goes through the C runtime's thread-key list, whose deletion at exit can wait forever.
        static_assert (std::is_trivially_destructible_v<juce::Random>);
        thread_local juce::Random random = [] { juce::Random r; r.setSeedRandomly(); return r; }();
        // Gives 0 to 2,147,483,646, so a seed is never negative.
        return random.nextInt (2147483647);
    }
}

// Takes ownership of the generator, which may be null; each use tests for that.
GeneratorPanel::GeneratorPanel (TorvelinProcessor& p, std::unique_ptr<LoopGenerator> g)
    : processor (p), generator (std::move (g))
{
    fill (moodBox, moodLabels);
    fill (bassBox, bassLabels);
    barsBox.addItem ("4 BARS", 1);
    barsBox.addItem ("8 BARS", 2);
    barsBox.setSelectedId (1, juce::dontSendNotification);
    keyBox.addItem ("AUTO KEY", 1);
    // Id 1 is AUTO KEY and the notes follow from 2, so queueGenerateRequest subtracts 2: F# has id
    // 8 and is sent as 6.
    for (int i = 0; i < 12; ++i)
        keyBox.addItem (keyLabels[i], i + 2);
    keyBox.setSelectedId (1, juce::dontSendNotification);
    fill (scaleBox, scaleLabels);
    tempoBox.addItem ("DAW TEMPO", 1);
    // Gives ids 2 to 16 for 60 to 200 BPM. requestBpm reads the number from the item's text, so
    // the text must begin with it.
    for (int bpm = 60, id = 2; bpm <= 200; bpm += 10, ++id)
        tempoBox.addItem (juce::String (bpm) + " BPM", id);
    tempoBox.setSelectedId (1, juce::dontSendNotification);
    tempoBox.setTooltip ("DAW TEMPO follows your project. Pick a number to make the loop (and the dragged-out WAV) at that tempo.");

    for (auto* box : { &bassBox, &barsBox, &keyBox, &scaleBox, &tempoBox })
        addAndMakeVisible (box);
    addChildComponent (moodBox); // not laid out: the chips show and set it

    for (int i = 0; i < 5; ++i)
    {
        moodChips[i].setButtonText (moodLabels[i]);
        moodChips[i].onClick = [this, i] { selectMood (i); };
        addAndMakeVisible (moodChips[i]);
    }
    refreshMoodChips();

    // A toggling button changes its state before onClick runs, so swapBass already reads the new
    // choice.
    kitToggle.setClickingTogglesState (true);
    // A change of the bass or of the kit choice re-makes the selected loop with it.
    bassBox.onChange = [this] { swapBass(); };
    kitToggle.onClick = [this] { swapBass(); };

    generateButton.getProperties().set ("big", true);
    generateButton.getProperties().set ("glow", true);
    generateButton.onClick = [this] { generateOne(); };
    batchButton.onClick = [this] { generateBatch(); };
    nextSoundButton.onClick = [this] { nextKitSound(); };
    for (auto* b : { &kitToggle, &generateButton, &batchButton, &nextSoundButton })
        addAndMakeVisible (b);

    for (int i = 0; i < 10; ++i)
    {
        loopButtons[i].setButtonText (juce::String (i + 1));
        loopButtons[i].onClick = [this, i] { selectLoop (i); };
        addAndMakeVisible (loopButtons[i]);
    }

    previewToggle.setClickingTogglesState (true);
    previewToggle.onClick = [this] { setPreview(); };
    loopOnToggle.setClickingTogglesState (true);
    levelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    levelSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    levelSlider.setTextValueSuffix (" dB");
    // The attachments keep these two controls and their processor parameters in step. The preview
    // toggle has none; setPreview and tick sync it by hand.
    loopOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, ParamIds::loopOn, loopOnToggle);
    levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, ParamIds::loopLevel, levelSlider);
    for (juce::Component* c : { (juce::Component*) &previewToggle, (juce::Component*) &loopOnToggle, (juce::Component*) &levelSlider })
        addAndMakeVisible (c);

    statusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (tile);
    setStatus ("Starting the generator...");

    seedSource = [] { return randomSeed(); };
    // Child controls inherit this look. The destructor must take it off again before look is
    // destroyed.
    setLookAndFeel (&look);

    if (generator != nullptr)
    {
        generator->onReady = [this] { handleReady(); };
        generator->onAnswer = [this] (const juce::var& answer) { handleAnswer (answer); };
        if (auto* child = generator->component())
            addAndMakeVisible (child);
    }
    refreshLoopButtons();
}

GeneratorPanel::~GeneratorPanel()
{
    setLookAndFeel (nullptr);
    if (generator != nullptr)
    {
        // The generator outlives this destructor body, so its component is detached and its
        // callbacks, which capture this, are cleared first. No answer can then reach a panel that
        // is being destroyed.
        if (auto* child = generator->component())
            removeChildComponent (child);
        generator->onReady = nullptr;
        generator->onAnswer = nullptr;
    }
    pending.clear();
    queue.clear();
    // The attachments refer to the toggle and the slider, so they go while both controls still
    // exist.
    loopOnAttachment.reset();
    levelAttachment.reset();
}

void GeneratorPanel::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
juce::String GeneratorPanel::moodName() const { return idOf (moodBox, moodIds); }
juce::String GeneratorPanel::bassTypeName() const { return idOf (bassBox, bassIds); }
juce::String GeneratorPanel::scaleName() const { return idOf (scaleBox, scaleIds); }

int GeneratorPanel::requestBpm() const
{
    // The host tempo is rounded and kept within 60 to 200: 143.6 sends 144, and 45 sends 60.
    if (tempoBox.getSelectedId() < 2)
        return juce::jlimit (60, 200, (int) std::lround (processor.hostTempo.load()));
    return readInt (tempoBox.getText(), 0); // its leading digits: "90 BPM" sends 90
}

// A slot of 0 to 9 fixes where the loop will go; -1 leaves handleAnswer to choose on arrival. The
// controls are read now, so changing them later does not affect a request that is already waiting.
void GeneratorPanel::queueGenerateRequest (int slot, int seed)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("mood", moodName());
    payload->setProperty ("bassType", bassTypeName());
    payload->setProperty ("kit", kitToggle.getToggleState());
    payload->setProperty ("kitPick", kitPick);
    payload->setProperty ("bpm", requestBpm());
    payload->setProperty ("bars", barsBox.getSelectedId() == 2 ? 8 : 4);
    payload->setProperty ("key", keyBox.getSelectedId() <= 1 ? -1 : keyBox.getSelectedId() - 2);
    payload->setProperty ("scale", scaleName());
    payload->setProperty ("seed", seed);

    // The var takes shared ownership of the payload object. The id 0 is a placeholder until
    // sendRequest assigns the real one.
    queue.push_back ({ 0, slot, false, juce::var (payload), "generate" });
    sendNextGeneratorRequest();
}

void GeneratorPanel::generateOne()
{
    queueGenerateRequest (-1, seedSource());
}

void GeneratorPanel::generateBatch()
{
    // The list becomes ten empty slots with none current, so the buttons go dark and fill one by
    // one. The ten requests share the control settings but each gets its own seed; the first may
    // be sent at once while the rest wait.
    processor.setLoops (std::vector<std::shared_ptr<LoopData>> (10), -1);
    for (int slot = 0; slot < 10; ++slot)
        queueGenerateRequest (slot, seedSource());
    refreshLoopButtons();
}

// Re-makes the current loop with the bass and kit choices from the controls. Mood, tempo, bars and
// seed come from the loop itself, so changes made to those controls since do not leak in. With no
// current loop it does nothing.
void GeneratorPanel::swapBass()
{
    int current = -1;
    const auto loops = processor.getLoops (current);
    if (current < 0 || current >= (int) loops.size() || loops[(size_t) current] == nullptr)
        return;
    const auto& loop = *loops[(size_t) current];

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("srcId", loop.srcId);
    payload->setProperty ("bassType", bassTypeName());
    payload->setProperty ("kit", kitToggle.getToggleState());
    payload->setProperty ("kitPick", kitPick);
    payload->setProperty ("mood", loop.mood);
    payload->setProperty ("bpm", (int) std::lround (loop.bpm));
    payload->setProperty ("bars", loop.bars);
    payload->setProperty ("seed", loop.seed);

    // At most one bass swap waits: the newest values win.
    for (auto it = queue.begin(); it != queue.end();)
        it = it->isSwap ? queue.erase (it) : it + 1;
    // A swap already sent is in pending and is not withdrawn; this one follows after its answer.
    queue.push_back ({ 0, current, true, juce::var (payload), "swapBass" });
    sendNextGeneratorRequest();
}

void GeneratorPanel::nextKitSound()
{
    ++kitPick;
    // Set silently, because a notification would run onClick and ask for a second swap.
    if (! kitToggle.getToggleState())
        kitToggle.setToggleState (true, juce::dontSendNotification);
    swapBass();
}

void GeneratorPanel::sendNextGeneratorRequest()
{
    // One request is out at a time. This is called after each queueing, when the generator gets
    // ready, after each matched answer and after a time-out, which together keep the queue moving.
    if (! generatorReady || ! pending.empty() || queue.empty())
        return;

    auto request = std::move (queue.front());
    queue.pop_front();

    if (request.isSwap)
        setStatus ("Changing the bass...");
    else if (request.slot < 0)
        setStatus ("Generating...");
    else
        setStatus ("Batch: making loop " + juce::String (request.slot + 1) + " of 10...");

    // Copied before the request is moved away. The payload copy shares the same object, so the id
    // that sendRequest writes into it is also in what gets sent. The request is in pending before
    // send, so even an immediate answer finds it.
    const auto command = request.command;
    const auto payload = request.payload;
    sendRequest (std::move (request));
    if (generator != nullptr)
        generator->send (command, payload);
}

// Gives the request its id and books it as pending; the caller does the actual sending. One
// sendTime is enough because only one request is out at a time.
void GeneratorPanel::sendRequest (GeneratorRequest request)
{
    request.id = nextId++;
    if (auto* object = request.payload.getDynamicObject())
        object->setProperty ("id", request.id);
    const int id = request.id;
    pending[id] = std::move (request);
    sendTime = millisecondClock();
}

//==============================================================================
void GeneratorPanel::handleReady()
{
    generatorReady = true;
    // Cleared before the next request goes out, which would otherwise lose its own status text.
    setStatus ({});
    sendNextGeneratorRequest();
}

void GeneratorPanel::handleAnswer (const juce::var& answer)
{
    // An answer to nothing pending (a late one after its time-out among them) is ignored entirely:
    // its slot may belong to a newer batch by now.
    const auto found = pending.find ((int) answer["id"]);
    if (! answer.isObject() || found == pending.end())
        return;
    // Copied because erasing the entry makes found invalid.
    const auto request = found->second;
    pending.erase (found);

    if (answer.hasProperty ("error"))
    {
        setStatus ("Generator error: " + answer["error"].toString());
    }
    else
    {
        auto loop = std::make_shared<LoopData>();
        const auto* wav = answer["wav"].getBinaryData();
        // An answer without binary data counts as unreadable. The list has not been touched yet,
        // so a failure here leaves the stored loops as they were.
        if (wav == nullptr || ! readLoopWav (*loop, wav->getData(), wav->getSize()))
        {
            setStatus ("That loop could not be read. Try again.");
        }
        else
        {
            loop->bpm = answer.getProperty ("bpm", 140.0);
            loop->bars = answer.getProperty ("bars", 4);
            loop->seed = answer.getProperty ("seed", 0);
            loop->key = answer["key"].toString();
            loop->style = answer["style"].toString();
            loop->kit = answer["kit"].toString();
            loop->srcId = answer.getProperty ("srcId", -1);
            loop->mood = answer["mood"].toString();

            int current = -1;
            auto loops = processor.getLoops (current);
            // The list can be shorter than ten before a batch has been made; the slot search below
            // needs all ten entries.
            if (loops.size() < 10)
                loops.resize (10);

            int slot = request.slot;
            bool select = false;
            // A swap returns to the slot it was asked for, even if another loop has been selected
            // since.
            if (request.isSwap)
            {
                select = true; // the new bass plays at once
            }
            else if (slot < 0)
            {
                // Takes the first empty slot: with slots 0 to 2 filled it is 3, shown as button 4.
                // With all ten full the current loop is overwritten, or slot 0 if none is current.
                slot = -1;
                for (int i = 0; i < 10 && slot < 0; ++i)
                    if (loops[(size_t) i] == nullptr)
                        slot = i;
                if (slot < 0)
                    slot = current >= 0 && current < 10 ? current : 0;
                select = true;
            }

            if (slot >= 0 && slot < (int) loops.size())
            {
                loops[(size_t) slot] = loop;
                // Stored before selectLoop, which reads the list from the processor again. Batch
                // loops keep the current selection.
                processor.setLoops (std::move (loops), current);
                if (select)
                    selectLoop (slot);
            }

            setStatus (answer.hasProperty ("note") ? "Generator: " + answer["note"].toString() : juce::String());
        }
    }

    refreshLoopButtons();
    sendNextGeneratorRequest();
}

//==============================================================================
void GeneratorPanel::tick()
{
    const float progress = processor.loopPlayer.progress.load();
    // Compared with the last drawn value, not the last tick's, so slow movement adds up until it
    // is worth a repaint.
    if (std::abs (progress - tile.drawnProgress) > 0.002f)
    {
        tile.drawnProgress = progress;
        tile.repaint();
    }

    const bool idle = generatorReady && pending.empty() && queue.empty();
    generateButton.setEnabled (idle);
    batchButton.setEnabled (idle);
    int current = -1;
    (void) processor.getLoops (current);
    // Stays enabled while a request is out, unlike the two generate buttons, because a newer swap
    // replaces a waiting one.
    nextSoundButton.setEnabled (generatorReady && current >= 0);

    // Testing for equality shows the message once instead of on each later tick.
    if (! generatorReady && ++notReadyTicks == notReadyTicksLimit)
        setStatus ("The generator did not start. Close and reopen the plugin window.");

    // Unsigned: right across a wrap of the millisecond counter.
    if (! pending.empty() && millisecondClock() - sendTime > answerTimeoutMs)
    {
        // Forgetting the id makes a late answer count as unknown. Requests still in the queue are
        // kept and go on below.
        pending.clear();
        setStatus ("The generator timed out. Try again.");
        sendNextGeneratorRequest();
    }

    const bool previewing = processor.loopPlayer.preview.load();
    // Follows a preview flag changed elsewhere, silently so that it does not write back through
    // setPreview.
    if (previewing != previewToggle.getToggleState())
        previewToggle.setToggleState (previewing, juce::dontSendNotification);
}

// Makes a loop current in the list, the player and the tile together. An empty or out-of-range
// slot changes nothing.
void GeneratorPanel::selectLoop (int slot)
{
    int current = -1;
    const auto loops = processor.getLoops (current);
    if (slot < 0 || slot >= (int) loops.size() || loops[(size_t) slot] == nullptr)
        return;
    processor.setLoops (loops, slot);
    processor.setPlayerLoop (loops[(size_t) slot]);
    tile.setLoop (loops[(size_t) slot]);
    refreshLoopButtons();
}

void GeneratorPanel::refreshLoopButtons()
{
    int current = -1;
    const auto loops = processor.getLoops (current);
    for (int i = 0; i < 10; ++i)
    {
        // Slots past the end of a short list count as empty, and a current of -1 lights no button.
        loopButtons[i].setEnabled (i < (int) loops.size() && loops[(size_t) i] != nullptr);
        loopButtons[i].setToggleState (i == current, juce::dontSendNotification);
    }
}

// The hidden moodBox holds the choice and the chips only mirror it. The mood applies to the next
// generate request; the selected loop is not re-made.
void GeneratorPanel::selectMood (int index)
{
    moodBox.setSelectedId (index + 1, juce::dontSendNotification);
    refreshMoodChips();
}

void GeneratorPanel::refreshMoodChips()
{
    for (int i = 0; i < 5; ++i)
        moodChips[i].setToggleState (moodBox.getSelectedId() == i + 1, juce::dontSendNotification);
}

void GeneratorPanel::setPreview()
{
    processor.loopPlayer.preview.exchange (previewToggle.getToggleState());
}

//==============================================================================
void GeneratorPanel::paint (juce::Graphics& g)
{
    g.setColour (currentPalette.dimText);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.5f, juce::Font::bold));
    // The title has a character outside ASCII, so it must be passed as UTF-8; String's plain char
    // constructor expects ASCII.
    g.drawText (juce::String (juce::CharPointer_UTF8 ("TORVELIN  \xc2\xb7  LOOP GENERATOR")), 18, 12, juce::jmax (0, getWidth() - 36), 18,
                juce::Justification::centredLeft, false);
}

void GeneratorPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int cw = juce::jmax (0, W - 36);
    // The right column takes 42% of the inner width, at most 420. A width of 1,000 gives cw 964,
    // rw 404, lw 560 and d 542.
    const int rw = juce::jmax (0, juce::jmin (420, cw * 42 / 100));
    const int lw = juce::jmax (0, cw - rw);
    const int d = juce::jmax (0, lw - 18);
    auto floor0 = [] (int v) { return juce::jmax (0, v); };

    // Ends at 18 + d, level with the right edge of the tile.
    statusLabel.setBounds (268, 12, floor0 (d - 250), 18);
    for (int i = 0; i < 5; ++i)
    {
        // Working out both edges from i spreads the rounding: a d of 542 gives cells of 108, 108,
        // 109, 108 and 109 with no gap at the end. The thirds and the loop buttons do the same.
        const int x0 = 18 + i * d / 5, x1 = 18 + (i + 1) * d / 5;
        moodChips[i].setBounds (x0 + 4, 38, floor0 (x1 - x0 - 8), 34);
    }

    tile.setBounds (18, 80, d, floor0 (H - 92));

    // The right column's rows from the top; on a page too small for them each row and gap takes at
    // most what is left.
    const int x0 = lw + 21;
    const int bottom = H - 12;
    int cursor = 12;
    // Rows must be asked for from top to bottom because cursor carries over. At a height of 200
    // bottom is 188: the row at 184 gets 4 pixels, and the one meant for 219 starts at 188 with
    // height 0.
    auto row = [&] (int nominalY, int nominalHeight) {
        const int y = juce::jmin (nominalY, juce::jmax (cursor, bottom));
        const int h = juce::jlimit (0, nominalHeight, bottom - y);
        cursor = y + h;
        return std::pair<int, int> { y, h };
    };

    const auto [gy, gh] = row (14, 54);
    generateButton.setBounds (lw + 26, gy, floor0 (rw - 16), gh);

    const auto [by, bh] = row (77, 30);
    batchButton.setBounds (x0, by, floor0 (rw / 2 - 6), bh);
    nextSoundButton.setBounds (x0 + rw / 2, by, floor0 (rw - rw / 2 - 6), bh);

    auto thirds = [&] (juce::Component* const (&items)[3], int y, int h) {
        for (int i = 0; i < 3; ++i)
        {
            const int a = i * rw / 3, b = (i + 1) * rw / 3;
            items[i]->setBounds (x0 + a, y, floor0 (b - a - 6), h);
        }
    };
    const auto [ty, th] = row (115, 26);
    juce::Component* const first[3] = { &bassBox, &kitToggle, &barsBox };
    thirds (first, ty, th);
    const auto [sy, sh] = row (149, 26);
    juce::Component* const second[3] = { &keyBox, &scaleBox, &tempoBox };
    thirds (second, sy, sh);

    const auto [ly, lh] = row (184, 26);
    for (int i = 0; i < 10; ++i)
    {
        const int a = i * rw / 10, b = (i + 1) * rw / 10;
        loopButtons[i].setBounds (lw + 20 + a, ly, floor0 (b - a - 4), lh);
    }

    const auto [py, ph] = row (219, 26);
    const int previewWidth = juce::jmin (rw, 110);
    // The preview toggle is served first, then loop on, and the slider gets the rest: an rw of 404
    // gives 110, 90 and 204, while 150 gives 110, 40 and 0.
    const int loopOnWidth = juce::jmax (0, juce::jmin (rw - 110, 90));
    previewToggle.setBounds (x0, py, floor0 (previewWidth - 6), ph);
    loopOnToggle.setBounds (x0 + previewWidth, py, floor0 (loopOnWidth - 6), ph);
    levelSlider.setBounds (x0 + previewWidth + loopOnWidth, py + 1, floor0 (rw - previewWidth - loopOnWidth - 6),
                           juce::jlimit (0, 24, ph - 1));

    // The generator's component stays a visible child but gets a single pixel in the corner, so it
    // takes no room from the controls.
    if (generator != nullptr)
        if (auto* child = generator->component())
            child->setBounds (W - 2, H - 2, 1, 1);
}

} // namespace torvelin
