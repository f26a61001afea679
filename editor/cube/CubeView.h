#pragma once

#include "editor/cube/SyrupDrips.h"
#include "processor/CubeModel.h"
#include "processor/EditorHandover.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class TorvelinProcessor;

namespace torvelin
{

// One visible sticker of the cube view, projected into the view's pixels. The face list is the
// common input of every cube painter and of the view's hit test. (Not named CubeFace: that name is
// the processor's enum of the cube's faces.)
struct CubeFaceView
{
    juce::Path body;    // the sticker's whole cell, half-size 0.5 around its centre
    juce::Path sticker; // the coloured square, half-size 0.43
    std::array<juce::Point<float>, 4> bodyCorners;
    std::array<juce::Point<float>, 4> stickerCorners;
    double depth = 0.0; // sum of the view-space z of the four body corners; larger is nearer
    int colour = 0;     // colour id 0..5
    float shade = 0.0f; // light on the face, 0..1
    float edge = 0.0f;  // pixel length of the body edge from corner 0 to corner 1
    int stickerIndex = 0;
    bool inTurn = false; // in the layer the running turn moves
};

struct PictureKey;

} // namespace torvelin

// The cube on the cube page. It keeps its own copy of the processor's cube, which trails the
// processor's so that every reported turn can be animated; it never turns its cube from a drag. A
// drag from a sticker sends exactly one quarter-turn command; a drag from the empty space spins the
// view. Message thread only.
class CubeView : public juce::Component
{
public:
    // Seconds on a monotonic clock (the animation's time source; tests step their own).
    using Clock = std::function<double()>;

    explicit CubeView (TorvelinProcessor&);
    ~CubeView() override;

    //==============================================================================
    // Once per editor tick: takes the new turn events, advances the animation and the drips, and
    // repaints when the picture would differ from the last one painted (a running turn, a turn
    // that just ended, a new view or cube, moving drips, a new RETRO clock text, a new theme or
    // size). onScreen false (the view is covered by a page) advances everything but repaints
    // nothing; the page's closing repaints the view.
    void pumpEvents (bool onScreen = true);
    // Everything a still picture (no turn running) is drawn from, hashed: the size, the theme and
    // its generation, the view angles, every sticker, and in THROWED the drips at the precision
    // their painter keys its picture by, in RETRO the clock line's text. Equal keys paint equal
    // pixels.
    uint64_t stillPictureKey() const;
    // Takes the first queued turn and starts it at the given time.
    void startNextTurn (double start, bool chained);
    // A preset load: the old position unwound, then the new moves, with a flourish in front when
    // the run is short; every turn carries the given serial.
    void jumpTo (const std::vector<torvelin::CubeMove>& oldMoves, const std::vector<torvelin::CubeMove>& newMoves,
                 uint32_t serial);
    // A restored state: the snapshot's cube at once, dropping any running or queued turn.
    void syncTo (const torvelin::CubeSnapshot& snapshot);

    // The eased progress 0..1 (with the overshoot of a hand turn above 1) of a turn at fraction f.
    static double easeTurn (double f, bool quick) noexcept;
    // How long a turn plays.
    static double turnLength (bool quick, bool chained, int remaining) noexcept;

    //==============================================================================
    // Rebuilds the face list for the current size, view angles and running turn.
    void buildFaces();
    // A cube-space point or vector turned into view space (yaw, then pitch; no perspective).
    void toView (double& x, double& y, double& z) const noexcept;
    // A view-space point projected into the component.
    juce::Point<float> project (double x, double y, double z) const noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The painters, each drawing the face list in order into g (component coordinates).
    void drawStandardFaces (juce::Graphics& g) const;
    void drawVectorFaces (juce::Graphics& g) const;
    // The SKETCH and RETRO pictures, drawn into the picture cache; the RETRO clock line is drawn
    // after the cached picture on every paint.
    void drawSketchCube (juce::Graphics& g);
    void drawRetroCube (juce::Graphics& g);
    void drawRetroClock (juce::Graphics& g) const;
    // The THROWED cube over the backdrop: the faces with the syrup shaded over them, re-rendered
    // only when its key changes.
    void drawThrowedCube (juce::Graphics& g, const juce::Image& backdrop);

    // The THROWED rim and top face, from the view rotation alone (never a layer turn).
    torvelin::SyrupRim buildSyrupRim() const;

    const std::vector<torvelin::CubeFaceView>& getFaces() const noexcept { return faces; }
    const juce::Image& getGridImage() const noexcept { return gridImage; }
    const juce::Image& getScanlineImage() const noexcept { return scanlineImage; }
    const juce::Image& getCacheImage() const noexcept { return cacheImage; }
    const juce::Image& getStillImage() const noexcept { return stillImage; }
    const juce::Image& getOverlayImage() const noexcept { return overlayImage; }
    const juce::Image& getSyrupImage() const noexcept { return syrupImage; }
    const juce::Image& getSyrupMask() const noexcept { return syrupMask; }
    // The pixels of the syrup image the last THROWED render shaded (the grown mask bounds).
    juce::Rectangle<int> getSyrupArea() const noexcept { return syrupArea; }
    // How often the cached picture and the THROWED image were drawn anew.
    int getPictureDraws() const noexcept { return pictureDraws; }
    int getSyrupRenders() const noexcept { return syrupRenders; }
    // The picture cache's key: FNV-1a steps from 0x14650fb0739d0383 over the size, the pixel scale
    // x 100, the theme generation and every face's colour and quarter-pixel sticker corners.
    uint64_t pictureKey (float pixelScale) const noexcept;
    // The radial backdrop of the plain themes, drawn the way the view's own paint draws it. The
    // editor sets backdropBehind and draws this layer into its cached picture behind the view, at
    // the same device pixels, so a frame of the view is only the cube: the picture on the screen
    // stays the same, and the backdrop is no longer resampled onto the screen every frame.
    bool backdropBehind = false;
    // The theme has a backdrop that may be drawn behind the view (every theme but the pictures of
    // its own: VECTOR, RETRO, SKETCH and THROWED; SLATE and SESSION have none).
    static bool hasBackdropLayer (int theme) noexcept;
    void drawBackdropLayer (juce::Graphics& g);
    // How many repaints the tick asked for (tests, benchmarks).
    int getTickRepaints() const noexcept { return tickRepaints; }

    //==============================================================================
    // Members in order. Public: the editor tick and the tests read them.
    TorvelinProcessor& processor;
    torvelin::CubeState cube;
    uint32_t lastSerial = 0;
    std::deque<torvelin::CubeEvent> turnQueue;
    torvelin::CubeMove turn { 0, 1, 1 };
    double turnStart = 0.0;
    double turnDuration = 0.3;
    bool turning = false;
    bool quickTurn = false;
    double pitch = 26.0;
    double yaw = -36.0;
    Clock clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
    // The local time of the RETRO clock line (tests set their own).
    std::function<juce::Time()> localTime = [] { return juce::Time::getCurrentTime(); };
    // The THROWED drips, with their own random source; they live in every theme and move only in
    // THROWED.
    torvelin::SyrupDrips drips;
    // Where the drag's move command goes: the processor's command queue (tests listen in).
    std::function<void (const torvelin::CubeCommand&)> sendCommand;

    // The sticker under a point: the nearest face of the face list whose cell contains it (1 pixel
    // of tolerance), or -1.
    int stickerAt (juce::Point<float> position) const;

private:
    void drawVectorLayers (juce::Graphics& g);
    // The VECTOR faces of a frame during a turn: the ones that stand still and can be drawn first
    // come from the still layer, the rest are drawn over it.
    void drawVectorFacesTurning (juce::Graphics& g);
    // The whole view through the picture cache: redrawn when the key changes, else one blit at
    // device resolution. A picture that is cheap to paint directly (keepEveryFrame false) goes into
    // the cache only once the same frame came twice.
    void drawThroughCache (juce::Graphics& g, const std::function<void (juce::Graphics&)>& painter,
                           bool keepEveryFrame);
    void drawBackdrop (juce::Graphics& g) const;
    // The backdrop image for g's pixel scale (made when the size, scale or theme changed); returns
    // that scale.
    float makeBackdropImage (juce::Graphics& g);
    // Rectangles that hold every pixel of an image that is not fully clear.
    static std::vector<juce::Rectangle<int>> inkedArea (const juce::Image& image);
    // An image drawn at full opacity, made at pixelScale times the view's size: where it maps 1:1
    // onto the device, only its inked area is blended.
    static void drawInked (juce::Graphics& g, const juce::Image& image, const std::vector<juce::Rectangle<int>>& ink,
                           float pixelScale);

    std::vector<torvelin::CubeFaceView> faces;
    juce::Image gridImage, scanlineImage; // VECTOR: the backdrop with the grid, the scanline bands
    std::vector<juce::Rectangle<int>> gridInk;
    uint32_t gridGeneration = 0;
    // VECTOR during a turn: the grid with the faces that stand still and are drawn first, its
    // inked area and key, and the face lists of the frame.
    juce::Image stillImage;
    std::vector<juce::Rectangle<int>> stillInk;
    uint64_t stillKey = 0, previousStillKey = 0;
    std::vector<const torvelin::CubeFaceView*> stillFaces, movingFaces;
    std::vector<juce::Rectangle<int>> movingAreas;
    juce::Image backdropImage; // every other theme with a backdrop
    std::vector<juce::Rectangle<int>> backdropInk;
    uint32_t backdropGeneration = 0;
    // The whole RETRO or SKETCH picture, or the VECTOR one while the cube stands still, at the
    // display's pixel scale.
    juce::Image cacheImage;
    std::vector<juce::Rectangle<int>> cacheInk; // its inked area, when made at pixel scale 1
    uint64_t cacheKey = 0, previousKey = 0;
    int pictureDraws = 0;
    double lastDripTime = 0.0; // the previous tick: the THROWED drips step by the difference
    // The still key of the last paint (and whether a turn was running then), and the display's
    // pixel scale that paint saw: the THROWED drips are keyed in device pixels.
    uint64_t paintedKey = 0, paintedViewKey = 0;
    bool paintedTurning = true;
    // The size, theme, view angles and stickers hashed: the still key without the drips and the
    // clock.
    uint64_t viewKey() const;
    // THROWED while only the syrup moves: the area of the view its last paint shaded or its next
    // one will, in component pixels.
    juce::Rectangle<int> syrupRepaintArea() const;
    // The area the tick asked to repaint and no paint has reached whole yet (empty: none), and
    // where THROWED's syrup may be on the screen, in component pixels.
    juce::Rectangle<int> requestedArea, syrupOnScreen;
    float paintedPixelScale = 1.0f;
    int tickRepaints = 0;
    // The drips and drops as the THROWED picture keys them: at half a device pixel (uL: device
    // pixels per cube unit).
    void addDripState (torvelin::PictureKey& key, double uL) const noexcept;

    juce::Image overlayImage; // the RETRO scanlines and vignette
    uint32_t overlayGeneration = 0;
    juce::Image groundImage;  // the SKETCH shadow and table line


    juce::Image syrupImage, syrupMask; // the THROWED faces with the syrup, and the syrup's mask
    juce::Image syrupFrame;            // the backdrop with the syrup image over it: what is drawn
    uint64_t syrupKey = 0;
    juce::Rectangle<int> syrupArea;
    torvelin::SyrupBuffers syrupBuffers;
    int syrupRenders = 0;

    // The press. The pressed sticker's centre and normal axis are taken at the press, from the
    // view's cube as it is then: a queued turn that ends before the drag reaches 12 pixels moves
    // that sticker, and the move must follow the sticker the user touched.
    int picked = -1;
    double pickedCentre[3] = { 0.0, 0.0, 0.0 };
    int pickedPosition[3] = { 0, 0, 0 };
    int pickedNormalAxis = 0;
    bool turnSent = false;
    bool rotatingView = false;
    float lastDragX = 0.0f;
    juce::Point<float> downPos;
    double pitchAtDown = 0.0, yawAtDown = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CubeView)
};
