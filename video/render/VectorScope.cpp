/*
 * Draws a wireframe cube that makes a turn every two beats, and an oscilloscope trace. For the
 * cube, vectorTurnAt turns the time into a slot, a move and an eased angle, and paintVector
 * rotates the matching layer, projects every cubie's corners and strokes the edges. For the scope,
 * findTrigger looks for a rising zero crossing so that successive frames start at a similar point
 * of the wave. Neither carries state between frames: the cube's position follows from the time
 * alone.
 */
#include "video/render/VectorScope.h"

#include "editor/theme/ThemeFonts.h"
#include "video/render/PainterKit.h"
#include "video/render/VideoFrameRenderer.h"
#include "video/render/VideoText.h"

#include <cmath>

namespace viz
{

namespace
{
    // One turn every two beats, repeating every 16: R U R′ U′ F L′ M′ L.
    constexpr torvelin::CubeMove turnLoop[8] = {
        { 0, 1, -1 }, { 1, 1, -1 }, { 0, 1, 1 }, { 1, 1, 1 }, { 2, 1, -1 }, { 0, -1, -1 }, { 0, 0, 1 }, { 0, -1, 1 },
    };

    // Corner c of a cubie: bit 0 sets +x, bit 1 +y, bit 2 +z (clear: minus the half-size).
    constexpr float cubieHalf = 0.46f;
    // The two corners of each pair differ in exactly one bit, so every edge runs along one axis.
    constexpr int cubieEdges[12][2] = { { 0, 1 }, { 1, 3 }, { 3, 2 }, { 2, 0 }, { 4, 5 }, { 5, 7 },
                                        { 7, 6 }, { 6, 4 }, { 0, 4 }, { 1, 5 }, { 2, 6 }, { 3, 7 } };

    int coordinateOn (int axis, int x, int y, int z) noexcept
    {
        return axis == 0 ? x : axis == 1 ? y : z;
    }
}

torvelin::CubeMove vectorTurn (int64_t slot) noexcept
{
    // The remainder of a negative slot is negative in C++, so 8 is added before the second one:
    // slot -1 gives 7, the last move of the loop.
    return turnLoop[((slot % 8) + 8) % 8];
}

juce::String vectorCaption (int64_t slot)
{
    char notation[8] = {};
    torvelin::moveNotation (vectorTurn (slot), notation);
    // The zeroed buffer doubles as a check: if no notation was written, the caption falls back to
    // R.
    return "MOVE " + juce::String::fromUTF8 (notation[0] != 0 ? notation : "R");
}

float cubicEase (float u) noexcept
{
    if (u <= 0.0f)
        return 0.0f;
    if (u >= 1.0f)
        return 1.0f;
    // Two mirrored cubic halves that meet at 0.5. An input of 0.25 gives 0.0625, and 0.75 gives 1
    // - 0.0625 = 0.9375.
    if (u < 0.5f)
        return 4.0f * u * u * u;
    const float v = 2.0f - 2.0f * u;
    return 1.0f - v * v * v / 2.0f;
}

bool VectorTurnState::inTurningLayer (int x, int y, int z) const noexcept
{
    // Layers count -1, 0, 1 along the move's axis, with 0 the middle slice. While nothing is
    // highlighted, no cubie belongs to a turning layer.
    return highlighted() && coordinateOn (move.axis, x, y, z) == move.layer;
}

VectorTurnState vectorTurnAt (const VideoAnalyser& analyser, double t) noexcept
{
    VectorTurnState s;
    const double b = beatsAt (analyser, t);
    const double m = std::floor (b / 2.0);
    // Converting a NaN or a value too big for int64_t is undefined behaviour, so such times use
    // slot 0.
    s.slot = std::isfinite (m) && std::abs (m) < 1.0e15 ? (int64_t) m : 0;
    s.move = vectorTurn (s.slot);
    // Time since the slot began, as a share of a 0.24 s turn; it runs on past 1 for the rest of
    // the slot. With 0.5 s beats, 0.24 beats into a slot is 0.12 s, so u is 0.5 and the layer
    // stands at 45 degrees.
    s.u = (b - 2.0 * (double) s.slot) * analyser.beatSeconds / 0.24;
    s.angle = (double) cubicEase ((float) s.u) * juce::MathConstants<double>::halfPi * s.move.dir;
    return s;
}

void paintVector (VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, VideoAnalyser& analyser, double t)
{
    const auto row = renderer.palette();
    drawGrid (renderer, g, area, 96.0f, 0.07f);

    const auto turn = vectorTurnAt (analyser, t);
    const double cx = area.getCentreX(), cy = area.getY() + 0.44 * area.getHeight();
    const double level = analyser.rmsAt (t, 0.05);
    // The cube swells on the beat, more so when the audio is loud: in silence the peak is 3.5 %,
    // and the cap on the level holds it to 13.3 %.
    const double scale = 112.0 * (1.0 + 0.07 * beatPulseAt (analyser, t) * (std::min (3.0 * level, 1.4) + 0.5));
    const double yaw = 0.6 + 0.32 * t, pitch = -0.5 + 0.12 * std::sin (0.5 * t);
    const double cosF = std::cos (yaw), sinF = std::sin (yaw), cosG = std::cos (pitch), sinG = std::sin (pitch);

    juce::Path still, turning;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z)
            {
                const bool inTurn = turn.inTurningLayer (x, y, z);
                juce::Point<float> corners[8];
                for (int c = 0; c < 8; ++c)
                {
                    double px = x + ((c & 1) != 0 ? cubieHalf : -cubieHalf);
                    double py = y + ((c & 2) != 0 ? cubieHalf : -cubieHalf);
                    double pz = z + ((c & 4) != 0 ? cubieHalf : -cubieHalf);
                    // A finished quarter turn maps the layer onto itself, so from u = 1 the
                    // corners can stay unrotated and the picture is the same. This is also why
                    // turns needn't be added up from slot to slot.
                    if (inTurn && turn.u < 1.0)
                        torvelin::rotateAboutAxis (turn.angle, turn.move.axis, px, py, pz);
                    const double d = pz * cosF + px * sinF;
                    // Perspective seen from 9 units away, so nearer corners spread further out. A
                    // corner is at most 1.46 x sqrt (3), about 2.53, from the centre, so the
                    // divisor stays well above zero.
                    const double k = 9.0 / (d * cosG - py * sinG + 9.0);
                    corners[c] = { (float) (cx + (px * cosF - pz * sinF) * scale * k),
                                   (float) (cy - (py * cosG + d * sinG) * scale * k) };
                }
                // Edges are gathered into two paths so that each group is stroked once, in its own
                // width and brightness.
                auto& path = inTurn ? turning : still;
                for (const auto& edge : cubieEdges)
                {
                    path.startNewSubPath (corners[edge[0]]);
                    path.lineTo (corners[edge[1]]);
                }
            }

    glowStroke (g, still, withAlphaByte (row.accent, 217), withAlphaByte (row.light, 173), 2.2f);
    // Comes second so that the moving layer lies over the rest. With no layer highlighted the path
    // is empty and glowStroke draws nothing.
    glowStroke (g, turning, row.accent, row.light, 3.2f);

    drawTextAt (g, vectorCaption (turn.slot), area.getRight() - 34.0f, area.getY() + 70.0f, torvelin::getDotFont (44.0f, 0.0f),
                turn.highlighted() ? row.light : row.dim, juce::Justification::right);

    // The last 30 ms as a strip under the cube.
    const auto n = (int64_t) std::lround (analyser.sampleRate * 0.03);
    const auto s0 = analyser.sampleIndexOf (t);
    juce::Path strip;
    // At 48 kHz n is 1440, so the 241 points are 6 samples apart.
    for (int k = 0; k <= 240; ++k)
    {
        const float px = area.getX() + 40.0f + (float) k / 240.0f * (area.getWidth() - 80.0f);
        const float v = analyser.sample (s0 + (int64_t) std::floor ((double) k / 240.0 * (double) n));
        const juce::Point<float> p { px, area.getY() + 0.84f * area.getHeight() - 60.0f * v };
        if (k == 0)
            strip.startNewSubPath (p);
        else
            strip.lineTo (p);
    }
    glowStroke (g, strip, row.accent, row.light, 2.5f);
}

int64_t findTrigger (const VideoAnalyser& analyser, int64_t s) noexcept
{
    // Reads outside the audio are 0, which covers "the sample before is not a valid index".
    for (int64_t i = std::max<int64_t> (s, 0); i < s + 1500; ++i)
    {
        if (i >= analyser.sampleCount)
            break;
        const float v = analyser.sample (i);
        // A crossing counts only if the wave is still higher 6 samples on, which passes over brief
        // flickers around zero.
        if (analyser.sample (i - 1) <= 0.0f && v > 0.0f && v < analyser.sample (i + 6))
            return i;
    }
    // With no crossing in range the caller gets its own start back, so a trace is drawn even for
    // silence.
    return s;
}

void paintScope (VideoFrameRenderer& renderer, juce::Graphics& g, juce::Rectangle<float> area, VideoAnalyser& analyser, double t)
{
    const auto row = renderer.palette();
    drawGrid (renderer, g, area, 96.0f, 0.1f);

    const float cy = area.getCentreY();
    g.setColour (withAlphaByte (row.accent, 89));
    g.fillRect (area.getX(), cy - 1.0f, area.getWidth(), 2.0f);

    // 45 ms of audio across the width: 2160 samples at 48 kHz, or 6 per point.
    const auto n = (int64_t) std::lround (analyser.sampleRate * 0.045);
    const auto s0 = analyser.sampleIndexOf (t);
    const float amplitude = 0.36f * area.getHeight();

    auto trace = [&] (int64_t start, double alpha) {
        juce::Path path;
        for (int i = 0; i <= 360; ++i)
        {
            // The limit of 1.2 keeps the trace within 0.432 of the height from the centre line, so
            // loud peaks flatten inside the area.
            const float v = juce::jlimit (-1.2f, 1.2f, analyser.sample (start + (int64_t) std::floor ((double) i / 360.0 * (double) n)));
            const juce::Point<float> p { area.getX() + (float) i / 360.0f * area.getWidth(), cy - v * amplitude };
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }
        glowStroke (g, path, withAlphaFraction (row.accent, alpha), withAlphaFraction (row.light, alpha), 4.0f);
    };
    // The ghost is the trace of one frame earlier.
    trace (findTrigger (analyser, s0 - (int64_t) std::lround (analyser.sampleRate / 30.0)), 0.3);
    // Drawn after the ghost so that it lies on top. Each trace looks for its own trigger, so a
    // steady tone makes the two nearly coincide and a changing one pulls them apart.
    trace (findTrigger (analyser, s0), 1.0);

    drawTextAt (g, juce::String::fromUTF8 ("5 ms/DIV \xc2\xb7 CH1"), area.getRight() - 34.0f, area.getY() + 50.0f,
                torvelin::getDotFont (24.0f, 0.0f), row.dim, juce::Justification::right);
}

} // namespace viz
