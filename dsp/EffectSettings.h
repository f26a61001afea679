/*
 * Holds the parameters of three effect engines as flat, fixed-size records, with enums whose
 * values index the records' arrays. Constructing a record zeroes its storage and then runs its own
 * setDefaults(), so a new record is complete before anyone writes to it. A filler overwrites
 * fields afterwards, and two records are compared by their bytes rather than field by field. That
 * scheme rests on plain members without pointers or owned memory, which the assertions at the end
 * partly guard.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// What a cube position decides about the sound: one record per engine. The sound mapper fills them,
// the engines only read them, and the snapshot carries copies to the editor. Plain, trivially
// copyable records; the defaults are exactly the solved cube's settings (every effect off).

namespace torvelin
{

// One switchable effect of the cube FX and more-FX engines.
struct FxSlot
{
    // With a one-byte bool and a four-byte aligned int32_t, three padding bytes follow this flag.
    // The byte comparison of the enclosing record sees them too, hence the clearing of the whole
    // record.
    bool on = false;
    // The default of 50 gives a scale of 50 / 100 = 0.5, so a slot that is only switched on runs
    // at half amount.
    int32_t level = 50; // 1..100: the engines scale their amount by level / 100
};

// Unscoped with an int base, so an enumerator works directly as an array index. New slots belong
// before the count, which sizes the arrays; inserting one in the middle renumbers those after it.
enum CubeFxSlot : int
{
    cubeCrush = 0, cubeFold, cubeStutter, cubePressure, cubeCrystal,
    cubeFreeze, cubeSpray, cubeDrift, cubeWarp, cubeReverse,
    numCubeFxSlots
};

enum PostFxSlot : int
{
    postTape = 0, postReel, postDelay, postReverb, postTapeStop,
    postMuffle, postPitch, postVox, postDrums, postSlice,
    numPostFxSlots
};

enum MoreFxSlot : int
{
    // moreChop (16) and moreChops (18) are separate slots, with separate chop... and chops...
    // fields in MoreFxSettings.
    morePump = 0, moreSwirl, moreSweep, morePan, moreVinyl, moreRadio, moreDirt, moreGateVerb,
    moreSwell, moreShimmer, moreSub, morePunch, moreResonate, moreHarmony, moreRobot, moreBlur,
    moreChop, moreTime, moreChops,
    numMoreFxSlots
};

// Clears the whole record (padding included) before the field defaults are written, so two
// default records compare equal byte for byte.
#define TORVELIN_CLEARED_RECORD(Type) \
    Type() noexcept { std::memset ((void*) this, 0, sizeof (Type)); setDefaults(); } \
    Type (const Type&) noexcept = default; \
    Type& operator= (const Type&) noexcept = default; \
    bool operator== (const Type& o) const noexcept { return std::memcmp (this, &o, sizeof (Type)) == 0; } \
    bool operator!= (const Type& o) const noexcept { return ! (*this == o); }

struct CubeFxSettings
{
    FxSlot slots[numCubeFxSlots];
    int32_t distance;
    double filterHz;
    double filterOctavesUp;
    double filterOctavesDown;
    double filterBlend;
    double grainRates[3];
    double reverseChance;
    double freezeRate;
    int32_t stutterSteps[16];
    int32_t warpSteps[16];
    int32_t warpShift;
    char positionCode[10];

    // Equality is bitwise: 0.0 and -0.0 count as different, while a NaN equals another with the
    // same bits.
    TORVELIN_CLEARED_RECORD (CubeFxSettings)

    void setDefaults() noexcept
    {
        // The FxSlot initialisers run before the constructor's memset, which wipes level back to
        // 0, so 50 must be written again here.
        for (auto& s : slots) { s.on = false; s.level = 50; }
        distance = 0;
        filterHz = 180.0;
        filterOctavesUp = 3.0;
        filterOctavesDown = 2.0;
        filterBlend = 0.0;
        grainRates[0] = 1.0; grainRates[1] = 2.0; grainRates[2] = 0.5;
        reverseChance = 0.2;
        freezeRate = 1.0;
        for (int i = 0; i < 16; ++i)
        {
            // Hits on steps 0, 3, 6, 10 and 12 lie 3, 3, 4 and 2 steps apart, with 4 left to the
            // end of the sixteen.
            stutterSteps[i] = (i == 0 || i == 3 || i == 6 || i == 10 || i == 12) ? 1 : 0;
            warpSteps[i] = (i == 0 || i == 8) ? 1 : 0;
        }
        warpShift = 0;
        setPositionCode ("CLEAN");
    }

    // Keeps at most nine characters, so "ABCDEFGHIJK" is stored as "ABCDEFGHI". The argument must
    // be a terminated string and not this record's own positionCode, which is cleared before the
    // copy.
    void setPositionCode (const char* code) noexcept
    {
        // strncpy below pads only the first nine bytes; the tenth gets its terminating zero from
        // here. Zeros behind a short code also keep leftovers of a longer one out of the byte
        // comparison.
        std::memset (positionCode, 0, sizeof (positionCode));
        std::strncpy (positionCode, code, sizeof (positionCode) - 1);
    }
};

struct PostFxSettings
{
    bool on[numPostFxSlots];
    float tapeAmount;
    double delayBeats;
    float delayFeedback;
    float delayMix;
    float reverbAmount;
    int32_t tapeStopBars;
    double tapeStopBeats;
    // Indexed by CubeFxSlot, unlike on[], which takes PostFxSlot. Both enums have ten entries, so
    // a mix-up compiles and stays in bounds.
    bool cubeSlotAllowed[numCubeFxSlots];
    float muffleHz;
    float muffleResonance;
    int32_t muffleSweepBars;
    float pitchSemitones;
    float pitchMix;
    float voxLowPassHz;
    float voxHighPassHz;
    float voxBodyGain;
    float voxDrive;
    float voxWidth;
    float drumAmounts[6]; // 0 snap, 1 thump, 2 clip, 3 crunch, 4 width, 5 motion
    int32_t drumKit;
    int32_t drumMotionMode;
    uint8_t sliceKinds[2][16];
    uint8_t sliceSteps[2][16];
    int32_t slicePan;
    bool colourOn;
    int32_t reverbKind;
    int32_t delayMode;
    float delayDampHz;
    float tapeToneHz;
    float tapeWow;
    float tiltDb;
    float lowCutHz;
    float width;

    // A new field missing from setDefaults() starts at zero in a fresh record, but keeps its old
    // value when setDefaults() is called on a record in use.
    TORVELIN_CLEARED_RECORD (PostFxSettings)

    void setDefaults() noexcept
    {
        for (auto& b : on) b = false;
        // Amounts are nonzero although every switch is false, so only on[] tells whether an effect
        // runs.
        tapeAmount = 0.7f;
        delayBeats = 0.75;
        delayFeedback = 0.45f;
        delayMix = 0.5f;
        reverbAmount = 0.4f;
        tapeStopBars = 1;
        tapeStopBeats = 1.0;
        for (auto& b : cubeSlotAllowed) b = false;
        muffleHz = 1400.0f;
        muffleResonance = 1.0f;
        muffleSweepBars = 0;
        pitchSemitones = -5.0f;
        pitchMix = 0.6f;
        voxLowPassHz = 900.0f;
        voxHighPassHz = 85.0f;
        voxBodyGain = 1.3f;
        voxDrive = 0.4f;
        voxWidth = 0.25f;
        for (auto& a : drumAmounts) a = 0.0f;
        drumKit = 0;
        drumMotionMode = 0;
        std::memset (sliceKinds, 0, sizeof (sliceKinds));
        std::memset (sliceSteps, 0, sizeof (sliceSteps));
        slicePan = 0;
        colourOn = false;
        reverbKind = 0;
        delayMode = 0;
        delayDampHz = 3000.0f;
        tapeToneHz = 9000.0f;
        tapeWow = 1.0f;
        tiltDb = 0.0f;
        lowCutHz = 20.0f;
        width = 1.0f;
    }
};

struct MoreFxSettings
{
    FxSlot slots[numMoreFxSlots];
    int32_t mainSlot;
    int32_t pumpRate;
    float pumpCurve;
    int32_t swirlMode;
    int32_t swirlBeats;
    float swirlFeedback;
    int32_t sweepRate;
    int32_t sweepMode;
    float sweepResonance;
    bool sweepInvert;
    int32_t panRate;
    int32_t panMode;
    bool panSquare;
    float vinylCrackle;
    float vinylWobble;
    float vinylToneHz;
    int32_t radioType;
    float radioDrive;
    int32_t dirtMode;
    float dirtToneHz;
    int32_t gateHold;
    float gatePredelay;
    int32_t swellBeats;
    float swellTone;
    float shimmerFeedback;
    bool shimmerFifth;
    float subDrive;
    float punchAttack;
    float punchSustain;
    int32_t resonateChord;
    float resonateFeedback;
    float resonateDamping;
    int32_t harmonyVoices;
    float harmonySpread;
    int32_t robotOctave;
    int32_t robotShape;
    float blurAmount;
    int32_t blurFreezeBeats;
    uint8_t chopLevels[16];
    int32_t chopMode;
    float chopSmoothing;
    float chopDecay;
    uint8_t timeSteps[16];
    bool timeOddBarsOnly;
    uint8_t chopsSlices[16]; // 255 = rest
    int8_t chopsSemitones[16];
    int32_t chopsQuantum;
    float chopsReverbSend;
    float chopsCrush;

    TORVELIN_CLEARED_RECORD (MoreFxSettings)

    void setDefaults() noexcept
    {
        for (auto& s : slots) { s.on = false; s.level = 50; }
        // -1 lies outside the MoreFxSlot values 0 to 18, meaning no main slot; test for it before
        // using mainSlot as an index into slots.
        mainSlot = -1;
        pumpRate = 1;
        pumpCurve = 0.5f;
        swirlMode = 0;
        swirlBeats = 4;
        swirlFeedback = 0.3f;
        sweepRate = 2;
        sweepMode = 0;
        sweepResonance = 1.0f;
        sweepInvert = false;
        panRate = 2;
        panMode = 0;
        panSquare = false;
        vinylCrackle = 0.5f;
        vinylWobble = 0.5f;
        vinylToneHz = 8000.0f;
        radioType = 0;
        radioDrive = 0.3f;
        dirtMode = 0;
        dirtToneHz = 6000.0f;
        gateHold = 1;
        gatePredelay = 0.0f;
        swellBeats = 1;
        swellTone = 0.5f;
        shimmerFeedback = 0.4f;
        shimmerFifth = false;
        subDrive = 0.5f;
        punchAttack = 0.5f;
        punchSustain = 0.0f;
        resonateChord = 0;
        resonateFeedback = 0.5f;
        resonateDamping = 0.5f;
        harmonyVoices = 0;
        harmonySpread = 0.5f;
        robotOctave = 0;
        robotShape = 0;
        blurAmount = 0.5f;
        blurFreezeBeats = 0;
        std::memset (chopLevels, 0, sizeof (chopLevels));
        chopMode = 0;
        chopSmoothing = 0.3f;
        chopDecay = 0.0f;
        std::memset (timeSteps, 0, sizeof (timeSteps));
        timeOddBarsOnly = false;
        // Zero is not the rest value 255, so the default pattern names slice 0 on all sixteen
        // steps; silence has to be written explicitly.
        std::memset (chopsSlices, 0, sizeof (chopsSlices));
        std::memset (chopsSemitones, 0, sizeof (chopsSemitones));
        chopsQuantum = 2;
        chopsReverbSend = 0.5f;
        chopsCrush = 0.5f;
    }
};

#undef TORVELIN_CLEARED_RECORD

// A member such as std::string or std::vector stops the build here; the constructor's memset would
// overwrite its internals, and memcmp would compare pointers instead of contents.
static_assert (std::is_trivially_copyable_v<CubeFxSettings>);
static_assert (std::is_trivially_copyable_v<PostFxSettings>);
static_assert (std::is_trivially_copyable_v<MoreFxSettings>);

} // namespace torvelin
