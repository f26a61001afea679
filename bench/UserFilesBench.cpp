/*
 * Times the ranking of factory presets by likeness and by listening history, and the read of one
 * stored setting. The ranking benchmarks share the process-wide fingerprint cache, so each one
 * puts it in the state it needs before the timed work: emptied in every pass for the cold case,
 * filled by an untimed call for the others. The settings benchmark works in a temporary data
 * folder that it creates, fills and deletes itself.
 */
#include "presets/factory/FactoryPresets.h"
#include "userfiles/SettingsStore.h"
#include "userfiles/SoundGroups.h"

#include <benchmark/benchmark.h>

namespace
{
    // The first browser rebuild of a process: every factory fingerprint computed afresh.
    void BM_MoreLikeThisColdCache (benchmark::State& state)
    {
        const auto& presets = torvelin::getFactoryPresets();
        for (auto _ : state)
        {
            // Ranking fills the cache again, so it has to be emptied in every pass, or only the
            // first would be cold. The pause keeps the clearing out of the result.
            state.PauseTiming();
            torvelin::clearFingerprintCacheForTesting();
            state.ResumeTiming();
            benchmark::DoNotOptimize (torvelin::rankMoreLikeThis (presets, "Cubie Tape"));
        }
    }
    BENCHMARK (BM_MoreLikeThisColdCache)->Unit (benchmark::kMillisecond);

    // Every later rebuild: fingerprints from the cache.
    void BM_MoreLikeThisWarm (benchmark::State& state)
    {
        const auto& presets = torvelin::getFactoryPresets();
        torvelin::rankMoreLikeThis (presets, "Cubie Tape");
        for (auto _ : state)
            benchmark::DoNotOptimize (torvelin::rankMoreLikeThis (presets, "Cubie Tape"));
    }
    BENCHMARK (BM_MoreLikeThisWarm)->Unit (benchmark::kMillisecond);

    // FOR YOU with a full set of 24 seeds (30 kept names, a few likes) over the factory list.
    void BM_ForYouTwentyFourSeeds (benchmark::State& state)
    {
        const auto& presets = torvelin::getFactoryPresets();
        juce::StringArray kept, likes, skipped;
        // The strides spread the names over the table. The highest index used is 29 * 89 + 7 =
        // 2588, so the table must hold at least 2,589 presets.
        for (int i = 0; i < 30; ++i)
            kept.add (presets[(size_t) (i * 89 + 7)].name);
        for (int i = 0; i < 10; ++i)
            likes.add (presets[(size_t) (i * 131 + 50)].name);
        for (int i = 0; i < 20; ++i)
            skipped.add (presets[(size_t) (i * 61 + 3)].name);
        // An untimed first call, so that one-time work does not count towards the loop.
        torvelin::rankForYou (presets, "INIT", likes, kept, skipped);

        for (auto _ : state)
            benchmark::DoNotOptimize (torvelin::rankForYou (presets, "INIT", likes, kept, skipped));
    }
    BENCHMARK (BM_ForYouTwentyFourSeeds)->Unit (benchmark::kMillisecond);

    // The PACKS button's read in every paint: a full parse of a settings file of fifteen attributes.
    void BM_GetSettingFifteenAttributes (benchmark::State& state)
    {
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("torvelin-bench-settings", "", false);
        base.createDirectory();
        // Must come before the first setSetting, so that the writes land in the temporary folder.
        torvelin::setDataFolderBaseForTesting (base);

        const char* const keys[] = { "usage_ok", "usage_id", "first_open_sent", "news_seen", "update_later",
                                     "tour_done", "freepack_seen_week", "winScale2", "packs_seen", "preset_view",
                                     "preset_tab", "vid_style", "vid_len", "vid_handle", "vid_title" };
        const char* const values[] = { "1", "0123456789abcdef", "1", "news-2026-12", "1.4.0@1798000000", "1", "52",
                                       "1.250", "1", "grid", "2", "vector", "30", "@someone", "Late night mix" };
        // Keys and values pair up by index, and 15 is the length of both arrays; packs_seen, at
        // index 8, gets "1".
        for (int i = 0; i < 15; ++i)
            torvelin::setSetting (keys[i], values[i]);

        for (auto _ : state)
            benchmark::DoNotOptimize (torvelin::getSetting ("packs_seen", "0"));

        // The override is lifted before the folder it points to is deleted.
        torvelin::setDataFolderBaseForTesting (juce::File());
        base.deleteRecursively();
    }
    BENCHMARK (BM_GetSettingFifteenAttributes)->Unit (benchmark::kMicrosecond);
}
