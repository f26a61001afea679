/*
 * Draws and drives the strip of preset controls and owns the two panels it opens, the preset
 * browser and the pack store. Arrow steps, browser choices and store previews meet in loadRecord,
 * which loads the processor, notes the load for the history and refreshes the name and heart. The
 * processor's preset name, not an index, says what is current, so the position is looked up again
 * after the shared list is rebuilt. Both panels are children of the bar's parent and are closed by
 * posted messages, because the wish to close comes from inside them.
 */
#include "userfiles/PresetBar.h"

#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "online/PackStore.h"
#include "online/UsageTracker.h"
#include "presets/factory/FactoryPresets.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/LikesAndHistory.h"
#include "userfiles/PresetBrowser.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/UserPresetFile.h"

#include <cmath>

using namespace torvelin;

namespace
{
    constexpr juce::uint32 heartRed = 0xffe3264f;

    // Cells of the bar's layout: as wide as asked, or what is left.
    juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width)
    {
        return area.removeFromRight (juce::jmin (width, area.getWidth()));
    }

    juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
    {
        return area.removeFromLeft (juce::jmin (width, area.getWidth()));
    }
}

//==============================================================================
void PresetNameButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Without a category there is a single line of text, which the stock button draws.
    if (category.isEmpty())
    {
        juce::TextButton::paintButton (g, highlighted, down);
        return;
    }

    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId), highlighted, down);

    const int textWidth = juce::jmax (0, getWidth() - 12);
    const float inner = (float) juce::jmax (0, getHeight() - 4);
    // Splits the height into two lines. A button 36 high has inner = 32, a category size of 10.24,
    // line = 13 and 19 left for the name.
    const float categoryHeight = juce::jlimit (8.0f, 11.0f, inner * 0.32f);
    // The min keeps nameHeight from going negative: at height 10, inner is 6 and the category line
    // takes all of it.
    const float line = juce::jmin (inner, (float) juce::roundToInt (categoryHeight + 3.0f));
    const float nameHeight = inner - line;

    g.setColour (currentPalette.dimText);
    g.setFont (themedFont (categoryHeight, juce::Font::bold));
    // refreshName stores the category in capitals; the sketch theme wants it small.
    g.drawFittedText (currentThemeIndex == themeSketch ? category.toLowerCase() : category,
                      juce::Rectangle<float> (6.0f, 3.0f, (float) textWidth, line).toNearestInt(),
                      juce::Justification::centredBottom, 1, 0.8f);

    auto colour = findColour (textColourOffId);
    if (! isEnabled())
        colour = colour.withMultipliedAlpha (0.4f);
    auto font = lf.getTextButtonFont (*this, getHeight());
    // The cap keeps the name inside its line, 16.15 for a nameHeight of 19; the lower limit keeps
    // the font height above zero when no room is left.
    font.setHeight (juce::jlimit (0.1f, 10000.0f, juce::jmin (0.85f * nameHeight, font.getHeight())));
    g.setColour (colour);
    g.setFont (font);
    // The text may be squeezed to 70 % of its width before it is cut short.
    g.drawFittedText (getButtonText(), juce::Rectangle<float> (6.0f, line + 2.0f, (float) textWidth, nameHeight).toNearestInt(),
                      juce::Justification::centredTop, 1, 0.7f);
}

//==============================================================================
HeartButton::HeartButton (PresetBar& owner) : juce::Button ("LIKE"), bar (owner)
{
    setButtonText ("LIKE");
}

void HeartButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // Centres a box of 16 by 14. In a button of 24 by 28, L = 4, T = 7, C = 12 and B = 21: left
    // edge, top edge, middle and lower tip.
    const float L = ((float) getWidth() - 16.0f) / 2.0f;
    const float T = ((float) getHeight() - 14.0f) / 2.0f;
    const float C = L + 8.0f;
    const float B = T + 14.0f;

    juce::Path heart;
    heart.startNewSubPath (C, B);
    // The two curves mirror each other about C: L - 2.4 pairs with L + 18.4, and L + 0.8 with L +
    // 15.2. Changing one side alone makes the heart lopsided.
    heart.cubicTo (L - 2.4f, T + 7.0f, L + 0.8f, T - 2.1f, C, T + 3.08f);
    heart.cubicTo (L + 15.2f, T - 2.1f, L + 18.4f, T + 7.0f, C, B);
    heart.closeSubPath();

    const juce::Colour red (heartRed);
    // Uses the flag set by refreshName, so that painting does not read the likes file. A liked
    // heart looks the same with or without the mouse over it.
    if (bar.likedFlag)
    {
        g.setColour (red);
        g.fillPath (heart);
    }
    else if (highlighted)
    {
        g.setColour (red.withAlpha ((juce::uint8) 64));
        g.fillPath (heart);
        g.setColour (red);
        g.strokePath (heart, juce::PathStrokeType (1.6f));
    }
    else
    {
        g.setColour (currentPalette.dimText);
        g.strokePath (heart, juce::PathStrokeType (1.6f));
    }
}

//==============================================================================
PacksButton::PacksButton() : juce::Button ("PACKS")
{
    setButtonText ("PACKS");
    // The glow is drawn outside the button's own bounds and would otherwise be cut off at them.
    setPaintingIsUnclipped (true);
    startTimer (tickMs);
}

PacksButton::~PacksButton()
{
    stopTimer();
}

void PacksButton::timerCallback()
{
    // One tick is 1/30 of a phase unit, so the pulse of length 1.4 in paintButton takes 42 ticks
    // and the shine's cycle of 3.5 takes 105.
    phase += 1.0f / 30.0f;
    // The bar must repaint the surroundings as well, since the glow lies there; under another
    // parent the button refreshes only itself.
    if (auto* bar = dynamic_cast<PresetBar*> (getParentComponent()))
        bar->repaintPacksGlow();
    else
        repaint();
}

void PacksButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Size of the button's body, which keeps a margin of 1.5 on each side.
    const float a = (float) juce::jmax (0, getWidth() - 3);
    const float V = (float) juce::jmax (0, getHeight() - 3);

    // Swings between 0 and 1: phase 0 gives 0.5, and phase 0.35, a quarter of the period, gives 1.
    const float e = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * phase / 1.4f);
    // Dims glow and ring once openPackStore has stored "1". It is read at each paint, so the
    // change shows with the next one.
    const float f = getSetting ("packs_seen", juce::var ("0")).toString() == "1" ? 0.6f : 1.0f;

    const juce::Colour red (heartRed);
    // Drawn from the widest and faintest layer inwards, so the strength builds up towards the
    // button. The layers stand out 6, 4 and 2 from the body; the widest passes the bounds by 4.5,
    // which the margin of 5 in repaintPacksGlow has to cover.
    for (int n = 3; n >= 1; --n)
    {
        const float grow = 2.0f * (float) n;
        g.setColour (red.withAlpha ((0.1f + 0.16f * e) * f / (float) n));
        g.fillRoundedRectangle (1.5f - grow, 1.5f - grow, a + 2.0f * grow, V + 2.0f * grow, 6.0f + grow);
    }

    g.setColour (currentPalette.accent3.withAlpha ((0.3f + 0.4f * e) * f));
    g.drawRoundedRectangle (1.0f, 1.0f, a + 1.0f, V + 1.0f, 7.0f, 2.0f + 1.5f * e);

    const float lift = highlighted ? 0.4f : 0.15f;
    g.setGradientFill (juce::ColourGradient (currentPalette.accent.brighter (lift), 1.5f, 0.0f,
                                             currentPalette.accent3.brighter (lift), a + 1.5f, 0.0f, false));
    // A pressed button shrinks by one pixel on each side.
    const float p = down ? 1.0f : 0.0f;
    g.fillRoundedRectangle (1.5f + p, 1.5f + p, a - 2.0f * p, V - 2.0f * p, 6.0f);

    {
        // The clip to the rounded body is for the shine only; the saved state lifts it again
        // before the icon and label are drawn.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path body;
        body.addRoundedRectangle (1.5f, 1.5f, a, V, 6.0f);
        g.reduceClipRegion (body);
        // The stripe crosses during the first 0.9 of each 3.5 phase units; for the rest t is 1 or
        // more and nothing is drawn.
        const float t = std::fmod (phase, 3.5f) / 0.9f;
        if (t < 1.0f)
        {
            // The stripe is 30 wide with its slant. At t = 0 it spans -28.5 to 1.5, just left of
            // the body; at t = 1 it starts at a + 31.5, past the right edge. So it slides in and
            // out without popping.
            const float x = t * (a + 60.0f) - 28.5f;
            juce::Path shine;
            shine.startNewSubPath (x, V + 1.5f);
            shine.lineTo (x + 14.0f, V + 1.5f);
            shine.lineTo (x + 30.0f, 1.5f);
            shine.lineTo (x + 16.0f, 1.5f);
            shine.closeSubPath();
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 97));
            g.fillPath (shine);
        }
    }

    // Width granted to the icon: up to 13 of what remains after a margin of 9 on each side.
    const float K = juce::jmin (juce::jmax (0.0f, a - 18.0f), 13.0f);
    // Keeps the 13-wide icon centred on its cell when the cell is narrower: K = 9 moves it 2 to
    // the left.
    const float left = 10.5f + (K - 13.0f) / 2.0f;
    const float top = 1.5f + (V - 13.0f) / 2.0f;
    // Three squares at this pitch end at 0.6 + 2 * 4.333 + 3.133 = 12.4, which leaves the same 0.6
    // on the far side of the 13-wide icon.
    constexpr float square = 3.1333334f, pitch = 4.3333335f;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 235));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            g.fillRoundedRectangle (left + 0.6f + pitch * (float) i, top + 0.6f + pitch * (float) j, square, square, 1.0f);

    // Room left for the label. A button 88 wide has a = 85, so 67 inside the margins, 54 after the
    // icon and 49 after the gap, with the text starting at x = 28.5. The min below keeps rest from
    // going negative.
    float rest = juce::jmax (0.0f, a - 18.0f) - K;
    const float gap = juce::jmin (rest, 5.0f);
    const float x = 10.5f + K + gap;
    rest -= gap;
    const auto label = currentThemeIndex == themeSketch ? juce::String ("packs") : juce::String ("PACKS");
    g.setFont (themedFont (15.0f, juce::Font::bold));
    // A dark copy one pixel lower comes first and serves as a shadow under the white text.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 64));
    g.drawText (label, juce::Rectangle<float> (x, 2.5f, rest, V), juce::Justification::centred, true);
    g.setColour (juce::Colours::white);
    g.drawText (label, juce::Rectangle<float> (x, 1.5f, rest, V), juce::Justification::centred, true);
}

//==============================================================================
PresetBar::PresetBar (TorvelinProcessor& p) : processor (p)
{
    // fromUTF8 is needed because a juce::String built from a plain char literal expects ASCII.
    previousButton.setButtonText (juce::String::fromUTF8 ("\xe2\x97\x80"));
    nextButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xb6"));
    saveButton.setButtonText ("SAVE");
    feedbackButton.setButtonText ("FEEDBACK");
    // Later children are painted on top: PACKS comes after its neighbours FEEDBACK and next, so
    // their backgrounds do not cover its glow.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &previousButton, &nextButton, &nameButton, &saveButton,
                                                                        &feedbackButton, &packsButton, &heartButton })
        addAndMakeVisible (c);
    // The glow of PACKS reaches a little past the bar's own edges.
    setPaintingIsUnclipped (true);

    applyThemeColours();
    nameButton.setTooltip ("Browse presets");
    feedbackButton.setTooltip ("Tell us what you think: bugs, ideas, your favourite presets");
    packsButton.setTooltip ("New preset packs in the store: try them before you buy");
    heartButton.setTooltip ("Like this preset: saves it to LIKED, then put it in your own folders");

    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };
    nameButton.onClick = [this] { nameClicked(); };
    saveButton.onClick = [this] { openSaveDialog(); };
    feedbackButton.onClick = [this] { openFeedbackDialog(); };
    packsButton.onClick = [this] { openPackStore(); };
    heartButton.onClick = [this] { likeClicked(); };

    showNotice = [] (const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    // The list must exist before refreshName, which searches it for the current preset.
    rebuildPresetList();
    refreshName();
}

PresetBar::~PresetBar()
{
    // The panels hold callbacks into this bar, so they go first, while its other members are still
    // alive.
    browser.reset();
    packStore.reset();
}

void PresetBar::applyThemeColours()
{
    const auto& palette = currentPalette;
    for (juce::TextButton* b : { &previousButton, &nextButton, static_cast<juce::TextButton*> (&nameButton), &saveButton, &feedbackButton })
    {
        b->setColour (juce::TextButton::buttonColourId, palette.panel);
        b->setColour (juce::TextButton::textColourOffId, palette.text);
    }
    // After the loop, which has just given these two the plain text colour.
    saveButton.setColour (juce::TextButton::textColourOffId, palette.accent3);
    feedbackButton.setColour (juce::TextButton::textColourOffId, palette.dimText);
    repaint();
}

void PresetBar::rebuildPresetList()
{
    // Builds a new list instead of editing the old one, so whoever still shares the old list keeps
    // valid records. Factory presets come first, and therefore win in currentIndex when a user
    // preset has the same name.
    const auto& factory = getFactoryPresets();
    auto user = loadUserPresets();
    auto list = std::make_shared<PresetList>();
    list->reserve (factory.size() + user.size());
    list->insert (list->end(), factory.begin(), factory.end());
    list->insert (list->end(), std::make_move_iterator (user.begin()), std::make_move_iterator (user.end()));
    setPresetList (std::move (list));
}

void PresetBar::setPresetList (SharedList list)
{
    presets = std::move (list);
    // An open browser has to show the same list as the bar.
    if (browser != nullptr)
        browser->setPresetList (presets);
}

void PresetBar::nameClicked()
{
    // Grid is the default; any other stored value opens the menu.
    if (getSetting ("preset_view", juce::var ("grid")).toString() == "grid")
        openBrowser();
    else
        showPresetMenu();
}

void PresetBar::openBrowser()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    // Reads the user presets again, so those saved since the last look are in the browser.
    rebuildPresetList();
    juce::Component::SafePointer<PresetBar> safe (this);
    auto opened = std::make_unique<PresetBrowser> (
        presets, processor.getPresetName(), [this] (const PresetData& preset) { loadRecord (preset); },
        [safe] {
            if (safe == nullptr)
                return;
            // Stored first, so the next click on the name opens the menu directly.
            setSetting ("preset_view", "list");
            safe->closeBrowser();
            // The browser's deletion is only posted by closeBrowser; the delay lets it go before
            // the menu appears. The bar itself may vanish during the wait, hence the second check.
            juce::Timer::callAfterDelay (listViewDelayMs, [safe] {
                if (safe != nullptr)
                    safe->showPresetMenu();
            });
        },
        [this] { closeBrowser(); });
    parent->addAndMakeVisible (*opened);
    opened->setBounds (parent->getLocalBounds());
    opened->toFront (true);
    opened->scrollToCurrent();
    // Replaces, and thereby deletes, a browser that was still open, once the new one is in place.
    browser = std::move (opened);
}

void PresetBar::closeBrowser()
{
    if (browser == nullptr)
        return;
    juce::Component::SafePointer<PresetBar> safe (this);
    juce::Component::SafePointer<PresetBrowser> closing (browser.get());
    // Posted, because the request comes from the browser's own callback, which would otherwise
    // return into a deleted object.
    juce::MessageManager::callAsync ([safe, closing] {
        // Only the browser this close was meant for: a newer one stays open.
        if (safe != nullptr && closing != nullptr && safe->browser.get() == closing.getComponent())
            safe->browser.reset();
    });
}

// Finds the first record with the processor's preset name, or gives -1 when the list has none, for
// instance after a user preset was removed.
int PresetBar::currentIndex() const
{
    const auto name = processor.getPresetName();
    for (size_t i = 0; i < presets->size(); ++i)
        if ((*presets)[i].name == name)
            return (int) i;
    return -1;
}

void PresetBar::loadPresetAt (int index)
{
    const auto list = presets; // the record stays alive whatever the load does to the list
    if (index < 0 || index >= (int) list->size())
        return;
    loadRecord ((*list)[(size_t) index]);
}

void PresetBar::loadRecord (const PresetData& preset)
{
    // The processor goes first, since refreshName reads the new name back from it.
    processor.loadPreset (preset);
    notePresetLoaded (preset);
    refreshName();
}

void PresetBar::stepPreset (int direction)
{
    // The list on disk may have changed since the last step, so neighbours are taken from a fresh
    // one.
    rebuildPresetList();
    const int n = (int) presets->size();
    const int i = currentIndex();
    // Wraps at both ends: with n = 5, back from 0 gives (0 + 4) % 5 = 4 and forward from 4 gives
    // 0. Adding n - 1 keeps the left side of % from being negative. An unknown current preset
    // starts at the last or first entry. With an empty list i is -1, so % is not reached, and
    // loadPresetAt refuses the index.
    if (direction < 0)
        loadPresetAt (i < 0 ? n - 1 : (i + n - 1) % n);
    else
        loadPresetAt (i < 0 ? 0 : (i + 1) % n);
}

void PresetBar::refreshName()
{
    // The category comes from the list, the name from the processor, so a preset that is not in
    // the list still shows its name, just without a category.
    const int i = currentIndex();
    const auto category = i >= 0 ? (*presets)[(size_t) i].category : juce::String();
    nameButton.category = category.toUpperCase();
    nameButton.setButtonText (processor.getPresetName().toUpperCase());
    nameButton.setColour (juce::TextButton::textColourOffId, currentPalette.text);
    nameButton.setTooltip (category.isNotEmpty() ? category : juce::String ("Browse presets"));
    // The one place here that reads the likes; it must run after any change to the preset or its
    // like, or the heart shows the old state.
    likedFlag = isLiked (processor.getPresetName());
    heartButton.repaint();
    repaint();
}

void PresetBar::resized()
{
    // Each cell is cut from what the earlier ones left, so the order of these lines is the order
    // on screen, from the edges inwards. The fixed cells take 326 in all: a bar 600 wide leaves
    // 274 for the name, 270 after its margin. A narrow bar squeezes the name first.
    auto area = getLocalBounds();
    saveButton.setBounds (takeRight (area, 62).reduced (2));
    feedbackButton.setBounds (takeRight (area, 86).reduced (2));
    packsButton.setBounds (takeRight (area, 92).reduced (2));
    nextButton.setBounds (takeRight (area, 30).reduced (2));
    heartButton.setBounds (takeRight (area, 26).reduced (1, 4));
    previousButton.setBounds (takeLeft (area, 30).reduced (2));
    nameButton.setBounds (area.reduced (2));
}

void PresetBar::repaintPacksGlow()
{
    // A component's repaint covers its own bounds only, and the glow lies around them.
    const auto glow = packsButton.getBounds().expanded (5);
    repaint (glow);
    // PACKS sits 2 below the bar's top, so a margin of 5 reaches 3 above it, where only the parent
    // can repaint. Adding getPosition() turns the area into the parent's coordinates.
    if (auto* parent = getParentComponent(); parent != nullptr && ! getLocalBounds().contains (glow))
        parent->repaint (glow + getPosition());
}

void PresetBar::openPackStore()
{
    auto* editorContent = getParentComponent();
    if (editorContent == nullptr)
        return;
    torvelin::usage::track ("click", "PACKS");
    torvelin::setSetting ("packs_seen", "1");
    // Seen: the button's glow and ring drop to 60 % at once.
    repaintPacksGlow();

    auto store = std::make_unique<torvelin::PackStore>();
    // A sample preset stays loaded like any preset chosen in the bar.
    juce::Component::SafePointer<PresetBar> safe (this);
    // Goes through loadRecord, so a preview also updates the name, the heart and the history.
    store->onPreview = [safe] (const torvelin::PresetData& preset) {
        if (auto* bar = safe.getComponent())
            bar->loadRecord (preset);
    };
    // An installed pack's presets join the list (and an open browser, which follows it).
    store->onPacksChanged = [safe] {
        if (auto* bar = safe.getComponent())
        {
            // Rebuilt first, because refreshName takes the category from the list.
            bar->rebuildPresetList();
            bar->refreshName();
        }
    };
    store->onClose = [this] { closePackStore(); };
    editorContent->addAndMakeVisible (*store);
    store->setBounds (editorContent->getLocalBounds());
    store->toFront (true);
    // The new store is in before the old one goes.
    packStore = std::move (store);
}

void PresetBar::openPackStoreAtFreeWeek()
{
    openPackStore();
    // Without a parent openPackStore returns early and there may be no store to set this on.
    if (packStore != nullptr)
        packStore->showFreeRequest = true;
}

void PresetBar::closePackStore()
{
    // Never inside the store's own click or key handler: the deletion is posted, and it deletes
    // only the store that asked (a newer one may have replaced it meanwhile).
    juce::Component::SafePointer<PresetBar> safe (this);
    // Taken now and compared when the message runs. It turns null if that store is deleted in
    // between; the test of packStore against nullptr then keeps two nulls from passing as a match.
    juce::Component::SafePointer<juce::Component> asking (packStore.get());
    juce::MessageManager::callAsync ([safe, asking] {
        if (auto* bar = safe.getComponent(); bar != nullptr && bar->packStore != nullptr && bar->packStore.get() == asking.getComponent())
            bar->packStore.reset();
    });
}

//==============================================================================
PresetData torvelin::initPreset()
{
    // Fields not set here keep the defaults of PresetData. The name matters beyond display: the
    // history in LikesAndHistory.cpp leaves out presets called "INIT", so renaming it here needs
    // the same change there.
    PresetData init;
    init.name = "INIT";
    init.intensity = 35.0f;
    init.mix = 100.0f;
    init.fxMode = 0;
    init.seqRun = false;
    init.seqRate = 1;
    init.seq = ". . . . . . . . . . . . . . . .";
    return init;
}
