#pragma once

#include "processor/CubeModel.h"
#include "dsp/EffectSettings.h"

#include <atomic>
#include <cstdint>

// The records that cross between the editor (message thread) and the audio road.

namespace torvelin
{

enum CubeCommandType : int32_t
{
    cmdMove = 0,
    cmdUndo = 1,
    cmdSolve = 2,
    cmdShuffle = 3,
    cmdSetLevel = 4,
    cmdDaily = 5
};

// One editor request, 24 bytes. Fields a type does not use are carried but ignored.
struct CubeCommand
{
    int32_t type = cmdMove;
    int32_t axis = 0;
    int32_t layer = 1;
    int32_t dir = 1;
    int32_t arg = 0;   // SetLevel: effect slot (0..9 cube FX, 100..118 more FX); Daily: the seed
    int32_t value = 0; // SetLevel: the level

    static CubeCommand move (const CubeMove& m) noexcept { return { cmdMove, m.axis, m.layer, m.dir, 0, 0 }; }
    static CubeCommand ofType (int32_t t, int32_t a = 0, int32_t v = 0) noexcept { return { t, 0, 1, 1, a, v }; }
};

static_assert (sizeof (CubeCommand) == 24);

// One applied turn, for the editor's animation.
struct CubeEvent
{
    int32_t axis = 0;
    int32_t layer = 1;
    int32_t dir = 1;
    uint32_t serial = 0; // moveSerial after this turn; compared unsigned, it wraps
    bool batch = false;  // part of a burst (solve, shuffle, daily, sequencer)
};

static_assert (sizeof (CubeEvent) == 20);

// The editor's view of the audio side.
struct CubeSnapshot
{
    CubeState cube;
    CubeFxSettings cubeFx;
    PostFxSettings postFx;
    MoreFxSettings moreFx;
    uint32_t serial = 0;
    int32_t historyLength = 0;
    char lastMove[8] = {};
};

// A spin word that the audio thread tries once and the message thread waits for.
class SpinWord
{
public:
    bool tryLock() noexcept
    {
        int expected = 0;
        return word.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }

    // One try, then 20 in a tight loop, then keep trying while yielding the time slice.
    void lockWaiting() noexcept;

    void unlock() noexcept { word.exchange (0, std::memory_order_release); }

private:
    std::atomic<int> word { 0 };
};

} // namespace torvelin
