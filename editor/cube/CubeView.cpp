#include "editor/cube/CubeView.h"

#include "editor/cube/CubeFacePaint.h"
#include "editor/cube/RetroCubeArt.h"
#include "editor/theme/ThemePalette.h"
#include "processor/TorvelinProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using torvelin::CubeEvent;
using torvelin::CubeMove;

namespace
{
    constexpr double degrees = juce::MathConstants<double>::pi / 180.0;
    constexpr double cubeScale = 1.03;   // the whole cube is drawn 3 % larger than its cells
    constexpr double cameraDistance = 9.0;
    constexpr double edgeOnLimit = 0.02; // a face turned further away is neither drawn nor hit
    constexpr float dragToTurn = 12.0f;
    constexpr double degreesPerPixel = 0.45;
    constexpr double pitchLimit = 85.0;
    constexpr double lateTickCatchUp = 0.05;

    int normalAxisOf (const torvelin::CubeSticker& s) noexcept
    {
        return s.nx != 0 ? 0 : s.ny != 0 ? 1 : 2;
    }

    int component (const torvelin::CubeSticker& s, int axis) noexcept
    {
        return axis == 0 ? s.x : axis == 1 ? s.y : s.z;
    }
}

//==============================================================================
CubeView::CubeView (TorvelinProcessor& p) : processor (p)
{
    sendCommand = [this] (const torvelin::CubeCommand& c) { processor.pushCommand (c); };
    const auto snapshot = processor.getSnapshot();
    cube = snapshot.cube;
    lastSerial = snapshot.serial;
    repaint();
}

CubeView::~CubeView() = default;

//==============================================================================
void CubeView::toView (double& x, double& y, double& z) const noexcept
{
    const double a = yaw * degrees, b = pitch * degrees;
    const double x1 = z * std::sin (a) + x * std::cos (a);
    const double z1 = z * std::cos (a) - x * std::sin (a);
    const double y2 = y * std::cos (b) - z1 * std::sin (b);
    const double z2 = y * std::sin (b) + z1 * std::cos (b);
    x = x1;
    y = y2;
    z = z2;
}

juce::Point<float> CubeView::project (double x, double y, double z) const noexcept
{
    const int W = getWidth(), H = getHeight();
    const double s = juce::jmin (W, H) * 0.17;
    const double p = 1.0 / (1.0 - z / cameraDistance);
    return { (float) (W * 0.5 + x * s * p), (float) (H * 0.5 - y * s * p) };
}

void CubeView::buildFaces()
{
    faces.clear();

    double theta = 0.0;
    if (turning)
    {
        const double f = juce::jlimit (0.0, 1.0, (clock() - turnStart) / turnDuration);
        theta = turn.dir * easeTurn (f, quickTurn) * juce::MathConstants<double>::halfPi;
    }

    for (int i = 0; i < torvelin::CubeState::numStickers; ++i)
    {
        const auto& st = cube.stickers[i];
        const bool inTurn = turning && component (st, turn.axis) == turn.layer;

        double nx = st.nx, ny = st.ny, nz = st.nz;
        if (inTurn)
            torvelin::rotateAboutAxis (theta, turn.axis, nx, ny, nz);
        toView (nx, ny, nz);
        if (nz <= edgeOnLimit)
            continue;

        torvelin::CubeFaceView face;
        face.colour = st.colour;
        face.stickerIndex = i;
        face.inTurn = inTurn;
        face.shade = (float) juce::jlimit (0.0, 1.0, 0.38 * ny + 0.72 * nz + 0.12);

        const int n = normalAxisOf (st), u = (n + 1) % 3, v = (n + 2) % 3;
        const double centre[3] = { st.x + 0.5 * st.nx, st.y + 0.5 * st.ny, st.z + 0.5 * st.nz };
        static constexpr int signs[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };

        auto square = [&] (double halfSize, juce::Path& path, std::array<juce::Point<float>, 4>& corners, double* depth) {
            for (int k = 0; k < 4; ++k)
            {
                double q[3] = { centre[0], centre[1], centre[2] };
                q[u] += halfSize * signs[k][0];
                q[v] += halfSize * signs[k][1];
                double x = q[0] * cubeScale, y = q[1] * cubeScale, z = q[2] * cubeScale;
                if (inTurn)
                    torvelin::rotateAboutAxis (theta, turn.axis, x, y, z);
                toView (x, y, z);
                if (depth != nullptr)
                    *depth += z;
                corners[(size_t) k] = project (x, y, z);
                if (k == 0)
                    path.startNewSubPath (corners[0]);
                else
                    path.lineTo (corners[(size_t) k]);
            }
            path.closeSubPath();
        };

        square (0.5, face.body, face.bodyCorners, &face.depth);
        square (0.43, face.sticker, face.stickerCorners, nullptr);
        face.edge = face.bodyCorners[0].getDistanceFrom (face.bodyCorners[1]);
        faces.push_back (std::move (face));
    }

    std::sort (faces.begin(), faces.end(), [] (const auto& a, const auto& b) { return a.depth < b.depth; });
}

//==============================================================================
void CubeView::mouseDown (const juce::MouseEvent& e)
{
    downPos = e.position;
    lastDragX = e.position.x;
    turnSent = false;
    pitchAtDown = pitch;
    yawAtDown = yaw;
    picked = stickerAt (e.position);

    if (picked >= 0)
    {
        // The view's cube holds every finished turn and none of the running one: the sticker as
        // the user saw it under the pointer.
        const auto& st = cube.stickers[picked];
        pickedCentre[0] = st.x + 0.5 * st.nx;
        pickedCentre[1] = st.y + 0.5 * st.ny;
        pickedCentre[2] = st.z + 0.5 * st.nz;
        pickedPosition[0] = st.x;
        pickedPosition[1] = st.y;
        pickedPosition[2] = st.z;
        pickedNormalAxis = normalAxisOf (st);
    }

    rotatingView = picked < 0;
}

int CubeView::stickerAt (juce::Point<float> position) const
{
    for (auto it = faces.rbegin(); it != faces.rend(); ++it)
        if (it->body.contains (position, 1.0f))
            return it->stickerIndex;
    return -1;
}

void CubeView::mouseDrag (const juce::MouseEvent& e)
{
    const float dx = e.position.x - downPos.x, dy = e.position.y - downPos.y;

    if (rotatingView && torvelin::currentThemeIndex == torvelin::themeThrowed)
        drips.drag (e.position.x - lastDragX);
    lastDragX = e.position.x;

    if (rotatingView)
    {
        yaw = yawAtDown + degreesPerPixel * dx;
        pitch = juce::jlimit (-pitchLimit, pitchLimit, pitchAtDown + degreesPerPixel * dy);
        repaint();
        return;
    }

    if (turnSent || picked < 0 || std::hypot (dx, dy) < dragToTurn)
        return;

    turnSent = true;

    const double* P = pickedCentre;
    int bestAxis = -1;
    double bestScore = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        if (k == pickedNormalAxis)
            continue;
        // How P moves under a turn about axis k: the cross product of the axis with P.
        double vx = 0.0, vy = 0.0, vz = 0.0;
        if (k == 0)      { vy = -P[2]; vz = P[1]; }
        else if (k == 1) { vx = P[2]; vz = -P[0]; }
        else             { vx = -P[1]; vy = P[0]; }
        toView (vx, vy, vz);
        const double score = (dx * vx + dy * (-vy)) / juce::jmax (std::hypot (vx, -vy), 0.000001);
        if (bestAxis < 0 || std::abs (score) > std::abs (bestScore))
        {
            bestAxis = k;
            bestScore = score;
        }
    }

    torvelin::CubeCommand command;
    command.type = torvelin::cmdMove;
    command.axis = bestAxis;
    command.layer = pickedPosition[bestAxis];
    command.dir = bestScore > 0.0 ? 1 : -1;
    command.arg = 0;
    command.value = 0;
    sendCommand (command);
}

void CubeView::mouseUp (const juce::MouseEvent&)
{
    rotatingView = false;
    picked = -1;
}

//==============================================================================
double CubeView::easeTurn (double f, bool quick) noexcept
{
    if (quick)
        return f * f * (3.0 - 2.0 * f);
    const double e = f - 1.0;
    return 1.0 + 1.9 * e * e * e + 0.9 * e * e;
}

double CubeView::turnLength (bool quick, bool chained, int remaining) noexcept
{
    if (! quick)
        return 0.26;
    const double base = remaining > 14 ? 0.085 : 0.115;
    if (! chained)
        return base * 1.7;
    return remaining == 0 ? base * 1.9 : base;
}

void CubeView::startNextTurn (double start, bool chained)
{
    if (turnQueue.empty())
        return;

    const CubeEvent event = turnQueue.front();
    turnQueue.pop_front();
    turn = { event.axis, event.layer, event.dir };
    lastSerial = event.serial;
    turnStart = start;
    turning = true;

    const int remaining = (int) turnQueue.size();
    quickTurn = event.batch || chained || remaining > 0;
    turnDuration = turnLength (quickTurn, chained, remaining);
    if (torvelin::currentThemeIndex == torvelin::themeThrowed)
        drips.kick (quickTurn);
}

void CubeView::pumpEvents (bool onScreen)
{
    const bool wasTurning = turning;
    CubeEvent events[TorvelinProcessor::eventsPerRead];
    const int count = processor.readEvents (events);
    for (int i = 0; i < count; ++i)
        if (events[i].serial > lastSerial)
            turnQueue.push_back (events[i]);

    const double now = clock();
    while (turning)
    {
        if (now - turnStart < turnDuration)
            break;
        cube.applyMove (turn);
        turning = false;
        if (turnQueue.empty())
            break;
        startNextTurn (juce::jmax (now - lateTickCatchUp, turnStart + turnDuration), true);
    }

    if (! turning && ! turnQueue.empty())
        startNextTurn (now, false);

    // Only THROWED moves its drips; the time is taken in every theme, so returning to THROWED
    // never makes one large step.
    if (torvelin::currentThemeIndex == torvelin::themeThrowed)
        drips.step ((float) (now - lastDripTime));
    lastDripTime = now;

    // A frame whose picture equals the last one painted is not painted again: an idle window
    // costs next to nothing. A running turn changes the picture with the clock.
    if (! onScreen)
        return;
    const bool moving = wasTurning || turning || paintedTurning;
    if (! moving && stillPictureKey() == paintedKey)
        return;
    ++tickRepaints;
    // While only THROWED's syrup moves, only the pixels it covered or covers now change.
    if (! moving && torvelin::currentThemeIndex == torvelin::themeThrowed && viewKey() == paintedViewKey)
    {
        const auto area = syrupRepaintArea();
        requestedArea = requestedArea.isEmpty() ? area : requestedArea.getUnion (area);
        repaint (area);
    }
    else
    {
        requestedArea = getLocalBounds();
        repaint();
    }
}

juce::Rectangle<int> CubeView::syrupRepaintArea() const
{
    // The mask's bounds as the painter will find them (its geometry only: the fill is clipped to
    // one pixel), grown as the painter grows them, joined with the area the last paint shaded.
    const float L = juce::jlimit (1.0f, 2.0f, paintedPixelScale);
    const float u = 0.17f * (float) juce::jmin (getWidth(), getHeight());
    juce::Image probe (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    juce::Rectangle<float> bounds;
    {
        juce::Graphics g (probe);
        g.addTransform (juce::AffineTransform::scale (L));
        const auto rim = buildSyrupRim();
        bounds = drips.drawMask (g, rim.points, u, rim.topFace, rim.topFaceVisible);
    }
    const int grow = (int) std::lround (2.0f * 0.055f * u * L) + 2;
    juce::Rectangle<int> next;
    if (! bounds.isEmpty())
        next = ((bounds * L).getSmallestIntegerContainer().expanded (grow).toFloat() / L).getSmallestIntegerContainer();
    // With two pixels to spare for the resampling at a fractional scale.
    return syrupOnScreen.getUnion (next).expanded (2).getIntersection (getLocalBounds());
}

uint64_t CubeView::viewKey() const
{
    torvelin::PictureKey key;
    key.add ((int64_t) getWidth());
    key.add ((int64_t) getHeight());
    key.add ((int64_t) torvelin::currentThemeIndex);
    key.add ((uint64_t) torvelin::themeGeneration);
    uint64_t bits = 0;
    std::memcpy (&bits, &yaw, sizeof bits);
    key.add (bits);
    std::memcpy (&bits, &pitch, sizeof bits);
    key.add (bits);
    for (const auto& st : cube.stickers)
        key.add ((uint64_t) (uint8_t) st.colour | (uint64_t) (uint8_t) st.x << 8 | (uint64_t) (uint8_t) st.y << 16
                 | (uint64_t) (uint8_t) st.z << 24 | (uint64_t) (uint8_t) st.nx << 32 | (uint64_t) (uint8_t) st.ny << 40
                 | (uint64_t) (uint8_t) st.nz << 48);
    return key.k;
}

uint64_t CubeView::stillPictureKey() const
{
    const int theme = torvelin::currentThemeIndex;
    torvelin::PictureKey key;
    key.add (viewKey());
    if (theme == torvelin::themeThrowed)
    {
        const float L = juce::jlimit (1.0f, 2.0f, paintedPixelScale);
        addDripState (key, (double) (0.17f * (float) juce::jmin (getWidth(), getHeight())) * L);
    }
    else if (theme == torvelin::themeRetro)
    {
        key.add ((uint64_t) torvelin::retroClockText (localTime()).hashCode64());
    }
    return key.k;
}

void CubeView::addDripState (torvelin::PictureKey& key, double uL) const noexcept
{
    for (const auto& d : drips.drips)
    {
        key.addRounded (2.0 * d.length * uL);
        key.addRounded (2.0 * d.length * d.swing * uL);
    }
    for (const auto& d : drips.drops)
    {
        key.addRounded (2.0 * d.x * uL);
        key.addRounded (2.0 * d.y * uL);
    }
    key.add ((int64_t) drips.drops.size());
}

void CubeView::jumpTo (const std::vector<CubeMove>& oldMoves, const std::vector<CubeMove>& newMoves, uint32_t serial)
{
    if (turning)
    {
        cube.applyMove (turn);
        turning = false;
    }
    turnQueue.clear();

    auto queueMove = [&] (const CubeMove& m) { turnQueue.push_back ({ m.axis, m.layer, m.dir, serial, true }); };

    cube.reset();
    if (oldMoves.size() < 25)
    {
        for (const auto& m : oldMoves)
            cube.applyMove (m);
        for (auto it = oldMoves.rbegin(); it != oldMoves.rend(); ++it)
            queueMove (it->inverse());
    }

    for (const auto& m : newMoves)
        queueMove (m);

    if (turnQueue.size() < 8 && ! newMoves.empty())
    {
        juce::Random random ((juce::int64) ((uint64_t) serial * 7919u));
        CubeMove flourish[4];
        for (auto& m : flourish)
            m = torvelin::moveFromIndex (random.nextInt (12));
        // Four random face turns, then the same undone: the flourish ends where it started.
        std::vector<CubeEvent> front;
        for (const auto& m : flourish)
            front.push_back ({ m.axis, m.layer, m.dir, serial, true });
        for (int i = 3; i >= 0; --i)
        {
            const auto m = flourish[i].inverse();
            front.push_back ({ m.axis, m.layer, m.dir, serial, true });
        }
        turnQueue.insert (turnQueue.begin(), front.begin(), front.end());
    }

    lastSerial = serial;
    repaint();
}

void CubeView::syncTo (const torvelin::CubeSnapshot& snapshot)
{
    cube = snapshot.cube;
    lastSerial = snapshot.serial;
    turnQueue.clear();
    turning = false;
    repaint();
}
