// The THROWED theme's syrup: the drip model and the syrup cube it is rendered into.
#include "support/CubeViewRig.h"
#include "support/ThemeChecks.h"

#include "editor/cube/SyrupDrips.h"
#include "editor/theme/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace torvelin;
using torvelin::test::CubeViewRig;
using torvelin::test::ThemeScope;

namespace
{
    // Equality here is exact, with no tolerance, so it holds only when both models went through
    // the same arithmetic in the same order. The random source is not compared: two models with
    // different seeds still count as the same while their drips and drops agree.
    bool sameDrips (const SyrupDrips& a, const SyrupDrips& b)
    {
        // Both sizes are checked before the loops because the loops count over a and index b with
        // the same i; a shorter b would be read past its end.
        if (a.drips.size() != b.drips.size() || a.drops.size() != b.drops.size())
            return false;
        for (size_t i = 0; i < a.drips.size(); ++i)
        {
            const auto &x = a.drips[i], &y = b.drips[i];
            if (x.position != y.position || x.length != y.length || x.rest != y.rest || x.impulse != y.impulse
                || x.swing != y.swing || x.swingVelocity != y.swingVelocity || x.width != y.width)
                return false;
        }
        for (size_t i = 0; i < a.drops.size(); ++i)
        {
            const auto &x = a.drops[i], &y = b.drops[i];
            if (x.x != y.x || x.y != y.y || x.vx != y.vx || x.vy != y.vy || x.size != y.size || x.position != y.position)
                return false;
        }
        return true;
    }

    // Drips 4 and 11 are the two long ones of the fixed layout. The same two indices are written
    // out again where drops are matched to strands, so a changed layout has to be followed in both
    // places.
    bool isStrand (int i) { return i == 4 || i == 11; }
}

//==============================================================================
TEST (SyrupDripModel, TheLayoutIsFixed)
{
    const SyrupDrips d;
    ASSERT_EQ (d.drips.size(), 15u);
    EXPECT_TRUE (d.drops.empty());

    // The pinned numbers agree with the ranges checked below: drip 0 starts at 0.3604, which lies
    // between 0.6 x 0.3703 = 0.2222 and its rest of 0.3703.
    EXPECT_NEAR (d.drips[0].position, 0.0285, 1e-4);
    EXPECT_NEAR (d.drips[0].width, 0.1490, 1e-4);
    EXPECT_NEAR (d.drips[0].rest, 0.3703, 1e-4);
    EXPECT_NEAR (d.drips[0].length, 0.3604, 1e-4);
    EXPECT_NEAR (d.drips[4].position, 0.2903, 1e-4);
    EXPECT_NEAR (d.drips[4].rest, 2.9574, 1e-4);
    EXPECT_NEAR (d.drips[11].rest, 2.4469, 1e-4);

    for (int i = 0; i < 15; ++i)
    {
        const auto& drip = d.drips[(size_t) i];
        EXPECT_GE (drip.length, 0.6f * drip.rest) << i;
        EXPECT_LE (drip.length, drip.rest) << i;
        EXPECT_EQ (drip.impulse, 0.0f);
        EXPECT_EQ (drip.swing, 0.0f);
        EXPECT_EQ (drip.swingVelocity, 0.0f);
        // Strands hang long and thin, medium drips (i mod 4 = 1) between them and the short ones.
        const float lowest = isStrand (i) ? 2.4f : i % 4 == 1 ? 0.55f : 0.12f;
        // The strand question comes first in both conditionals. 4 mod 4 is 0 and 11 mod 4 is 3, so
        // no strand is also a medium drip; the medium ones are 1, 5, 9 and 13.
        const float highest = isStrand (i) ? 3.0f : i % 4 == 1 ? 1.05f : 0.42f;
        EXPECT_GE (drip.rest, lowest) << i;
        EXPECT_LE (drip.rest, highest) << i;
        if (i > 0)
        {
            // Strictly rising positions also make each position unique. Other tests here rely on
            // that when they find the drip a drop came from by comparing positions with ==.
            EXPECT_GT (drip.position, d.drips[(size_t) i - 1].position);
        }
    }

    // Another view lays out the same drips, whatever its own random source does.
    SyrupDrips other;
    other.random.setSeed (99);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ (other.drips[i].length, d.drips[i].length);
}

// Runs the model for a minute with no kick and records what happens on the way, not just the end
// state: the shortest length each drip ever had, drops from other places than the strands, and the
// largest number of drops alive at once.
TEST (SyrupDripModel, WithoutTurnsTheDripsSettleAndOnlyTheStrandsLetDropsGo)
{
    SyrupDrips d;
    d.random.setSeed (7);
    // The start value is far above any length, so the first step replaces it. A snap would put a
    // drip at 0.45 of its rest, under the 0.6 it starts with at least, and this minimum would keep
    // that trace even after the drip had grown back.
    std::vector<float> lowest (15, 1e9f);
    int foreignDrops = 0;
    size_t mostDrops = 0;
    for (int step = 0; step < 3750; ++step) // 60 s of 16 ms ticks
    {
        d.step (0.016f);
        for (size_t i = 0; i < 15; ++i)
            lowest[i] = std::min (lowest[i], d.drips[i].length);
        // A drop lives for many ticks after it is let go: every drop seen comes from a strand.
        for (const auto& drop : d.drops)
            foreignDrops += drop.position == d.drips[4].position || drop.position == d.drips[11].position ? 0 : 1;
        // Drops fall out of the model again while it runs, so the count after the last step could
        // be 0 although some had been let go. The running maximum catches them.
        mostDrops = std::max (mostDrops, d.drops.size());
    }
    EXPECT_EQ (foreignDrops, 0);
    EXPECT_GT (mostDrops, 0u); // at 0.15 a second each, 60 s without one would be rare

    for (int i = 0; i < 15; ++i)
    {
        const auto& drip = d.drips[(size_t) i];
        EXPECT_EQ (drip.swing, 0.0f);
        if (! isStrand (i))
        {
            // Each tick closes 0.35 x 0.016 = 0.0056 of the gap to rest. After 3750 ticks about
            // e^-21 of it is left, so what remains is mostly float rounding, which the tolerance
            // covers.
            EXPECT_NEAR (drip.length, drip.rest, 1e-4f) << i;
            // Never snapped: the length only grows toward rest.
            EXPECT_GE (lowest[(size_t) i] + 1e-6f, SyrupDrips().drips[(size_t) i].length) << i;
        }
    }
}

TEST (SyrupDripModel, AQuickTurnKicksWithLessThanHalfTheStrength)
{
    SyrupDrips normal, quick;
    // The same seed gives both models the same random draws, so the flag is the only difference
    // between the two kicks and the ratio can be checked drip by drip.
    normal.random.setSeed (3);
    quick.random.setSeed (3);
    normal.kick (false);
    quick.kick (true);
    for (size_t i = 0; i < 15; ++i)
    {
        EXPECT_NEAR (quick.drips[i].swingVelocity, 0.45f * normal.drips[i].swingVelocity, 1e-6f) << i;
        EXPECT_NEAR (quick.drips[i].impulse, 0.45f * normal.drips[i].impulse, 1e-6f) << i;
        EXPECT_GT (normal.drips[i].impulse, 0.0f);
        // A kick changes speeds only; the lengths wait for the next step. The tests that call kick
        // and then step depend on this split.
        EXPECT_EQ (normal.drips[i].length, SyrupDrips().drips[i].length); // a kick moves nothing yet
    }
}

// Kicks before every step so that impulses pile up faster than they decay, until a drip passes its
// snapping length. The step is then worked out again by hand from a snapshot and compared with
// what the model did. At most 400 rounds are tried.
TEST (SyrupDripModel, ARunOfKicksSnapsADripAndDropsABlobWithItsSpeed)
{
    SyrupDrips d;
    d.random.setSeed (11);
    constexpr float dt = 0.016f;
    bool snapped = false;
    for (int n = 0; n < 400 && ! snapped; ++n)
    {
        d.kick (false);
        // The snapshot is taken between the kick and the step, so its impulse already includes
        // this round's kick and the differences that follow come from the step alone.
        const auto before = d;
        d.step (dt);
        if (d.drops.size() <= before.drops.size())
            continue;

        // Every drip that let go in this step: the new drops are at the back, in drip order.
        const size_t fresh = d.drops.size() - before.drops.size();
        for (size_t k = d.drops.size() - fresh; k < d.drops.size(); ++k)
        {
            const auto& drop = d.drops[k];
            // 15 stands for "no drip found", one past the last index, and the assertion below
            // stops the test before it could be used to index the drips.
            size_t which = 15;
            for (size_t i = 0; i < 15; ++i)
                if (d.drips[i].position == drop.position)
                    which = i;
            ASSERT_LT (which, 15u);
            const auto& was = before.drips[which];
            const auto& now = d.drips[which];
            // Two events make drops. A strand letting go by chance returns to 0.7 of its rest and
            // its drop has no sideways speed; a snap returns to 0.45. Only the second is examined,
            // and only it ends the outer loop.
            if (now.length == 0.7f * was.rest && drop.vx == 0.0f)
                continue; // a strand at full length let a drop go by chance
            snapped = true;

            // The drip was stretched past 1.55 rest + 0.5 in this step and is back at 0.45 rest.
            const float impulse = was.impulse * std::exp (-2.5f * dt);
            // The order matters: the impulse decays first, by e^-0.04 or about 0.961 for this
            // step, and the decayed value then stretches the drip. For a rest of 0.3703 the limit
            // below is 1.55 x 0.3703 + 0.5 = 1.074, and the drip comes back at 0.1666.
            const float stretched = was.length + ((was.rest - was.length) * 0.35f + impulse) * dt;
            EXPECT_GT (stretched, 1.55f * was.rest + 0.5f);
            EXPECT_FLOAT_EQ (now.length, 0.45f * was.rest);
            EXPECT_EQ (now.impulse, 0.0f);
            // The blob leaves with the drip's sideways speed and 0.6 of its growth speed, then falls.
            EXPECT_FLOAT_EQ (drop.vx, 0.08f * now.swingVelocity);
            // The added 16 x 0.016 = 0.256 is one tick of gravity: the new blob already falls in
            // the step that made it, so drops must be moved after the drips have been handled.
            EXPECT_NEAR (drop.vy, 0.6f * impulse + 16.0f * dt, 1e-4f);
            EXPECT_FLOAT_EQ (drop.size, 0.95f * was.width);
        }
    }
    // Without this check the test would also pass if 400 kicks had snapped nothing and none of the
    // comparisons above had run.
    EXPECT_TRUE (snapped);
}

TEST (SyrupDripModel, AStepIsLimitedTo50Milliseconds)
{
    SyrupDrips a, b;
    a.random.setSeed (5);
    b.random.setSeed (5);
    a.kick (false);
    b.kick (false);
    // The added drop puts falling under the same comparison. With 20 steps of 50 ms it gets from
    // 1.0 to about 9.9, still above the limit of 12, so it is there to be compared at the end.
    a.drops.push_back ({ 0.1f, 1.0f, 0.2f, 0.5f, 0.1f, 0.4f });
    b.drops = a.drops;
    for (int i = 0; i < 20; ++i)
    {
        a.step (1.0f);
        b.step (0.05f);
    }
    EXPECT_TRUE (sameDrips (a, b));

    // Negative or not-a-number steps move nothing.
    SyrupDrips c, e;
    c.step (-1.0f);
    // sameDrips would notice a not-a-number that slipped into any compared field, because such a
    // value is unequal even to another one.
    c.step (std::nanf (""));
    EXPECT_TRUE (sameDrips (c, e));
}

TEST (SyrupDripModel, DropsFallAndAreRemovedBelow12UnitsInOrder)
{
    SyrupDrips d;
    // With no drips left a step cannot add drops, so the count after it depends on removal alone.
    d.drips.clear(); // drops only
    // The first drop starts just inside the limit and crosses it during the step: 11.999 + (10 +
    // 0.16) x 0.01 = 12.1006. It goes too, which shows that the limit is tested after the move.
    // The third is already beyond.
    d.drops = { { 0.0f, 11.999f, 0.0f, 10.0f, 0.1f, 0.1f }, { 0.0f, 2.0f, 0.5f, 0.0f, 0.1f, 0.2f },
                { 0.0f, 12.5f, 0.0f, 0.0f, 0.1f, 0.3f }, { 0.0f, 5.0f, 0.0f, 0.0f, 0.1f, 0.4f } };
    d.step (0.01f);
    ASSERT_EQ (d.drops.size(), 2u);
    EXPECT_EQ (d.drops[0].position, 0.2f);
    EXPECT_EQ (d.drops[1].position, 0.4f);
    EXPECT_NEAR (d.drops[0].vy, 0.16f, 1e-6f);
    // The speed is updated before the position, so the drop moves by the new 0.16 and not by its
    // old speed of 0.
    EXPECT_NEAR (d.drops[0].y, 2.0f + 0.16f * 0.01f, 1e-6f);
    EXPECT_NEAR (d.drops[0].x, 0.005f, 1e-6f);
}

TEST (SyrupDripModel, AViewDragInThrowedSwingsEveryDrip)
{
    ThemeScope theme (themeThrowed);
    CubeViewRig rig;
    // Reads the speeds from the view again on each call, so that every check below sees the state
    // after the latest drag event.
    auto velocities = [&] {
        std::vector<float> v;
        for (const auto& d : rig.view.drips.drips)
            v.push_back (d.swingVelocity);
        return v;
    };

    rig.press (5.0f, 5.0f);
    rig.drag (105.0f, 5.0f); // 100 px right: -2
    for (float v : velocities())
        EXPECT_FLOAT_EQ (v, -2.0f);
    // Movement is measured from the previous drag point, not from the press: 95 - 105 = -10 px, at
    // -0.02 per pixel. The result adds to the speed already there, -2 + 0.2.
    rig.drag (95.0f, 40.0f); // 10 px left: +0.2 (vertical motion counts not)
    for (float v : velocities())
        EXPECT_FLOAT_EQ (v, -1.8f);
    // 400 px would give -8. The limit of 3 applies to what one event adds and not to the total,
    // which therefore goes on from -1.8 to -4.8.
    rig.drag (495.0f, 40.0f); // 400 px at once: limited to -3
    for (float v : velocities())
        EXPECT_FLOAT_EQ (v, -4.8f);
    rig.release (495.0f, 40.0f);

    // A drag from a sticker turns the cube, not the syrup.
    CubeViewRig onSticker;
    onSticker.render(); // the face list the press is hit-tested against
    onSticker.press (292.0f, 113.0f);
    onSticker.drag (350.0f, 113.0f);
    EXPECT_EQ (onSticker.sent.size(), 1u);
    for (const auto& d : onSticker.view.drips.drips)
        EXPECT_EQ (d.swingVelocity, 0.0f);

    // Another theme leaves the drips alone.
    setTheme (themeArcade);
    CubeViewRig other;
    other.press (5.0f, 5.0f);
    other.drag (105.0f, 5.0f);
    for (const auto& d : other.view.drips.drips)
        EXPECT_EQ (d.swingVelocity, 0.0f);
}

TEST (SyrupDripModel, TurnsKickAndTicksStepTheDripsOnlyInThrowed)
{
    for (int theme : { (int) themeThrowed, (int) themeArcade })
    {
        ThemeScope scope (theme);
        CubeViewRig rig;
        rig.view.drips.random.setSeed (1);
        rig.now = 10.0;
        rig.view.pumpEvents(); // the first tick: a step of at most 50 ms
        // The copy is taken after the first tick, whose step length depends on the clock before
        // it. It includes the random source, so a kick of the copy draws the same values as the
        // view's own kick.
        const auto rest = rig.view.drips;

        rig.processor->pushCommand (CubeCommand::move (moveFromIndex (0)));
        rig.processor->drainCommandsIfIdle();
        rig.now += 0.016;
        rig.view.pumpEvents();
        ASSERT_TRUE (rig.view.turning);

        SyrupDrips expected = rest;
        if (theme == themeThrowed)
        {
            // Kick first, then step, as the view must do it within one tick; the exact comparison
            // would fail with the order reversed. In ARCADE expected stays as copied, which means
            // neither happens there.
            expected.kick (false); // a hand turn
            expected.step (0.016f);
        }
        EXPECT_TRUE (sameDrips (rig.view.drips, expected)) << theme;
    }
}

//==============================================================================
namespace
{
    // The faces alone, the way the THROWED painter draws them into its image.
    juce::Image standardFaces (CubeView& view)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        // The list of faces is built anew before drawing, so the picture shows the cube and angle
        // the view has now and not those of its last paint.
        view.buildFaces();
        view.drawStandardFaces (g);
        return image;
    }

    // 0.17 x 460 = 78.2, the same unit that the mask test passes as a plain number.
    float unit() { return 0.17f * 460.0f; }
}

TEST (SyrupRendering, TheRimRunsLeftToRightAndFollowsTheViewOnly)
{
    CubeViewRig rig;
    for (double yaw : { -36.0, -80.0, 10.0, 60.0, 135.0, -170.0 })
    {
        rig.view.yaw = yaw;
        const auto rim = rig.view.buildSyrupRim();
        ASSERT_GE (rim.points.size(), 2u) << yaw;
        EXPECT_LE (rim.points.size(), 5u);
        EXPECT_LT (rim.points.front().x, rim.points.back().x) << yaw;
        EXPECT_TRUE (rim.topFaceVisible);
    }

    // During a U turn the film and the syrup stay; the stickers move under them.
    ThemeScope theme (themeThrowed);
    rig.view.yaw = -36.0;
    rig.render();
    // A juce::Image is a handle to shared pixels. Only a real copy stays as it is when the view
    // draws into its own image again.
    const auto mask = rig.view.getSyrupMask().createCopy();
    const auto still = rig.view.getSyrupImage().createCopy();
    // Sets the turn's fields directly instead of sending a command. With a duration of 1 s and the
    // clock moved on by 0.5 s, the second render falls in the middle of the turn.
    rig.view.turn = { 1, 1, -1 };
    rig.view.turning = true;
    rig.view.quickTurn = true;
    rig.view.turnStart = rig.now;
    rig.view.turnDuration = 1.0;
    rig.now += 0.5;
    rig.render();
    EXPECT_EQ (rig.view.getSyrupRenders(), 2);
    bool maskSame = true, facesMoved = false;
    for (int y = 0; y < 460; y += 2)
        for (int x = 0; x < 584; x += 2)
        {
            maskSame = maskSame && rig.view.getSyrupMask().getPixelAt (x, y) == mask.getPixelAt (x, y);
            facesMoved = facesMoved || rig.view.getSyrupImage().getPixelAt (x, y) != still.getPixelAt (x, y);
        }
    EXPECT_TRUE (maskSame);
    EXPECT_TRUE (facesMoved);
}

TEST (SyrupRendering, TheRimFollowsTheVisibleEdgesAndWithoutThemThereIsNoSyrup)
{
    const juce::Point<float> corners[4] = { { 100, 50 }, { 300, 60 }, { 250, 10 }, { 60, 5 } };
    // visible[i] belongs to the edge from corner i to the next one, with edge 3 leading back to
    // corner 0. Edges 3 and 0 give corners 3, 0, 1 with x = 60, 100, 300. Edges 1 and 2 give x =
    // 300, 250, 60 and are reversed, since only the two ends decide the direction.
    struct Case { bool visible[4]; std::vector<juce::Point<float>> rim; };
    const Case cases[] = {
        { { false, false, false, false }, {} },
        { { true, true, true, true }, {} },
        { { true, false, false, false }, { corners[0], corners[1] } },
        { { true, true, false, false }, { corners[0], corners[1], corners[2] } },
        // Starts after the invisible edge 0 at corner 1, then runs left to right.
        { { false, true, true, false }, { corners[3], corners[2], corners[1] } },
        { { true, false, false, true }, { corners[3], corners[0], corners[1] } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeSyrupRim (corners, c.visible), c.rim);

    // No rim: the mask stays empty, also with the top face in view, and nothing is shaded.
    SyrupDrips drips;
    drips.drops.push_back ({ 0.1f, 1.0f, 0.0f, 0.0f, 0.1f, 0.5f });
    juce::Image mask (juce::Image::ARGB, 200, 100, true);
    juce::Path top;
    top.addRectangle (10, 10, 100, 50);
    {
        juce::Graphics g (mask);
        // A rim needs two points to have an edge, so an empty one and a single point are treated
        // alike, and even the loose drop pushed above stays undrawn.
        EXPECT_TRUE (drips.drawMask (g, {}, 78.2f, top, true).isEmpty());
        EXPECT_TRUE (drips.drawMask (g, { corners[0] }, 78.2f, top, true).isEmpty());
    }
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (mask.getPixelAt (x, y).getARGB(), 0u);
}

TEST (SyrupRendering, WithoutSizeTheViewPaintsOnlyTheFaces)
{
    ThemeScope theme (themeThrowed);
    CubeViewRig rig;
    rig.view.setSize (0, 0);
    rig.render();
    EXPECT_TRUE (rig.view.getSyrupArea().isEmpty());
    // A view of size 0 still gets an image of 1 by 1 pixel, so the image stays valid for whoever
    // reads it.
    EXPECT_EQ (rig.view.getSyrupImage().getWidth(), 1);
    EXPECT_EQ (rig.view.getSyrupImage().getHeight(), 1);
}

TEST (SyrupRendering, OutsideTheShadedAreaThePictureIsTheStandardFaces)
{
    ThemeScope theme (themeThrowed);
    CubeViewRig rig;
    // The kick, ten ticks and an extra drop put the syrup in mid-movement, so the reported area
    // has to enclose stretched drips and a falling blob and not only the resting shape.
    rig.view.drips.random.setSeed (2);
    rig.view.drips.kick (false);
    for (int i = 0; i < 10; ++i)
        rig.view.drips.step (0.016f);
    rig.view.drips.drops.push_back ({ 0.2f, 1.5f, 0.0f, 1.0f, 0.1f, 0.5f });
    rig.render();

    const auto area = rig.view.getSyrupArea();
    ASSERT_FALSE (area.isEmpty());
    const auto faces = standardFaces (rig.view);
    const auto& image = rig.view.getSyrupImage();
    int outside = 0, changedInside = 0;
    for (int y = 0; y < 460; ++y)
        for (int x = 0; x < 584; ++x)
        {
            if (area.contains (x, y))
            {
                changedInside += image.getPixelAt (x, y) != faces.getPixelAt (x, y) ? 1 : 0;
                continue;
            }
            ++outside;
            // An assertion, not an expectation: the first wrong pixel ends the test instead of
            // filling the log with thousands of lines.
            ASSERT_EQ (image.getPixelAt (x, y), faces.getPixelAt (x, y)) << x << ", " << y;
        }
    EXPECT_GT (outside, 10000);
    EXPECT_GT (changedInside, 10000);
}

TEST (SyrupRendering, TheBandIsOpaquePurpleAndTheFilmTintsTheFacesUnderIt)
{
    ThemeScope theme (themeThrowed);
    CubeViewRig rig;
    const auto image = rig.render();
    const auto rim = rig.view.buildSyrupRim();
    ASSERT_GE (rim.points.size(), 2u);

    // Just under the rim, along its edges: the band (or a drip's root).
    for (size_t i = 1; i < rim.points.size(); ++i)
        for (float f : { 0.25f, 0.5f, 0.75f })
        {
            const auto on = rim.points[i - 1] + (rim.points[i] - rim.points[i - 1]) * f;
            // 0.03 x 78.2 is about 2.3 px below the rim, sampled at quarter points so that the
            // corners, where two edges meet, are left out.
            const auto p = (on + juce::Point<float> (0.0f, 0.03f * unit())).roundToInt();
            const auto band = image.getPixelAt (p.x, p.y);
            EXPECT_EQ (band.getAlpha(), 255) << p.toString();
            const int green = band.getGreen();
            // Purple is judged by the distance to green. The fixed margin of 30 decides for dark
            // pixels and the factor 7/5 for lighter ones; they meet at a green of 75. A green of
            // 50 needs more than 80, one of 100 more than 140.
            EXPECT_GT ((int) band.getRed(), juce::jmax (green + 30, green * 7 / 5)) << p.toString() << " " << band.toDisplayString (true);
            EXPECT_GT ((int) band.getBlue(), juce::jmax (green + 30, green * 7 / 5)) << p.toString() << " " << band.toDisplayString (true);
        }

    // The U centre under the film: the white sticker shows through, tinted; a darker sticker there
    // shows darker.
    const auto faces = standardFaces (rig.view);
    const auto white = rig.view.getSyrupImage().getPixelAt (292, 113);
    EXPECT_NE (white, faces.getPixelAt (292, 113));
    EXPECT_EQ (white.getAlpha(), 255);
    EXPECT_GT (white.getBlue(), white.getGreen());
    EXPECT_GT (white.getRed(), white.getGreen());
    EXPECT_EQ (rig.view.getSyrupMask().getPixelAt (292, 113).getGreen(), 106);

    rig.view.cube.applyMove (moveFromIndex (12)); // M: the B face's middle column comes up
    rig.render();
    const auto other = rig.view.getSyrupImage().getPixelAt (292, 113);
    const auto otherFace = standardFaces (rig.view).getPixelAt (292, 113);
    // Checks the premise first: the new sticker must itself be clearly darker than the white one,
    // or the comparison of the tinted pixels would prove nothing. faces still holds the picture
    // from before the move.
    ASSERT_LT (otherFace.getBrightness(), faces.getPixelAt (292, 113).getBrightness() - 0.1f);
    EXPECT_LT (other.getBrightness(), white.getBrightness());
}

TEST (SyrupRendering, AStillSceneRendersOnceAndTheTableIsMadeOncePerProcess)
{
    ThemeScope theme (themeThrowed);
    CubeViewRig rig;
    rig.view.drips.random.setSeed (4);
    for (int i = 0; i < 3750; ++i)
        rig.view.drips.step (0.016f);
    // The strands let drops go at random, and one in flight would change the picture on every
    // tick. They are cleared here, and the assertion after the five extra ticks makes sure no new
    // one has appeared.
    rig.view.drips.drops.clear();

    rig.render();
    const int renders = rig.view.getSyrupRenders();
    for (int i = 0; i < 5; ++i)
        rig.view.drips.step (0.016f);
    ASSERT_TRUE (rig.view.drips.drops.empty());
    rig.render();
    rig.render();
    EXPECT_EQ (rig.view.getSyrupRenders(), renders);

    // A drip that moves renders again.
    rig.view.drips.drips[0].swingVelocity = 3.0f;
    rig.view.drips.step (0.016f);
    rig.render();
    EXPECT_EQ (rig.view.getSyrupRenders(), renders + 1);

    CubeViewRig another;
    another.render();
    // The counter belongs to the process, not to a view, so it reads 1 whatever other tests have
    // rendered before this one.
    EXPECT_EQ (absorptionTableBuilds(), 1);
}

TEST (SyrupRendering, APictureKeptWhileTheDripsMoveEqualsOneDrawnAfresh)
{
    // While only the drips move the painter keeps the faces and the backdrop with them and puts
    // together only the shaded area: every frame must still be the picture a new view draws.
    ThemeScope theme (themeThrowed);
    auto paint = [] (CubeView& view, float scale) {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (584 * scale), juce::roundToInt (460 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paint (g);
        return image;
    };
    // The number of rows whose pixels differ.
    auto differing = [] (const juce::Image& a, const juce::Image& b) {
        // A different size or format gives -1, which no count of rows can be, so it fails the
        // comparison with 0 and is told apart from differing pixels.
        if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
            return -1;
        const juce::Image::BitmapData da (a, 0, 0, a.getWidth(), a.getHeight());
        const juce::Image::BitmapData db (b, 0, 0, b.getWidth(), b.getHeight());
        // Each row is compared over width x pixelStride bytes only, because a line in memory may
        // be longer than its pixels and the rest of it has no defined content.
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            n += std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0 ? 1 : 0;
        return n;
    };

    for (float scale : { 1.0f, 2.0f })
    {
        CubeViewRig rig;
        rig.view.drips.random.setSeed (3);
        for (int frame = 0; frame < 12; ++frame)
        {
            // The frames are staggered on purpose: kicks at 0, 4 and 8, a drop at 3, new stickers
            // at 7, comparisons at 2, 5, 8 and 11. Every comparison thus follows frames that were
            // painted but not compared, so an error left in the kept images has time to show.
            if (frame % 4 == 0)
                rig.view.drips.kick (false);
            if (frame == 3)
                rig.view.drips.drops.push_back ({ 0.2f, 1.5f, 0.3f, 1.0f, 0.12f, 0.5f });
            if (frame == 7)
                rig.view.cube.applyMove (moveFromIndex (4)); // the stickers change between drip-only frames
            rig.view.drips.step (0.016f);
            const auto kept = paint (rig.view, scale);
            if (frame % 3 != 2)
                continue;

            // A new view has nothing kept from earlier frames and must draw everything. Only the
            // cube, the drips and the drops are handed over, so the picture may depend on nothing
            // else that the older view has gathered.
            CubeViewRig fresh;
            fresh.view.cube = rig.view.cube;
            fresh.view.drips.drips = rig.view.drips.drips;
            fresh.view.drips.drops = rig.view.drips.drops;
            const auto drawn = paint (fresh.view, scale);
            EXPECT_EQ (differing (kept, drawn), 0) << scale << " " << frame;
            EXPECT_EQ (differing (rig.view.getSyrupImage(), fresh.view.getSyrupImage()), 0) << scale << " " << frame;
            EXPECT_EQ (differing (rig.view.getSyrupMask(), fresh.view.getSyrupMask()), 0) << scale << " " << frame;
        }
        EXPECT_EQ (rig.view.getSyrupRenders(), 12);
    }
}

TEST (SyrupRendering, TheImageIsKeptAtTheDisplaysScaleUpToTwo)
{
    ThemeScope theme (themeThrowed);
    for (float scale : { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f })
    {
        CubeViewRig rig;
        juce::Image image (juce::Image::ARGB, juce::roundToInt (584 * scale), juce::roundToInt (460 * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        rig.view.paint (g);
        // The image scale is held between 1 and 2: a display at 0.5 still gets 584 x 460, 1.5 gets
        // 876 x 690, and 3 gets the 1168 x 920 of scale 2.
        const float L = juce::jlimit (1.0f, 2.0f, scale);
        EXPECT_EQ (rig.view.getSyrupImage().getWidth(), juce::roundToInt (584 * L)) << scale;
        EXPECT_EQ (rig.view.getSyrupImage().getHeight(), juce::roundToInt (460 * L)) << scale;
    }

    CubeViewRig empty;
    empty.view.setSize (0, 0);
    empty.render();
    EXPECT_EQ (empty.view.getSyrupImage().getWidth(), 1);
}
