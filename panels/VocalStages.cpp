// The four stage switches of the vocal page and its EQ, WIDTH and LAYERS pop-outs.
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "panels/VocalView.h"

namespace
{
    struct Stage
    {
        // Key into stageStash. For comp, delay and reverb it must match what stashOf() returns, or
        // moving a knob would not drop that stage's stash.
        const char* stash;
        std::initializer_list<const char*> keys;
        // Used when a stage is switched on with nothing stashed. Each set must satisfy
        // isStageOn(), or the switch would write values and still read as off.
        const char* defaults;
    };

    const Stage stages[4] = {
        { "comp", { "c1", "c2" }, "c1=-20:3:10:120:3;c2=4" },
        { "sat", { "gritmix", "exc" }, "gritmix=0.3;exc=0.5" },
        { "delay", { "pp", "tape", "e16", "slaps" }, "pp=0.5:0.35:0.25:0.6" },
        { "reverb", { "plate", "room", "shimmer" }, "plate=2:0.3:300:5000" },
    };
}

bool VocalView::isStageOn (int stage) const
{
    const auto& p = params;
    switch (stage)
    {
        // Switching off writes 1 to both fields, so the 1.01 limit leaves a little room above the
        // neutral value.
        case 0: return p.c1[1] > 1.01f || p.c2 > 1.01f;
        case 1: return p.gritmix > 0.001f || p.exc > 0.001f;
        case 2: return p.pp[2] > 0.0f || p.tape[2] > 0.0f || p.e16[1] > 0.0f || ! p.slaps.empty();
        case 3: return p.plate[1] > 0.0f || p.room[1] > 0.0f;
        default: return false;
    }
}

// Edits a copy of the spec text and hands it to setSpec() once, so the chain gets the whole switch
// as a single edit.
void VocalView::toggleStage (int s)
{
    if (s < 0 || s > 3)
        return;

    const auto& stage = stages[s];
    auto text = specText;

    if (isStageOn (s))
    {
        juce::String stash;
        for (const auto* key : stage.keys)
        {
            const auto value = getSpecValue (text, key);
            if (value.isNotEmpty())
                stash << key << "=" << value << ";";
        }
        stageStash[stage.stash] = stash;

        switch (s)
        {
            case 0:
                // Only the second and last fields are neutralised: -20:3:10:120:3 becomes
                // -20:1:10:120:0, so the other settings stay in the text while the stage is off.
                text = setSpecValue (text, "c1", specNumber (params.c1[0]) + ":1:" + specNumber (params.c1[2]) + ":"
                                                     + specNumber (params.c1[3]) + ":0");
                text = setSpecValue (text, "c2", "1");
                break;
            case 1:
                text = setSpecValue (text, "gritmix", "0");
                text = setSpecValue (text, "exc", "0");
                break;
            default:
                for (const auto* key : stage.keys)
                    text = setSpecValue (text, key, {});
                break;
        }
    }
    else
    {
        const auto found = stageStash.find (stage.stash);
        const auto restore = found != stageStash.end() && found->second.isNotEmpty() ? found->second : juce::String (stage.defaults);
        // The stash ends in a semicolon, so the empty token after it has to be skipped.
        for (const auto& item : juce::StringArray::fromTokens (restore, ";", ""))
            if (item.isNotEmpty())
                text = setSpecValue (text, item.upToFirstOccurrenceOf ("=", false, false),
                                     item.containsChar ('=') ? item.fromFirstOccurrenceOf ("=", false, false) : juce::String());
        stageStash.erase (stage.stash);
    }

    setSpec (text);
    // setSpec() has just parsed the new text but leaves the modes alone. With both delays at zero
    // this falls back to pp.
    if (s == 2)
        tapeDelay = params.pp[2] <= 0.0f && params.tape[2] > 0.0f;
    if (s == 3)
        roomReverb = params.plate[1] <= 0.0f && params.room[1] > 0.0f;
    // The refresh inside setSpec() ran before the mode was updated, so the knobs are read once
    // more.
    refreshKnobs();
}

//==================================================================================================
VocalView::PopoutPanel* VocalView::popout (int kind, juce::Rectangle<int> area)
{
    if (kind < 0 || kind > 2)
        return nullptr;

    const auto& pal = torvelin::currentPalette;
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    const juce::String titles[3] = { "EQ" + dot + "TONE CURVE FROM THE PRESET", "WIDTH", "LAYERS" + dot + "PITCHED COPIES UNDER THE VOCAL" };
    const juce::Colour colours[3] = { pal.accent3, pal.accent2, pal.accent4 };

    auto* parent = getParentComponent();
    if (parent == nullptr)
        return nullptr;

    auto panel = std::make_unique<PopoutPanel> (*this, titles[kind], colours[kind], popoutBindings (kind));
    const int n = panel->knobs.size();
    const int c = juce::jmax (1, juce::jmin (n, 5));
    // Up to five knobs a row: seven knobs give 5 columns and 2 rows, so 410 by 230.
    panel->setSize (juce::jmax (300, 82 * c), ((n + 4) / 5) * 100 + 30);

    auto* shown = panel.get();
    // The box takes ownership, so the returned pointer is good only while the box is open. Adding
    // getPosition() turns page coordinates into the parent's.
    juce::CallOutBox::launchAsynchronously (std::move (panel), area + getPosition(), parent);
    return shown;
}

VocalView::PopoutPanel::PopoutPanel (VocalView& owner, juce::String t, juce::Colour c, std::vector<KnobBinding> b)
    : title (std::move (t)), colour (c), bindings (std::move (b)), page (&owner)
{
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        auto* knob = knobs.add (new Knob());
        owner.setUpKnob (*knob, bindings[i]);
        knob->accent = colour;
        // The value is read once, when the panel opens; refreshKnobs() updates only the page's
        // stage knobs. No notification is sent, so opening a panel edits nothing.
        knob->setValue (bindings[i].getter (owner.params), juce::dontSendNotification);
        knob->onValueChange = [this, i, knob] {
            if (page != nullptr)
                page->knobChanged (bindings[i], knob->getValue());
        };
        addAndMakeVisible (*knob);
    }
}

VocalView::PopoutPanel::~PopoutPanel() = default;

void VocalView::PopoutPanel::resized()
{
    // With no knobs this is 0, but then the loop that divides by it does not run.
    const int c = juce::jmin (knobs.size(), 5);
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds ((i % c) * 82, (i / c) * 100 + 28, 80, 96);
}

void VocalView::PopoutPanel::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.setFont (torvelin::themedFont (13.0f, juce::Font::bold));
    g.drawText (title, juce::Rectangle<int> (8, 0, juce::jmax (0, getWidth() - 8), juce::jmin (getHeight(), 26)),
                juce::Justification::centredLeft, true);
}
