// The news feed's parser on a reply cut to its 20,000 characters (target <= 1 ms), one tick of the
// news pill with the paint of the area it repaints (target <= 0.5 ms), and one whole paint of the
// update card at 1080 x 860, which repaints whole every 33 ms (target <= 8 ms).
#include "bench/CardPaint.h"
#include "editor/theme/ThemePalette.h"
#include "online/NewsFeed.h"
#include "online/NewsPill.h"
#include "online/UpdateNotice.h"
#include "online/WebService.h"

#include <benchmark/benchmark.h>

namespace
{
    using namespace torvelin;

    // Items whose links are not trusted until the last one, padded with notes to 20,000 characters.
    juce::String bigFeed()
    {
        juce::String items;
        for (int i = 0; i < 120; ++i)
            items << "{\"id\":\"n" << i << "\",\"title\":\"Item " << i << "\",\"url\":\"http://" << trustedDomain()
                  << "/n\",\"color\":\"#ff8800\",\"size\":\"big\",\"loud\":\"true\"},";
        items << "{\"id\":\"last\",\"title\":\"Last\",\"url\":\"https://" << trustedDomain() << "/n\"}";
        juce::String notes;
        for (int i = 0; notes.length() + items.length() < 19800; ++i)
            notes << (i > 0 ? "," : "") << "\"Note number " << i << " of the release\"";
        return ("{\"items\":[" + items + "],\"latest\":{\"version\":\"0.8.0\",\"url\":\"https://" + trustedDomain()
                + "/get\",\"title\":\"Big\",\"notes\":[" + notes + "]}}").substring (0, 20000);
    }

    void BM_NewsParseFeed (benchmark::State& state)
    {
        const auto text = bigFeed();
        for (auto _ : state)
        {
            auto item = news::parseFeed (text);
            benchmark::DoNotOptimize (item);
        }
        state.counters["chars"] = (double) text.length();
    }
    BENCHMARK (BM_NewsParseFeed)->Unit (benchmark::kMicrosecond);

    // 0 normal, 1 loud
    void BM_NewsPillTick (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        setTheme (themeArcade);
        NewsPill pill;
        pill.setSize (440, 42);
        news::Item item;
        item.id = "n1";
        item.title = "A new free pack is out now";
        item.url = "https://" + trustedDomain() + "/n";
        item.colour = juce::Colour (0xffff8800u);
        item.loud = state.range (0) != 0;
        pill.setItem (item);
        pill.stopTimer();

        juce::Image image (juce::Image::ARGB, 440, 42, true);
        const auto area = pill.pillBounds().expanded (18.0f).toNearestInt().getIntersection (pill.getLocalBounds());
        for (auto _ : state)
        {
            pill.timerCallback();
            juce::Graphics g (image);
            g.reduceClipRegion (area);
            pill.paintEntireComponent (g, false);
        }
    }
    BENCHMARK (BM_NewsPillTick)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

    void BM_UpdateCardPaint (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        setTheme (themeArcade);
        news::Item item;
        item.latestVersion = "0.8.0";
        item.latestTitle = "The biggest update yet";
        item.latestUrl = "https://" + trustedDomain() + "/get";
        for (int i = 0; i < 6; ++i)
            item.latestNotes.add ("A note about what changed, number " + juce::String (i + 1));
        UpdateNotice card (item);
        bench::paintCardEachIteration (state, card);
    }
    BENCHMARK (BM_UpdateCardPaint)->Unit (benchmark::kMillisecond);
}
