// The pack store: a whole paint at 1080 x 860 with 15 tiles on screen and their pictures cached
// (target <= 12 ms), one timer tick's repaint of the visible tiles (<= 8 ms), the catalogue parser
// on 2,000,000 characters, about 1,400 packs (<= 250 ms), and rebuildTiles with 1,400 packs
// (<= 30 ms).
#include "bench/CardPaint.h"
#include "online/CubeImageCache.h"
#include "online/FreePackNotice.h"
#include "online/PackInstaller.h"
#include "online/PackStore.h"
#include "online/WebService.h"

#include <benchmark/benchmark.h>

namespace
{
    using namespace torvelin;

    // Builds one JSON object whose "packs" array holds generated packs. The preview and name
    // arrays are made once and pasted into each pack, so packs differ only in number, id, name and
    // buy link.
    juce::String bigCatalogue()
    {
        juce::StringArray packs;
        juce::String previews = "[";
        for (int k = 0; k < 4; ++k)
            previews << (k > 0 ? "," : "") << "{\"name\":\"Sample " << k << "\",\"moves\":\"1 4 7 10 13 16\",\"intensity\":40,\"mix\":90,"
                     << "\"fxMode\":3,\"seqRun\":true,\"seqRate\":2,\"seq\":\"R . U . F . L . R . U . F . L .\"}";
        previews << "]";
        juce::String names = "[";
        // Twelve names, the same number as the "count" written into each pack below.
        for (int k = 0; k < 12; ++k)
            names << (k > 0 ? "," : "") << "\"Preset name number " << k << "\"";
        names << "]";
        // The length is tested before a pack is added, so the text ends just past 1,990,000
        // characters, by less than one pack plus the wrapper. Each test joins all packs so far,
        // which makes building slow; 5000 caps the loop. "n" runs 1 to 255 and then repeats (i =
        // 255 gives 1 again), while the id stays unique.
        for (int i = 0; packs.joinIntoString (",").length() < 1990000 && i < 5000; ++i)
            packs.add ("{\"n\":" + juce::String (1 + i % 255) + ",\"id\":\"pack-" + juce::String (i) + "\",\"name\":\"Pack " + juce::String (i)
                       + "\",\"price\":\"$4.99\",\"tag\":\"LOFI\",\"blurb\":\"A pack of warm keys and dusty drums for late nights.\","
                         "\"buy\":\"https://" + trustedDomain() + "/p/" + juce::String (i) + "\",\"color\":\"#ff8800\",\"count\":12,"
                         "\"preview\":" + previews + ",\"names\":" + names + "}");
        return "{\"packs\":[" + packs.joinIntoString (",") + "]}";
    }

    const juce::String& catalogueText()
    {
        // Built on the first call and kept until the program ends, so the slow build happens once
        // and the returned reference stays valid.
        static const juce::String text = bigCatalogue();
        return text;
    }

    void BM_ParseCatalogue (benchmark::State& state)
    {
        const auto& text = catalogueText();
        size_t packs = 0;
        for (auto _ : state)
        {
            // The local count named packs does not get in the way here: a name before :: is looked
            // up only among namespaces and types. The list is also destroyed inside the loop, so
            // freeing it is part of the measured time.
            auto list = packs::parseCatalogue (text);
            packs = list.size();
            benchmark::DoNotOptimize (list);
        }
        state.counters["chars"] = (double) text.length();
        state.counters["packs"] = (double) packs;
    }
    BENCHMARK (BM_ParseCatalogue)->Unit (benchmark::kMillisecond);

    struct StoreRig
    {
        // Declared before the store so that JUCE is started first and shut down last, after the
        // store is destroyed.
        juce::ScopedJuceInitialiser_GUI gui;
        std::unique_ptr<PackStore> store;

        explicit StoreRig (size_t count)
        {
            auto list = packs::parseCatalogue (catalogueText());
            // The min keeps resize from growing the list with empty packs when fewer than count
            // were parsed.
            list.resize (std::min (list.size(), count));
            juce::Image picture (juce::Image::ARGB, 360, 360, true);
            picture.clear (picture.getBounds(), juce::Colours::orange);
            // Pictures go in under each pack's id before the store exists. Copies of a juce::Image
            // share their pixels, so 1,400 entries cost one 360 x 360 bitmap.
            for (const auto& p : list)
                packs::cubeImageCache().images[p.id] = picture;
            store = std::make_unique<PackStore>();
            // Stopped so that ticks come from the benchmark's own timerCallback calls.
            store->stopTimer();
            store->setSize (1080, 860);
            store->catalogueAnswered (list, true);
        }
    };

    void BM_StorePaint (benchmark::State& state)
    {
        StoreRig rig (40);
        // Allocated once outside the loop, so each paint goes over the last frame and the
        // allocation is not timed.
        juce::Image image (juce::Image::ARGB, 1080, 860, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            rig.store->paintEntireComponent (g, false);
        }
    }
    BENCHMARK (BM_StorePaint)->Unit (benchmark::kMillisecond);

    void BM_StoreTickRepaint (benchmark::State& state)
    {
        StoreRig rig (40);
        juce::Image image (juce::Image::ARGB, 1080, 860, true);
        for (auto _ : state)
        {
            rig.store->timerCallback();
            // What the tick asks to repaint: the visible tiles.
            juce::Graphics g (image);
            const auto visible = rig.store->viewport.getViewArea();
            for (auto* tile : rig.store->tiles)
                if (tile->getBounds().intersects (visible))
                {
                    juce::Graphics::ScopedSaveState s (g);
                    // Tile positions are relative to the grid, so they are converted to the
                    // store's coordinates: with the grid at (20, 80), a tile at (0, 300) is drawn
                    // at (20, 380). setOrigin adds to the current origin, so without the saved
                    // state the offsets would pile up from tile to tile.
                    g.setOrigin (rig.store->getLocalPoint (&rig.store->grid, tile->getPosition()));
                    tile->paintEntireComponent (g, false);
                }
        }
    }
    BENCHMARK (BM_StoreTickRepaint)->Unit (benchmark::kMillisecond);

    void BM_RebuildTiles (benchmark::State& state)
    {
        StoreRig rig (1400);
        for (auto _ : state)
            rig.store->rebuildTiles();
        // Reports the real number of tiles, since the rig may hold fewer than it was asked for.
        state.counters["tiles"] = (double) rig.store->tiles.size();
    }
    BENCHMARK (BM_RebuildTiles)->Unit (benchmark::kMillisecond);
}

namespace
{
    // The install body writing 200 presets (target <= 1 s on its thread).
    void BM_InstallPackBody (benchmark::State& state)
    {
        // Picks an unused name once, before the loop, so later iterations get the same folder with
        // whatever earlier ones left in it.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("torvelin-bench-packs", {}, false);
        juce::String presets;
        for (int i = 0; i < 200; ++i)
            presets << (i > 0 ? "," : "") << "{\"name\":\"Preset " << i << "\",\"moves\":\"1 4 7 10\",\"intensity\":40,\"fxMode\":3,\"seq\":\"R . U .\"}";
        const auto body = "{\"n\":12,\"name\":\"Bench Pack\",\"presets\":[" + presets + "]}";
        for (auto _ : state)
        {
            // The 12 equals the "n" in the body; keep the two in step.
            const auto result = torvelin::packs::installPack (12, true, 200, body, folder, "host", "mail");
            benchmark::DoNotOptimize (result);
        }
        folder.deleteRecursively();
    }
    BENCHMARK (BM_InstallPackBody)->Unit (benchmark::kMillisecond);

    // A whole free pack card paint with three cubes at 1080 x 860 (target <= 8 ms).
    void BM_FreePackCardPaint (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        torvelin::shop::Weekly weekly;
        weekly.ok = true;
        weekly.shelf = { "bench-a", "bench-b", "bench-c" };
        std::vector<torvelin::packs::Pack> catalogue;
        juce::Image picture (juce::Image::ARGB, 360, 360, true);
        picture.clear (picture.getBounds(), juce::Colours::orange);
        // The same id goes into the shelf, the catalogue and the picture cache, so all three agree
        // before the card is built.
        for (const auto& id : weekly.shelf)
        {
            catalogue.push_back ({ id, "Pack " + id });
            torvelin::packs::cubeImageCache().images[id] = picture;
        }
        FreePackNotice card (weekly, catalogue);
        bench::paintCardEachIteration (state, card);
    }
    BENCHMARK (BM_FreePackCardPaint)->Unit (benchmark::kMillisecond);
}
