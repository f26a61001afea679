/*
 * Carries the rack between its parameters, its text form and the settings record. getRackState
 * prints the parameters and setRackState writes a text back into them. Towards the audio,
 * applyRackSettings first asks a change counter whether anything moved; if so, readRackCells
 * copies the raw values through cached pointers and rackSettingsFrom builds the record from that
 * copy. getRackSettings takes the same route without the counter. This second half depends on one
 * cell numbering, so scalarKeys, the Scalar enum and bandCell have to change together.
 */
#include "processor/TorvelinProcessor.h"
#include "processor/ParameterSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

// The rack-state string ("on=1.00;eq=2.00;...;b3=1.000,0.000,...") that presets and the mix panel
// store, and the plain RackSettings record that the audio road reads every chunk.

namespace
{
    // Pairs the short key used in the text with the id of the parameter it stands for.
    struct ScalarKey
    {
        const char* key;
        const char* id;
    };

    // Written in this order; the index is also the rack cell of the parameter.
    const ScalarKey scalarKeys[16] = {
        { "on", torvelin::ParamIds::rackOn },    { "eq", torvelin::ParamIds::eqType },
        { "au", torvelin::ParamIds::eqAuto },    { "eo", torvelin::ParamIds::eqOut },
        { "c", torvelin::ParamIds::compType },   { "ca", torvelin::ParamIds::compAmt },
        { "cs", torvelin::ParamIds::compSpeed }, { "cm", torvelin::ParamIds::compMix },
        { "tp", torvelin::ParamIds::rackTape },  { "dr", torvelin::ParamIds::rackDrift },
        { "or", torvelin::ParamIds::rackOrder }, { "gs", torvelin::ParamIds::eqScale },
        { "ph", torvelin::ParamIds::eqPhase },   { "rs", torvelin::ParamIds::eqRes },
        { "da", torvelin::ParamIds::eqAtk },     { "dl", torvelin::ParamIds::eqRel },
    };

    // Names for the indices of scalarKeys, in the same order. readRackCells fills the cells by
    // table index and rackSettingsFrom reads them by these names, so an entry moved in only one of
    // the two would feed a setting from the wrong parameter.
    enum Scalar
    {
        onCell, eqCell, auCell, eoCell, cCell, caCell, csCell, cmCell,
        tpCell, drCell, orCell, gsCell, phCell, rsCell, daCell, dlCell
    };

    // The bands follow directly after the 16 scalar cells.
    constexpr int firstBandCell = 16;

    // bandIndex counts from 0, whereas the parameter ids count bands from 1: band 1 begins at cell
    // 16 and band 2 at 16 + paramsPerBand.
    inline int bandCell (int bandIndex, int member) noexcept
    {
        return firstBandCell + bandIndex * torvelin::paramsPerBand + member;
    }

    // Fixed notation with '.' whatever the process locale, no exponent, and no sign on a zero.
    juce::String fixed (double value, int decimals)
    {
        // Works on a whole number of hundredths or thousandths, so rounding happens once and
        // carries into the integer part: 1.999 with two decimals becomes 200 and prints as 2.00.
        // Any count other than 2 is scaled for three decimals.
        const long long scale = decimals == 2 ? 100 : 1000;
        const long long scaled = std::llround (std::abs (value) * (double) scale);
        const bool negative = value < 0.0 && scaled != 0;
        char text[64];
        // The remainder is padded with zeros to the full width; without that, 105 hundredths would
        // print as 1.5 instead of 1.05.
        std::snprintf (text, sizeof (text), "%s%lld.%0*lld", negative ? "-" : "", scaled / scale, decimals, scaled % scale);
        return juce::String (text);
    }

    // The number at the start of the text: leading white space skipped, the longest decimal prefix
    // (sign, digits, point, digits, exponent) read, 0 when there is none. Spelled-out infinities and
    // NaNs are no numbers here: a parameter must never take one.
    double leadingNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        juce::String number;
        auto take = [&] { number += juce::String::charToString (*p); ++p; };

        if (*p == '+' || *p == '-')
            take();

        int digits = 0;
        while (*p >= '0' && *p <= '9') { take(); ++digits; }
        if (*p == '.')
        {
            take();
            while (*p >= '0' && *p <= '9') { take(); ++digits; }
        }
        // A lone sign or point ends here as 0; digits on either side of the point are enough to go
        // on.
        if (digits == 0)
            return 0.0;

        if (*p == 'e' || *p == 'E')
        {
            // Reads ahead on a copy and joins the exponent to the number only once a digit is
            // found, so "2e" and "2e+" both read as 2.
            auto q = p;
            juce::String exponent = juce::String::charToString (*q);
            ++q;
            if (*q == '+' || *q == '-') { exponent += juce::String::charToString (*q); ++q; }
            // JUCE's reader counts the exponent in an int and overflows past nine digits; any
            // exponent of more than four significant digits already means 0 or the float limit.
            int exponentDigits = 0, significant = 0;
            while (*q >= '0' && *q <= '9')
            {
                // Leading zeros are skipped and do not count as significant: "1e0005" keeps just
                // the 5.
                if (*q != '0' || significant > 0)
                    if (++significant <= 4)
                        exponent += juce::String::charToString (*q);
                ++q;
                ++exponentDigits;
            }
            // Swaps the four digits kept for 9999 and leaves the sign alone, so "1e-12345" becomes
            // "1e-9999", still far below the smallest double.
            if (significant > 4)
                exponent = exponent.substring (0, exponent.length() - 4) + "9999";
            // An exponent made up of zeros has lost all its digits by now, so one is put back:
            // "3e00" is read as "3e0".
            if (exponentDigits > 0)
                number += significant > 0 ? exponent : exponent + "0";
        }

        // Held within the float range because the callers cast the result to float, and a cast
        // from a finite double outside that range is undefined.
        const double v = number.getDoubleValue();
        const double limit = (double) std::numeric_limits<float>::max();
        return std::isfinite (v) ? juce::jlimit (-limit, limit, v) : (v < 0.0 ? -limit : limit);
    }

    // "b1" .. "b24" shaped keys: "b" and one or two digits. (The number range is checked separately.)
    int bandKeyNumber (const juce::String& key)
    {
        // The -1 for other shapes lies outside the band range, so the caller's single range check
        // rejects them together with "b0" and "b99".
        if (key.length() < 2 || key.length() > 3 || key[0] != 'b')
            return -1;
        for (int i = 1; i < key.length(); ++i)
            if (key[i] < '0' || key[i] > '9')
                return -1;
        return key.substring (1).getIntValue();
    }

    // Keeps empty fields because position carries meaning in a band's value list: "1,,3" gives
    // three parts with the middle one empty. A trailing separator adds an empty last part, while
    // an empty text gives no parts at all.
    juce::StringArray splitKeepingEmpty (const juce::String& text, juce::juce_wchar separator)
    {
        juce::StringArray parts;
        if (text.isEmpty())
            return parts;
        int start = 0;
        for (;;)
        {
            const int next = text.indexOfChar (start, separator);
            if (next < 0)
            {
                parts.add (text.substring (start));
                return parts;
            }
            parts.add (text.substring (start, next));
            start = next + 1;
        }
    }
}

//==================================================================================================
juce::String TorvelinProcessor::getRackState() const
{
    juce::StringArray items;
    for (const auto& s : scalarKeys)
        items.add (juce::String (s.key) + "=" + fixed (rawParameter (s.id)->load(), 2));

    for (int n = 1; n <= torvelin::numEqBands; ++n)
    {
        // Bands that are off are left out, along with their other values. Since "eq" is among the
        // scalars written above, reading this text back switches the omitted bands off.
        if (rawParameter (torvelin::bandParamId (n, 0))->load() < 0.5f)
            continue;

        // The values carry no names; their position is the member number, which setRackState turns
        // back into a parameter through bandIdSuffixes.
        juce::StringArray values;
        for (int member = 0; member < torvelin::paramsPerBand; ++member)
            values.add (fixed (rawParameter (torvelin::bandParamId (n, member))->load(), 3));
        items.add ("b" + juce::String (n) + "=" + values.joinIntoString (","));
    }

    return items.joinIntoString (";");
}

// Splits the text first, then makes two passes: one that may reset the bands and one that writes
// values. Parameters that the text does not name keep their values unless the reset touches them.
void TorvelinProcessor::setRackState (const juce::String& text)
{
    struct Item
    {
        juce::String key, value;
    };

    std::vector<Item> items;
    for (const auto& part : splitKeepingEmpty (text, ';'))
    {
        // An item without '=' keeps its key and gets an empty value, which reads as 0 for a
        // scalar: a bare "on" switches the rack off.
        const int equals = part.indexOfChar ('=');
        if (equals < 0)
            items.push_back ({ part.trim(), {} });
        else
            items.push_back ({ part.substring (0, equals).trim(), part.substring (equals + 1) });
    }

    // A text that names the model replaces the whole band set: only the bands it lists come back on.
    for (const auto& item : items)
    {
        if (item.key == "eq")
        {
            // Runs before any value is written, so it does not matter where "eq" stands in the
            // text. Only members 0 and 7, the on and dynamic switches, are cleared; a band's
            // frequency, gain and the rest stay. The scale returns to 100 for texts that carry no
            // "gs".
            for (int n = 1; n <= torvelin::numEqBands; ++n)
            {
                setParameterPlain (torvelin::bandParamId (n, 0), 0.0f);
                setParameterPlain (torvelin::bandParamId (n, 7), 0.0f);
            }
            setParameterPlain (torvelin::ParamIds::eqScale, 100.0f);
            break;
        }
    }

    // Items are applied in text order, so the later of two equal keys wins; unknown keys change
    // nothing.
    for (const auto& item : items)
    {
        for (const auto& s : scalarKeys)
            if (item.key == s.key)
                setParameterPlain (s.id, (float) leadingNumber (item.value));

        const int band = bandKeyNumber (item.key);
        if (band < 1 || band > torvelin::numEqBands)
            continue;

        // A short list leaves the remaining members as they were and surplus pieces are ignored.
        // An empty piece inside the list still writes 0, but an empty value has no pieces and
        // changes nothing.
        const auto pieces = splitKeepingEmpty (item.value, ',');
        for (int member = 0; member < juce::jmin (pieces.size(), torvelin::paramsPerBand); ++member)
            setParameterPlain (item.key + torvelin::bandIdSuffixes[member], (float) leadingNumber (pieces[member]));
    }
}

void TorvelinProcessor::readRackCells (RackCellValues& values) const noexcept
{
    // The lookups by id happen while the cache is still empty; later calls go straight to the
    // stored pointers. A null rackOn pointer would make each call repeat the lookups.
    if (rackCells[onCell] == nullptr)
    {
        for (int i = 1; i < 16; ++i)
            rackCells[(size_t) i] = parameters.getRawParameterValue (scalarKeys[i].id);
        for (int b = 0; b < torvelin::numEqBands; ++b)
            for (int member = 0; member < torvelin::paramsPerBand; ++member)
                rackCells[(size_t) bandCell (b, member)] = parameters.getRawParameterValue (torvelin::bandParamId (b + 1, member));
        // The search skips the first cell, which is still null at this point.
        rackCellsWhole = std::find (rackCells.begin() + 1, rackCells.end(), nullptr) == rackCells.end();
        rackCells[onCell] = parameters.getRawParameterValue (torvelin::ParamIds::rackOn); // last: marks the cache complete
    }

    if (rackCellsWhole && rackCells[onCell] != nullptr)
    {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = rackCells[i]->load (std::memory_order_relaxed);
        return;
    }
    // Taken when some parameter was not found: its value becomes 0 here, and rackSettingsFrom puts
    // the record's default in its place.
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* p = rackCells[i];
        values[i] = p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
    }
}

torvelin::mix::RackSettings TorvelinProcessor::getRackSettings() const noexcept
{
    RackCellValues values;
    readRackCells (values);
    return rackSettingsFrom (values, soloBand.load (std::memory_order_relaxed));
}

// Has to cover each parameter that rackSettingsFrom reads, as applyRackSettings learns of a move
// only through this listener's count.
void TorvelinProcessor::watchRackParameters (bool watch)
{
    for (const auto& s : scalarKeys)
        watch ? parameters.addParameterListener (s.id, &rackMoves) : parameters.removeParameterListener (s.id, &rackMoves);
    for (int b = 1; b <= torvelin::numEqBands; ++b)
        for (int member = 0; member < torvelin::paramsPerBand; ++member)
        {
            const auto id = torvelin::bandParamId (b, member);
            watch ? parameters.addParameterListener (id, &rackMoves) : parameters.removeParameterListener (id, &rackMoves);
        }
}

void TorvelinProcessor::applyRackSettings() noexcept
{
    // A parameter's value cell changes only where its listeners are told, after the change (the
    // state tree's adapter stores the value, then calls them): a count that did not move since
    // the last settings, with the same solo band, leaves the rack's settings as they are. A move
    // that lands while a chunk runs is taken by the next one.
    const uint32_t moves = rackMoves.count.load (std::memory_order_acquire);
    // Compared on its own because the solo band is not among the watched parameters.
    const int solo = soloBand.load (std::memory_order_relaxed);
    if (rackCellsApplied && moves == appliedRackMoves && solo == appliedRackSolo && ! mixRack.settingsPending())
    {
        mixRack.keepSettings();
        return;
    }
    // Stores the count loaded before the values are read. A move landing in between may already be
    // in the values, but it still differs from this count, so the next call reads again and misses
    // nothing.
    appliedRackMoves = moves;
    appliedRackSolo = solo;
    rackCellsApplied = true;
    RackCellValues values;
    readRackCells (values);
    mixRack.setSettings (rackSettingsFrom (values, solo));
}

torvelin::mix::RackSettings TorvelinProcessor::rackSettingsFrom (const RackCellValues& values, int solo) const noexcept
{
    // Needs readRackCells to have run first, since a null pointer is what selects the fallback.
    auto value = [this, &values] (int cell, float fallback) noexcept
    {
        return rackCells[(size_t) cell] != nullptr ? values[(size_t) cell] : fallback;
    };
    // Rounds to the nearest whole number where a plain cast would cut off the fraction: 2.9999
    // gives 3, not 2.
    auto whole = [&] (int cell, int fallback) noexcept { return (int) std::lrint (value (cell, (float) fallback)); };

    // The fresh record also supplies most of the fallbacks below, so a missing parameter leaves
    // its default in place.
    torvelin::mix::RackSettings r;
    r.rackOn = value (onCell, 0.0f) > 0.5f;
    r.compType = whole (cCell, r.compType);
    r.compAmt = value (caCell, r.compAmt);
    r.compSpeed = value (csCell, r.compSpeed);
    r.compMix = value (cmCell, r.compMix);
    r.rackTape = value (tpCell, r.rackTape);
    r.rackDrift = value (drCell, r.rackDrift);
    // The one choice held to a range here; the other whole values pass through as rounded.
    r.rackOrder = juce::jlimit (0, 23, whole (orCell, r.rackOrder));

    auto& eq = r.eq;
    eq.model = whole (eqCell, eq.model);
    for (int b = 0; b < torvelin::numEqBands; ++b)
    {
        auto& band = eq.bands[(size_t) b];
        band.on = value (bandCell (b, 0), 0.0f) > 0.5f;
        band.type = whole (bandCell (b, 1), band.type);
        band.freqHz = value (bandCell (b, 2), band.freqHz);
        band.gainDb = value (bandCell (b, 3), band.gainDb);
        band.q = value (bandCell (b, 4), band.q);
        band.slope = whole (bandCell (b, 5), band.slope);
        band.stereo = whole (bandCell (b, 6), band.stereo);
        band.dynamic = value (bandCell (b, 7), 0.0f) > 0.5f;
        band.rangeDb = value (bandCell (b, 8), band.rangeDb);
        band.thresholdDb = value (bandCell (b, 9), band.thresholdDb);
    }
    eq.autoGain = value (auCell, 0.0f) > 0.5f;
    eq.outputDb = value (eoCell, eq.outputDb);
    eq.soloBand = solo;
    eq.gainScale = value (gsCell, eq.gainScale);
    eq.phaseMode = whole (phCell, eq.phaseMode);
    eq.linearResolution = whole (rsCell, eq.linearResolution);
    eq.dynAttackMs = value (daCell, eq.dynAttackMs);
    eq.dynReleaseMs = value (dlCell, eq.dynReleaseMs);
    return r;
}
