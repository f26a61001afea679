/*
 * Checks what the vocal page draws and which labels it shows. A test builds the page from a chain
 * text, sets values on the page, the processor or the tuner, and then paints into an image and
 * probes its pixels, or asks the page for a label. An image is a snapshot, so each change needs a
 * new paint before it can be seen. Gain reduction and the paused state reach the page through
 * timerCallback, so those tests call it before they look. The trace test needs no page, because it
 * feeds plain arrays to static functions.
 */
#include "editor/theme/ThemePalette.h"
#include "support/ImageProbe.h"
#include "support/ThemeChecks.h"
#include "support/VocalPageRig.h"

#include <gtest/gtest.h>

using torvelin::test::argbAt;
using torvelin::test::expectNear;
using torvelin::test::paintAlone;
using torvelin::test::VocalPageRig;

class VocalDrawing : public VocalPageRig
{
protected:
    // Pixels of one colour (within a tolerance) in an area of an image.
    static int pixelsOf (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
    {
        // Each channel is compared on its own and alpha is ignored. The channels are widened to
        // int before the subtraction, so a darker pixel gives a negative difference instead of
        // wrapping round. The right and bottom edges of the area are not included.
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                             && std::abs (c.getBlue() - colour.getBlue()) <= tolerance
                         ? 1 : 0;
            }
        return n;
    }

    // Fills the tuner's ring of 1024 slots as if count frames had arrived, the last voiced of them
    // at pitch 64. A count of 2000 with 640 voiced fills slots 336 to 975. Voiced must not exceed
    // count, or the index goes negative. A step raises the second half of the voiced frames.
    void setTuned (int count, int voiced, float step = 0.0f)
    {
        auto& t = tuner();
        // Every slot is first set to -1, the mark for an unvoiced frame, so nothing is left from
        // an earlier call.
        for (int i = 0; i < 1024; ++i)
        {
            t.displayPitch[(size_t) i] = -1.0f;
            t.displayOutput[(size_t) i] = -1.0f;
        }
        for (int i = 0; i < voiced; ++i)
            t.displayOutput[(size_t) ((count - voiced + i) % 1024)] = 64.0f + (i >= voiced / 2 ? step : 0.0f);
        t.displayCount = (uint32_t) count;
    }
};

TEST_F (VocalDrawing, HeadersKeyBoxesAndStageDots)
{
    auto& p = build ("key=2;scale=0;c1=-20:3:10:120:3;c2=4");
    const auto& pal = torvelin::currentPalette;
    auto image = paintAlone (p);
    EXPECT_EQ (argbAt (image, 19, 29), pal.accent.getARGB());
    EXPECT_EQ (argbAt (image, 19, 95), pal.accent3.getARGB());
    EXPECT_EQ (argbAt (image, 245, 82), 0xffe8b84au);
    EXPECT_EQ (argbAt (image, 19, 470), 0xffe3264fu);
    // Taken from the first image, while the scale is off, and compared with the same spot after
    // the change of spec.
    const auto scaleOff = image.getPixelAt (p.scaleButton.getX() + 6, p.scaleButton.getCentreY());

    p.setSpec ("key=-1;auto=0;c1=-20:1:10:120:3;c2=1");
    image = paintAlone (p);
    for (const auto& box : p.keyBoxes)
        EXPECT_NE (argbAt (image, box.getX() + 4, box.getY() + 6), 0xffe8b84au);
    // The dot is half-transparent over the panel, so the expected colour is mixed the same way,
    // with a tolerance of 2 for rounding.
    expectNear (image.getPixelAt (19, 470), pal.panel.overlaidWith (pal.dimText.withAlpha (0.5f)).getARGB(), 2, "dot off");
    EXPECT_NE (image.getPixelAt (p.scaleButton.getX() + 6, p.scaleButton.getCentreY()), scaleOff) << "CHROMATIC lights up";
    EXPECT_EQ (p.scaleText(), "CHROMATIC");
}

TEST_F (VocalDrawing, GainReductionBarsHangFromTheTop)
{
    auto& p = build ("c1=-20:3:10:120:3;c2=4");
    // One callback for each of the 48 bars, so the whole history holds -9 dB and bars 0, 20 and 47
    // can all be probed.
    for (int i = 0; i < 48; ++i)
    {
        processor.vocalChain.gainReduction = -9.0f;
        p.timerCallback();
    }
    EXPECT_EQ (p.stageLabel (0), "GAIN REDUCTION -9.0 dB");
    const auto image = paintAlone (p);
    const auto bar = torvelin::currentPalette.accent;
    const float q = 209.0f / 48.0f;
    for (int k : { 0, 20, 47 })
    {
        // The centre of bar k: with a pitch of 209 / 48, about 4.35 pixels, bars 0, 20 and 47 are
        // probed at x = 24, 111 and 228. At -9 dB a bar must cover the pixel 17 below the top and
        // end before the one 20 below.
        const int x = (int) (22.0f + k * q + q / 2.0f);
        EXPECT_GT (pixelsOf (image, { x, 498 + 17, 1, 1 }, bar, 40), 0) << k;
        EXPECT_EQ (pixelsOf (image, { x, 498 + 20, 1, 1 }, bar, 40), 0) << k;
    }
}

TEST_F (VocalDrawing, StageLabels)
{
    struct Case { const char* spec; bool tape, room; int stage; const char* label; };
    // Several rows sit on either side of a limit: a drive of 3 is still "TAPE" and 3.1 is "HOT". A
    // tape time of 0 gives 190 ms, and 300.4 is shown as 300.
    const Case cases[] = {
        { "drive=3.1", false, false, 1, "HOT" },
        { "drive=3", false, false, 1, "TAPE" },
        { "tape=0:0.3:0.2", true, false, 2, "190 ms TAPE" },
        { "tape=300.4:0.3:0.2", true, false, 2, "300 ms TAPE" },
        { "pp=0.34:0.3:0.2:0", false, false, 2, "1/16. PING-PONG" },
        { "pp=0.3125:0.3:0.2:0", false, false, 2, "1/16 PING-PONG" },
        { "hpf=100", false, false, 2, "1/8 PING-PONG" },
        { "plate=2:0.3:300:3000", false, false, 3, "DARK PLATE 2.0 s" },
        { "plate=2:0.3:300:6000", false, false, 3, "PLATE 2.0 s" },
        { "hpf=100", false, false, 3, "PLATE 2.0 s" },
        { "room=0:0.2", false, true, 3, "ROOM 0.4 s" },
    };
    for (const auto& c : cases)
    {
        auto& p = build (c.spec);
        // The flags are set after build, on the page it returns, because the label depends on them
        // as well as on the text.
        p.tapeDelay = c.tape;
        p.roomReverb = c.room;
        EXPECT_EQ (p.stageLabel (c.stage), c.label) << c.spec;
    }
    auto& p = build ("slaps=120:0.3:0,0:0.2:1;e16=0.3:0.2");
    EXPECT_EQ (p.echoLine(), "SLAP 120 ms  SLAP 1/8  1/16 ECHO");
    build ("hpf=100");
    // Read through the fixture's page pointer, since the reference above came from the build
    // before.
    EXPECT_EQ (page->echoLine(), "");
}

TEST_F (VocalDrawing, RackPillAndTheAutomaticKey)
{
    auto& p = build ("key=-1;auto=1");
    EXPECT_EQ (p.rackText(), "MIX RACK");
    processor.setParameterPlain ("rackOn", 1.0f);
    EXPECT_EQ (p.rackText(), juce::String (juce::CharPointer_UTF8 ("MIX RACK \xe2\x97\x8f")));
    EXPECT_EQ (p.scaleText(), "AUTO KEY");
    // Tonics count semitones from C, so 9 is A; mode 1 adds the "m" for minor and mode 0 does not.
    tuner().detectedTonic = 9;
    tuner().detectedMode = 1;
    EXPECT_EQ (p.scaleText(), "AUTO Am");
    tuner().detectedMode = 0;
    EXPECT_EQ (p.scaleText(), "AUTO A");
    // The detected tonic is still set here, but with automatic key off it must no longer show.
    p.setSpec ("key=-1;auto=0");
    EXPECT_EQ (p.scaleText(), "CHROMATIC");
}

TEST_F (VocalDrawing, DetectsProgressLine)
{
    auto& p = build();
    p.startOrFinishDetection();
    // A total of 8 must carry the line to 12 pixels from the button's right edge. With 2 it still
    // covers the left end but not that spot.
    tuner().meter.total = 8.0f;
    const auto image = paintAlone (p);
    const auto d = p.detectButton;
    const int y = d.getBottom() - 5;
    EXPECT_EQ (argbAt (image, d.getRight() - 12, y), torvelin::currentPalette.accent2.getARGB());
    tuner().meter.total = 2.0f;
    const auto quarter = paintAlone (p);
    EXPECT_NE (argbAt (quarter, d.getRight() - 12, y), torvelin::currentPalette.accent2.getARGB());
    EXPECT_EQ (argbAt (quarter, d.getX() + 12, y), torvelin::currentPalette.accent2.getARGB());
}

TEST (VocalTrace, RunsNeedSixFramesAndSplitAtSteps)
{
    using Frames = std::array<float, VocalView::liveFrames>;
    auto frames = [] (int first, std::initializer_list<float> values) {
        Frames f;
        f.fill (-1.0f);
        int j = first;
        for (auto v : values)
            f[(size_t) j++] = v;
        return f;
    };
    // An empty path means that no run was long enough to draw.
    auto drawn = [] (const Frames& f) { return ! VocalView::tracePath (f, 0.0f, 639.0f, 70, 16.0f, 0.0f).isEmpty(); };
    EXPECT_FALSE (drawn (frames (10, { 64, 64, 64, 64, 64 })));
    EXPECT_TRUE (drawn (frames (10, { 64, 64, 64, 64, 64, 64 })));
    // A step of 0.6 splits the six frames into two runs of three, both too short, while 0.5 in the
    // next case keeps them together.
    EXPECT_FALSE (drawn (frames (10, { 64, 64, 64, 64.6f, 64.6f, 64.6f })));
    EXPECT_TRUE (drawn (frames (10, { 64, 64, 64, 64.5f, 64.5f, 64.5f })));
    EXPECT_FALSE (drawn (frames (10, { 64, 64, 64, -1, 64, 64, 64 })));
    const auto path = VocalView::tracePath (frames (0, { 64, 64, 64, 64, 64, 64 }), 0.0f, 639.0f, 70, 16.0f, 0.0f);
    // Pitch 64 lies six rows below the top pitch of 70, and the line runs through the middle of
    // its row: 6.5 * 16 = 104.
    EXPECT_NEAR (path.getBounds().getY(), 6.5f * 16.0f, 1e-3);
    EXPECT_NEAR (path.getBounds().getWidth(), 5.0f, 1e-3);

    // Smoothing: a lone voiced frame goes, a frame between two near ones takes their mean.
    const auto smooth = VocalView::smoothTrace (frames (10, { 64, -1, 60, 61, 62, 70 }));
    EXPECT_FLOAT_EQ (smooth[10], -1.0f);
    EXPECT_FLOAT_EQ (smooth[12], 60.0f);
    EXPECT_FLOAT_EQ (smooth[13], 61.0f);
    // Its neighbours are 61 and 70, too far apart to average, so 62 stays as it is instead of
    // becoming 65.5.
    EXPECT_FLOAT_EQ (smooth[14], 62.0f);
    EXPECT_FLOAT_EQ (smooth[15], -1.0f);
}

TEST_F (VocalDrawing, FewerFramesThanTheViewLeaveItsLeftEmpty)
{
    auto& p = build ("tune=1");
    const auto accent = torvelin::currentPalette.accent3;
    const juce::Rectangle<int> trace (p.pitchArea.getX() + 50, p.pitchArea.getY(), 790, p.pitchArea.getHeight());
    setTuned (100, 100);
    const auto few = paintAlone (p);
    // With just 100 frames the trace sits at the right end, so the first 500 pixels must hold no
    // trace colour.
    EXPECT_EQ (pixelsOf (few, trace.withWidth (500), accent), 0);
    EXPECT_GT (pixelsOf (few, trace.withTrimmedLeft (600), accent), 0);
}

TEST_F (VocalDrawing, PausedHoldsTheFramesAndSaysSo)
{
    auto& p = build ("tune=1");
    setTuned (2000, 640);
    // The page has to see playback running in one callback and stopped in the next; that change is
    // what makes it pause.
    processor.hostPlaying = true;
    p.timerCallback();
    processor.hostPlaying = false;
    p.timerCallback();
    ASSERT_TRUE (p.paused);
    setTuned (2000, 0); // the live ring has moved on; the view holds
    const auto image = paintAlone (p);
    const auto accent = torvelin::currentPalette.accent3;
    const juce::Rectangle<int> hint (p.pitchArea.getX() + 10, p.pitchArea.getY() + 8, 500, 12);
    EXPECT_GT (pixelsOf (image, hint, accent, 60), 0);
    // Starts 30 pixels down, below the hint text, so the hint's own accent pixels cannot pass for
    // the trace.
    const juce::Rectangle<int> trace (p.pitchArea.getX() + 50, p.pitchArea.getY() + 30, 700, p.pitchArea.getHeight() - 30);
    EXPECT_GT (pixelsOf (image, trace, accent), 0);
}

TEST_F (VocalDrawing, VectorPanelsAreAccentFrames)
{
    torvelin::test::ThemeScope vector (torvelin::themeVector);
    auto& p = build();
    // The page was built after the theme changed, and its colours are applied again before
    // painting.
    p.applyThemeColours();
    const auto image = paintAlone (p);
    const auto inside = image.getPixelAt (140, 50);
    EXPECT_NEAR (inside.getAlpha(), 18, 2);
}

TEST_F (VocalDrawing, EveryThemeAndModePaints)
{
    auto& p = build();
    processor.setVocalNotes ({ { 0.0, 1.0, 60.0f, 0.0f }, { 1.0, 0.5, 62.0f, 1.0f } });
    for (int theme = 0; theme < torvelin::numThemes; ++theme)
    {
        torvelin::test::ThemeScope scope (theme);
        p.applyThemeColours();
        for (bool frozen : { false, true })
        {
            processor.notesFrozen = frozen;
            const auto image = paintAlone (p);
            // Only asks that something is drawn, for each theme with live and with frozen notes.
            EXPECT_GT (torvelin::test::inkedPixels (image), 0) << theme;
        }
    }
    processor.notesFrozen = false;
}
