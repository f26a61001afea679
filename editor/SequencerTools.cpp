/*
 * Turns menu choices, pattern texts and random draws into sequencer steps, and writes them into
 * the processor's slots. A pattern's text is split at spaces and parsed token by token into a
 * StepPattern, and a random draw fills the same type. storeSteps then copies either one over,
 * while storeStepChoice changes a single slot.
 */
#include "editor/SequencerTools.h"

#include "processor/TorvelinProcessor.h"

namespace torvelin
{

const std::array<SequencerPattern, numSequencerPatterns> sequencerPatterns { {
    { "SEXY MOVE", "R . . . U . . . R' . . . U' . . ." },
    { "SEXY MOVE 8THS", "R . U . R' . U' . R . U . R' . U' ." },
    { "PING PONG", "R . . . R' . . . R . . . R' . . ." },
    { "HALF TIME", "F . . . . . . . F' . . . . . . ." },
    { "SPIN CYCLE", "U . . . U . . . U . . . U . . ." },
    { "3-3-2 BOUNCE", "R . . U' . . F . R' . . U . . F' ." },
    { "TRAP ROLL", "R . . . . . . . R' . . . U U' U U'" },
    { "CHECKERBOARD", "M M . . E E . . S S . . . . . ." },
    { "SUNE", "R . U . R' . U . R . U . U . R' ." },
    { "SLEDGEHAMMER", "R' . . F . . R . . . F' . . . . ." },
    { "T-PERM", "R U R' U' R' F R R U' R' U' R U R' F' ." },
    { "SLICE GLITCH", "M . M' . E . E' . S . S' . M M' E E'" },
    { "DRUNK WALK", "R . . L' . . U . . D' . . F . B' ." },
} };

int parseMoveToken (const juce::String& token)
{
    if (token.isEmpty() || token == ".")
        return -1;
    const int letter = juce::String ("RLUDFBMES").indexOfChar (token[0]);
    if (letter < 0)
        return -1;
    // The prime flag is the lowest bit: F is at position 4, so "F" gives 8 and "F'" gives 9. The
    // last letter's prime, "S'", gives 17.
    return 2 * letter + (token.containsChar ('\'') ? 1 : 0);
}

StepPattern patternSteps (int id)
{
    StepPattern steps;
    steps.fill (-1);
    if (id < 1 || id > numSequencerPatterns)
        return steps;

    juce::StringArray tokens;
    tokens.addTokens (sequencerPatterns[(size_t) (id - 1)].text, " ", "");
    for (int i = 0; i < numSequencerSteps; ++i)
        steps[(size_t) i] = i < tokens.size() ? parseMoveToken (tokens[i]) : -1;
    return steps;
}

StepPattern drawRandomSteps (juce::Random& random)
{
    const int n = random.nextBool() ? 8 : 16;
    StepPattern slots;
    slots.fill (-1);

    for (int i = 0; i < n; ++i)
    {
        // Steps 0, 4, 8 and 12 have a 75% chance of a move, the other even steps 45% and odd steps
        // 20%.
        const double p = (i % 2) != 0 ? 0.2 : (i % 4) == 0 ? 0.75 : 0.45;
        const double r = random.nextDouble();
        if (p > r)
            slots[(size_t) i] = random.nextInt (18);
    }

    if (n == 8)
    {
        int pos = 8;
        for (int j = 7; j >= 0; --j)
        {
            if (slots[(size_t) j] < 0 || pos >= numSequencerSteps)
                continue;
            slots[(size_t) pos] = slots[(size_t) j] ^ 1; // the inverse turn: index = 2 x letter + prime
            const bool extraRest = random.nextBool();
            // With moves at slots 0 and 4, slot 4's inverse lands at 8 and slot 0's at 9, or at 10
            // if a rest was drawn after the first.
            pos += extraRest ? 2 : 1;
        }
    }
    return slots;
}

juce::PopupMenu makePatternMenu()
{
    juce::PopupMenu menu;
    for (int i = 0; i < numSequencerPatterns; ++i)
        menu.addItem (i + 1, sequencerPatterns[(size_t) i].name, true, false);
    return menu;
}

int dailySeed (const juce::Time& localTime)
{
    // getMonth() counts from 0, hence the + 1.
    return localTime.getYear() * 10000 + (localTime.getMonth() + 1) * 100 + localTime.getDayOfMonth();
}

void storeSteps (TorvelinProcessor& processor, const StepPattern& steps)
{
    for (int i = 0; i < numSequencerSteps; ++i)
        processor.seqSteps[(size_t) i].exchange (steps[(size_t) i]);
}

void storeStepChoice (TorvelinProcessor& processor, int step, int menuId)
{
    if (step < 0 || step >= numSequencerSteps)
        return;
    // A dismissed JUCE menu returns 0, so the rest has id 1 and move 0 has id 100.
    if (menuId == 1)
        processor.seqSteps[(size_t) step].exchange (-1);
    else if (menuId >= 100 && menuId < 100 + numMoveIndices)
        processor.seqSteps[(size_t) step].exchange (menuId - 100);
}

} // namespace torvelin
