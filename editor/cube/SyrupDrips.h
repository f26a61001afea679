#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// The THROWED theme's syrup: the drips that hang under the top face's front edges, stretch, swing
// with every turn and every view drag, snap off and fall as drops, and the per-pixel shader that
// turns their coverage mask into a glossy purple liquid refracting the faces behind it. Lengths of
// the drip model are in cube units (u = 0.17 x min(width, height) of the cube view). Message
// thread only.
namespace torvelin
{

struct SyrupDrip
{
    float position = 0.0f;      // along the rim, 0 (left end) to 1 (right end)
    float length = 0.0f;        // units
    float rest = 0.0f;          // the length the drip grows toward, units
    float impulse = 0.0f;       // extra growth speed, units per second, decaying
    float swing = 0.0f;         // swing state; the drawn angle is 0.35 x swing radians
    float swingVelocity = 0.0f;
    float width = 0.0f;         // half-width scale, units
};

struct SyrupDrop
{
    float x = 0.0f, y = 0.0f;   // offset from the rim point at its position, units, y downward
    float vx = 0.0f, vy = 0.0f; // units per second
    float size = 0.0f;          // units
    float position = 0.0f;      // place along the rim, 0..1
};

class SyrupDrips
{
public:
    static constexpr int numDrips = 15;

    // Lays out the 15 drips, always the same (their own fixed random source); no drops.
    SyrupDrips();

    // A push to every drip as a turn animation starts; a quick turn pushes with 0.45 of the strength.
    void kick (bool quick);
    // A view drag of dx pixels since the previous drag event swings every drip.
    void drag (float dx);
    // Advances drips and drops by dt seconds (limited to 0..0.05, so a stalled editor never makes
    // the drops jump).
    void step (float dt);

    // Draws the coverage mask in component coordinates: red is coverage, green the syrup height
    // (full under band, drips and drops, 106/255 on the top-face film). Returns the bounds of all it
    // drew; nothing without a rim of at least two points.
    juce::Rectangle<float> drawMask (juce::Graphics&, const std::vector<juce::Point<float>>& rim, float u,
                                     const juce::Path& topFace, bool topFaceVisible) const;

    std::vector<SyrupDrip> drips;
    std::vector<SyrupDrop> drops;
    // Drives the kicks and the random drops; seeded randomly, tests seed it.
    juce::Random random;
};

// The top face's front edges that the syrup hangs from, running left to right, and the top face.
struct SyrupRim
{
    std::vector<juce::Point<float>> points;
    juce::Path topFace;
    bool topFaceVisible = false;
};

// The rim along the top face's corners A, B, C, D (edge k from corner k to k + 1, visible when the
// side face beyond it is): it starts at the first visible edge after an invisible one and follows
// the visible edges (at most five points), then runs left to right. No rim when no edge, or every
// edge, is visible.
std::vector<juce::Point<float>> makeSyrupRim (const juce::Point<float> corners[4], const bool edgeVisible[4]);

// The working set the THROWED painter keeps between paints.
struct SyrupBuffers
{
    std::vector<float> height, place;
    // The height blurred as exact window sums, in 32 bits where they fit.
    std::vector<uint64_t> heightSums, blur, window;
    std::vector<uint32_t> sums32, blur32, window32;
    std::vector<uint32_t> pixels;

    // While only the drips move the faces stay: they are drawn once into faces, and base holds
    // the backdrop with them, which is the picture everywhere outside the shaded area.
    juce::Image faces, base, baseBackdrop; // baseBackdrop: the backdrop base was made from
    uint64_t facesKey = 0;
    bool facesValid = false, baseValid = false;
    // The picture equals base outside frameArea (the last shaded area).
    bool frameOnBase = false;
    juce::Rectangle<int> frameArea;
};

// Shades the syrup of the mask into the cube image inside the area (clipped in place to both
// images); k is the scale of the liquid's relief in image pixels.
void shadeSyrup (juce::Image& cube, const juce::Image& mask, juce::Rectangle<int>& area, float k, SyrupBuffers&);

// The light absorbed by a syrup of height t = i/256 for i = 0..256, red, green and blue; made once
// per process. absorptionTableBuilds counts how often it was made (tests).
const float* syrupAbsorptionTable() noexcept;
int absorptionTableBuilds() noexcept;

} // namespace torvelin
