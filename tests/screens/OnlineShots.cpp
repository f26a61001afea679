// The news pill (normal, large and loud) in every theme over the editor's background, the update
// card with 0, 3 and 6 notes over the cube page, and the follow button compact and wide in ARCADE
// and SKETCH; the pack store with 7 packs (2 kits), offline, and its detail page wide and on a
// 648-wide store; the free pack card with 1, 2 and 3 packs in ARCADE and SKETCH.
#include "editor/TorvelinEditor.h"
#include "editor/theme/ThemePalette.h"
#include "online/CubeImageCache.h"
#include "online/FreePackNotice.h"
#include "online/NewsPill.h"
#include "online/PackStore.h"
#include "online/UpdateNotice.h"
#include "online/WebService.h"
#include "tests/screens/ThemeSheets.h"


// Fills each online component with made-up data, steps its animation by hand and writes what it
// paints. Most components are locals with their own timer stopped, placed in the editor's content
// for the picture and removed again, while the follow button is the editor's own and has to be put
// back. The pack list built half-way through feeds both the store and the free pack cards, so it
// must come before them. Theme and editor are shared with the other shots, hence the return to
// ARCADE at the end. The result is the number of failed writes.
int shootOnline (TorvelinEditor& editor, const juce::File& folder)
{
    using namespace torvelin;
    int failures = 0;
    // Each call adds 0 or 1, so one failed picture does not keep the rest from being written.
    auto write = [&] (const juce::Image& image, const juce::String& name) { failures += writeScreenOrSay (image, folder, name); };

    // The plain pill passes colour 0, which is fully transparent black; the other two kinds bring
    // an opaque colour.
    struct Kind { const char* name; bool large, loud; juce::uint32 colour; };
    const Kind kinds[] = { { "pill", false, false, 0 }, { "pill-large", true, false, 0xff37c8ffu },
                           { "pill-loud", false, true, 0xffffc83du } };
    for (const auto& kind : kinds)
        for (int theme = 0; theme < numThemes; ++theme)
        {
            // Set before the pill is built and before currentPalette is read for the fill, so both
            // belong to the same theme.
            setTheme (theme);
            NewsPill pill;
            pill.setSize (440, 42);
            news::Item item;
            item.id = "shot";
            item.title = "New: the free pack of the week is here";
            item.url = "https://" + trustedDomain() + "/news";
            item.large = kind.large;
            item.loud = kind.loud;
            item.colour = juce::Colour (kind.colour);
            pill.setItem (item);
            // With the timer stopped, only the ten calls below advance the pill, so the picture
            // does not depend on how fast the machine runs.
            pill.stopTimer();
            for (int tick = 0; tick < 10; ++tick)
                pill.timerCallback();
            juce::Image image (juce::Image::ARGB, 440, 42, true);
            juce::Graphics g (image);
            // The pill is painted over the theme's background, which shows through wherever the
            // pill is transparent. Passing false below keeps the component's own alpha in effect.
            g.fillAll (currentPalette.background);
            pill.paintEntireComponent (g, false);
            write (image, screenFileName (kind.name, theme));
        }

    setTheme (themeArcade);
    editor.applyTheme();
    for (int notes : { 0, 3, 6 })
    {
        news::Item item;
        item.latestVersion = "v0.8.0";
        item.latestTitle = "The mix rack grows up";
        item.latestUrl = "https://" + trustedDomain() + "/download";
        const char* lines[] = { "24-band dynamic EQ with linear phase", "Tape that drifts like the real thing",
                                "A vocal chain with a tuner and key detection", "Themes: 17 of them now",
                                "MP4 videos straight from the plug-in", "Faster start, smaller presets" };
        // Takes the first notes entries of lines; there are six, so a count above 6 would read
        // past the array.
        for (int i = 0; i < notes; ++i)
            item.latestNotes.add (lines[i]);
        UpdateNotice card (item);
        card.stopTimer();
        // The content does not own the card, which lives on this loop's stack, so it is removed
        // again before the next card is built.
        editor.content.addAndMakeVisible (card);
        card.setBounds (editor.content.getLocalBounds());
        for (int tick = 0; tick < 12; ++tick)
            card.timerCallback();
        // The name carries no theme number because these cards are drawn in ARCADE only.
        write (editor.content.createComponentSnapshot (editor.content.getLocalBounds(), true, 1.0f),
               "update-card-" + juce::String (notes) + ".png");
        editor.content.removeChildComponent (&card);
    }

    for (int theme : { (int) themeArcade, (int) themeSketch })
    {
        setTheme (theme);
        editor.applyTheme();
        // As a build with a profile link shows it, and disabled as one without.
        for (bool enabled : { true, false })
            for (int width : { 100, 240 })
            {
                // This changes the editor's real button. The enabled state is set back from
                // followLink() after each theme, and the call to resized() after the loop restores
                // the layout.
                editor.followButton.setEnabled (enabled);
                editor.followButton.setSize (width, 34);
                const auto name = "follow-" + juce::String (width) + (enabled ? "" : "-off");
                write (editor.followButton.createComponentSnapshot (editor.followButton.getLocalBounds(), true, 1.0f),
                       screenFileName (name.toRawUTF8(), theme));
            }
        editor.followButton.setEnabled (followLink().isNotEmpty());
    }
    editor.resized();

    // The store draws placeholders: no picture is asked for.
    std::vector<packs::Pack> packList;
    const char* names[] = { "Lofi Dust", "Trap Glass", "Drill Smoke", "House Keys", "Ambient Fog", "Boom Bap Kit", "Afro Kit" };
    const juce::uint32 colours[] = { 0xffe3264f, 0xff37c8ff, 0xff8a5cff, 0xffffc83d, 0xff2ec4a0, 0xffff7a2e, 0xff5cd65c };
    for (int i = 0; i < 7; ++i)
    {
        packs::Pack p;
        p.number = i + 1;
        // Packs 5 and 6, counted from 0, are the kits: index 0 gives "shot-0" at $4.99, index 5
        // gives "shot-5-kit" at $9.99.
        p.id = "shot-" + juce::String (i) + (i >= 5 ? "-kit" : "");
        p.name = names[i];
        p.price = i >= 5 ? "$9.99" : "$4.99";
        p.tag = i >= 5 ? "4 IN 1" : "LOFI";
        p.count = 12;
        p.colour = juce::Colour (colours[i]);
        p.blurb = "Dusty keys, warm tape and slow swing: twelve cube positions for late-night beats.";
        p.buyUrl = "https://" + trustedDomain() + "/packs/" + p.id;
        for (const char* sample : { "Warm Start", "Tape Wobble", "Night Drive", "Soft Focus" })
        {
            PresetData d;
            d.name = sample;
            p.previews.push_back (d);
        }
        // Twelve names, to agree with p.count above.
        for (int k = 0; k < 12; ++k)
            p.names.add ("Preset " + juce::String (k + 1));
        packList.push_back (p);
        // The entry is filed under the pack's id, so this has to happen before a store or card is
        // built from the list.
        packs::cubeImageCache().images[p.id] = {};
    }
    for (int theme : { (int) themeArcade, (int) themeSketch })
    {
        setTheme (theme);
        editor.applyTheme();
        for (int width : { 1080, 648 })
        {
            // A new store for each width and theme, so no open detail page or earlier answer
            // carries over.
            PackStore store;
            store.stopTimer();
            editor.content.addAndMakeVisible (store);
            store.setBounds (0, 0, width, 860);
            // Hands the list over directly, as a successful answer, so no request has to finish
            // first.
            store.catalogueAnswered (packList, true);
            const auto suffix = juce::String (width == 1080 ? "" : "-648");
            // The store itself is pictured, not the content, so the narrow one gives an image 648
            // wide. The joined name is a temporary that lives until the end of the statement, long
            // enough for its raw pointer.
            write (store.createComponentSnapshot (store.getLocalBounds(), true, 1.0f),
                   screenFileName (("store" + suffix).toRawUTF8(), theme));
            store.openDetail (0);
            // Eight ticks move the detail page on before its picture is taken.
            for (int tick = 0; tick < 8; ++tick)
                store.timerCallback();
            write (store.createComponentSnapshot (store.getLocalBounds(), true, 1.0f),
                   screenFileName (("store-detail" + suffix).toRawUTF8(), theme));
            // The offline picture is made at full width only and comes last, as it reuses this
            // store and gives it an empty, failed answer.
            if (width == 1080)
            {
                store.openDetail (-2);
                for (int tick = 0; tick < 5; ++tick)
                    store.timerCallback();
                store.catalogueAnswered ({}, false);
                write (store.createComponentSnapshot (store.getLocalBounds(), true, 1.0f), screenFileName ("store-offline", theme));
            }
            editor.content.removeChildComponent (&store);
        }
    }

    for (int theme : { (int) themeArcade, (int) themeSketch })
    {
        setTheme (theme);
        editor.applyTheme();
        for (int count = 1; count <= 3; ++count)
        {
            shop::Weekly weekly;
            weekly.ok = true;
            weekly.week = 5;
            // Three days and one hour from now, in milliseconds. The spare hour keeps the time
            // left above three whole days while the card is built and drawn.
            weekly.ends = juce::Time::currentTimeMillis() + 3 * 86400000LL + 3600000LL;
            // The shelf takes its ids from packList, the list also given to the card, so each id
            // has a matching pack: a count of 2 gives "shot-0" and "shot-1".
            for (int i = 0; i < count; ++i)
                weekly.shelf.add (packList[(size_t) i].id);
            FreePackNotice card (weekly, packList);
            card.stopTimer();
            editor.content.addAndMakeVisible (card);
            card.setBounds (editor.content.getLocalBounds());
            for (int tick = 0; tick < 12; ++tick)
                card.timerCallback();
            write (editor.content.createComponentSnapshot (editor.content.getLocalBounds(), true, 1.0f),
                   screenFileName (("free-card-" + juce::String (count)).toRawUTF8(), theme));
            editor.content.removeChildComponent (&card);
        }
    }

    setTheme (themeArcade);
    editor.applyTheme();
    return failures;
}
