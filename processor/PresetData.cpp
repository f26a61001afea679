/*
 * Sorts a preset's category text into a numbered group, first by two name patterns and then by an
 * exact, case-sensitive lookup.
 */
#include "processor/PresetData.h"

#include <map>

namespace torvelin
{

int categoryGroup (const juce::String& category)
{
    // Checked before the table so that whole families of names need no entries; the blank in "VOX
    // " keeps out longer words that merely begin with those letters.
    if (category.endsWith ("VOCAL CHAIN") || category.startsWith ("VOX "))
        return 6;

    // Built once, on the first call that gets past the patterns.
    static const std::map<juce::String, int> groups = {
        { "MAKE IT DUSTY", 0 }, { "PUT IT ON VINYL", 0 }, { "THROUGH THE RADIO", 0 }, { "LATE NIGHT", 0 },
        { "HALF-TIME IT", 0 }, { "WASH IT OUT", 0 },
        { "MOVES BY ITSELF", 1 }, { "SWIRL IT", 1 }, { "SWELL INTO IT", 1 }, { "BLUR IT OUT", 1 }, { "BOUNCE IT AROUND", 1 },
        { "ECHO THROWS", 2 }, { "DARK SPACE", 2 }, { "SHIMMER IT", 2 }, { "RING IT OUT", 2 },
        { "GLITCH IT", 3 }, { "CHOP THE BREAK", 3 }, { "CHOP IT UP", 3 }, { "TAPE STOPS", 3 }, { "TIME TRICKS", 3 },
        { "FILTER SWEEPS", 3 },
        { "THROW ON DRUM BUS", 4 }, { "MAKE IT PUNCH", 4 }, { "MAKE IT PUMP", 4 }, { "80S GATED", 4 }, { "THROW ON HATS", 4 },
        { "THROW ON 808 + BASS", 5 }, { "ADD SUB", 5 }, { "MAKE IT DIRTY", 5 }, { "GOOD FOR MIDS", 5 },
        { "ON VOCALS", 6 }, { "ADD HARMONY", 6 }, { "ROBOT VOICE", 6 }, { "CLOUD VOCAL CHOPS", 6 },
        { "THROW ON GUITAR", 7 },
    };

    // Unlisted text, such as "MY PRESETS", gives -1.
    const auto it = groups.find (category);
    return it != groups.end() ? it->second : -1;
}

} // namespace torvelin
