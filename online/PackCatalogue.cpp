/*
 * Downloads the store's list of packs and turns its JSON into Pack values. fetchCatalogue goes
 * through one cache for the process, which is given two sources: a local override file and a
 * download whose reply is parsed in the launched job. parseCatalogue reads each entry leniently,
 * with defaults for what is missing, and decides at the end whether the pack is kept.
 * presetFromJson builds both the previews here and the presets of an installed pack.
 */
#include "online/PackCatalogue.h"

#include "online/CubeImageCache.h"
#include "online/WebService.h"
#include "processor/TextNumbers.h"

namespace torvelin::packs
{

namespace
{
    constexpr int catalogueCharLimit = 2000000, catalogueTimeoutMs = 8000;

    struct Catalogue
    {
        std::vector<Pack> list;
        // Tells an answer with no packs from a failed download; both have an empty list.
        bool ok = false;
    };

    // Kept only when the service answered: a failed download is tried again by the next call.
    web::ProcessFetchCache<Catalogue>& catalogueCache()
    {
        static web::ProcessFetchCache<Catalogue> cache (false, [] (const Catalogue& c) { return c.ok; });
        return cache;
    }

    web::FetchOnceCache<Catalogue>& cache() { return catalogueCache().get(); }

    juce::String text (const juce::var& value, int limit = -1)
    {
        // Trimming comes before cutting, so leading blanks do not use up the limit. Ids and links
        // are read without a limit, because a shortened one would be a different one.
        const auto t = value.toString().trim();
        return limit < 0 ? t : t.substring (0, limit);
    }

    // "#RRGGBB" with any "#" removed: exactly six hexadecimal digits, opaque; else the store red.
    juce::Colour packColour (const juce::var& value)
    {
        const auto digits = value.toString().trim().removeCharacters ("#");
        // Checked before converting because getHexValue32 skips characters that are not
        // hexadecimal instead of failing. "#1A2B3C" passes and becomes 0xff1a2b3c; "#FFF" has
        // three digits and gets the default.
        if (digits.length() != 6 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
            return juce::Colour (0xffe3264fu);
        return juce::Colour (0xff000000u | (juce::uint32) digits.getHexValue32());
    }
}

PresetData presetFromJson (const juce::var& object, const juce::String& category, int pack)
{
    PresetData p;
    p.category = category;
    p.pack = pack;
    const auto* o = object.getDynamicObject();
    // Tells a missing property from one that is 0: a mix of 0 stays 0, while a missing mix becomes
    // 100. For a value that is no object this is false throughout, so the result is a preset made
    // of defaults.
    auto has = [o] (const char* key) { return o != nullptr && o->hasProperty (key); };
    p.name = (has ("name") ? object["name"].toString() : juce::String ("PRESET")).trim().substring (0, 60);
    p.moves = object["moves"].toString();
    p.intensity = has ("intensity") ? (float) (double) object["intensity"] : 35.0f;
    p.mix = has ("mix") ? (float) (double) object["mix"] : 100.0f;
    // A missing mode reads as 0 and a value of 12 becomes 8, so the result stays within 0..8.
    p.fxMode = juce::jlimit (0, 8, (int) object["fxMode"]);
    p.seqRun = (bool) object["seqRun"];
    p.seqRate = juce::jlimit (0, 2, has ("seqRate") ? (int) object["seqRate"] : 1);
    p.seq = object["seq"].toString();
    p.vox = object["vox"].toString();
    return p;
}

std::vector<Pack> parseCatalogue (const juce::String& document)
{
    std::vector<Pack> result;
    // Text that cannot be parsed has no "packs" array, so it ends in the same empty result as a
    // document without packs.
    const auto parsed = torvelin::parseJson (document);
    const auto* packs = parsed["packs"].getArray();
    if (packs == nullptr)
        return result;

    for (const auto& entry : *packs)
    {
        Pack pack;
        // A missing number reads as 0, which the range check at the end of the loop turns away.
        pack.number = (int) entry["n"];
        pack.id = text (entry["id"]);
        pack.name = text (entry["name"], 40);
        pack.price = text (entry["price"], 12);
        pack.tag = text (entry["tag"], 40);
        pack.blurb = text (entry["blurb"], 160);
        pack.buyUrl = text (entry["buy"]);
        if (entry.getDynamicObject() != nullptr && entry.getDynamicObject()->hasProperty ("color"))
            pack.colour = packColour (entry["color"]);
        pack.count = (int) entry["count"];
        // The previews carry the pack's name in their category, so the name must have been read by
        // now. Their pack number is 0, which lies outside the 1 to 255 of the packs kept below.
        if (const auto* previews = entry["preview"].getArray())
            for (const auto& preview : *previews)
                pack.previews.push_back (presetFromJson (preview, "TRY: " + pack.name, 0));
        if (const auto* names = entry["names"].getArray())
            for (const auto& name : *names)
                pack.names.add (name.toString().substring (0, 60));

        // A pack that fails is skipped alone and the others stay. The move comes last because pack
        // must not be read after it.
        if (pack.number >= 1 && pack.number <= 255 && pack.name.isNotEmpty() && isTrustedLink (pack.buyUrl))
            result.push_back (std::move (pack));
    }
    return result;
}

void fetchCatalogue (std::function<void (const std::vector<Pack>&, bool)> callback)
{
    auto download = [] (std::function<void (Catalogue)> completion) {
        web::launch<Catalogue> ([] {
                                    const auto reply = web::getFromService ("/packs.json", {}, catalogueTimeoutMs, catalogueCharLimit);
                                    Catalogue c;
                                    // Taken from the reply, not from the list: an answered
                                    // document without usable packs counts as known and is not
                                    // downloaded again.
                                    c.ok = reply.ok;
                                    if (reply.ok)
                                        c.list = parseCatalogue (reply.text);
                                    return c;
                                },
                                std::move (completion), Catalogue());
    };
    // The override file is used whole, however long, and counts as an answer.
    auto localOverride = []() -> std::optional<Catalogue> {
        // An override file that exists but holds no packs still gives ok = true with an empty
        // list.
        if (auto local = web::overrideFileText ("packs-test.json"))
            return Catalogue { parseCatalogue (*local), true };
        return std::nullopt;
    };
    cache().fetch ([callback = std::move (callback)] (const Catalogue& c) { callback (c.list, c.ok); }, download, localOverride);
}

void resetForTesting()
{
    catalogueCache().resetForTesting();
    resetCubeImagesForTesting();
}

} // namespace torvelin::packs
