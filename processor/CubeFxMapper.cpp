#include "processor/MapperDraws.h"
#include "processor/SoundMapper.h"

namespace torvelin
{

namespace
{
    // Position code "XXXX-XXXX": the facelet hash as eight upper-case hex digits, split in two.
    // Written by hand rather than with snprintf so the audio thread stays clear of the C library.
    void writePositionCode (uint32_t hash, char* out10) noexcept
    {
        static constexpr char digits[] = "0123456789ABCDEF";
        int o = 0;
        for (int i = 7; i >= 0; --i)
        {
            if (i == 3)
                out10[o++] = '-';
            out10[o++] = digits[(hash >> (4 * i)) & 0xFu];
        }
        out10[o] = '\0';
    }
}

CubeFxSettings mapCubeFx (const CubeState& cube) noexcept
{
    using mapper::pick;

    CubeFxSettings r;
    const int d = distanceFromSolved (cube);
    r.distance = d;
    if (d == 0)
        return r;

    char facelets[mapper::taggedBufferSize];
    faceletString (cube, facelets);
    const uint32_t h1 = fnv1a32 (facelets, faceletCount);
    const uint32_t h2 = mixHash32 (facelets);
    const double t = d / 48.0;

    Mulberry32 a (h1);
    const double pOn = t * 0.55 + 0.3;
    const double span = t * 40.0 + 35.0;

    // The slots draw in this fixed order (CRYSTAL to DRIFT, then CRUSH to PRESSURE), two draws each.
    static constexpr int slotOrder[] = { cubeCrystal, cubeFreeze, cubeSpray, cubeDrift,
                                         cubeCrush, cubeFold, cubeStutter, cubePressure };
    for (int slot : slotOrder)
    {
        r.slots[slot].on = a.next() < pOn;
        r.slots[slot].level = roundHalfUp (a.next() * span + 25.0);
    }

    // Every unsolved position plays at least two of the first eight slots.
    auto countOn = [&r]
    {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            n += r.slots[i].on ? 1 : 0;
        return n;
    };
    while (countOn() < 2)
    {
        const int k = a.nextInt (8);
        r.slots[k].on = true; // a slot already on just costs the draw
    }

    r.filterHz = std::floor (70.0 * std::pow (2.0, 5.0 * a.next()) + 0.5);
    r.filterOctavesUp = std::floor ((a.next() * 5.5 + 0.5) * 4.0 + 0.5) * 0.25;
    r.filterOctavesDown = std::floor ((a.next() * 4.0 + 0.5) * 4.0 + 0.5) * 0.25;
    {
        const double uA = a.next();
        const double uB = a.next();
        r.filterBlend = std::floor (uB * uA * 80.0 + 0.5);
    }

    static constexpr double grainRateTable[] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0 };
    for (auto& rate : r.grainRates)
        rate = pick (grainRateTable, a.next());

    a.next(); // kept for the sequence: later values depend on this step being taken

    static constexpr double freezeRateTable[] = { 0.5, 1.0, 1.0, 2.0 };
    r.freezeRate = pick (freezeRateTable, a.next());
    const double stutterDensity = a.next() * 0.5 + 0.2;

    Mulberry32 b (h2);
    r.reverseChance = b.next() * 0.7;
    for (auto& step : r.stutterSteps)
        step = b.next() < stutterDensity ? 1 : 0;

    Mulberry32 w (mapper::taggedSeed (facelets, "|warp"));
    const double pWarp = t * 0.42 + 0.14;
    for (int slot : { (int) cubeWarp, (int) cubeReverse })
    {
        r.slots[slot].on = w.next() < pWarp;
        r.slots[slot].level = roundHalfUp (w.next() * span + 25.0);
    }

    // Beats are the likeliest WARP starts, then off-beat eighths, then sixteenths.
    bool anyWarpStep = false;
    for (int i = 0; i < 16; ++i)
    {
        const double q = (i % 4 == 0) ? 0.55 : (i % 4 == 2) ? 0.3 : 0.12;
        r.warpSteps[i] = w.next() < q ? 1 : 0;
        anyWarpStep = anyWarpStep || r.warpSteps[i] != 0;
    }
    if (! anyWarpStep)
        r.warpSteps[0] = 1;
    r.warpShift = w.nextInt (4);

    writePositionCode (h1, r.positionCode);
    return r;
}

} // namespace torvelin
