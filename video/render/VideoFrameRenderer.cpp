#include "video/render/VideoFrameRenderer.h"

#include "editor/theme/ThemeFonts.h"
#include "video/render/VideoText.h"

#include <cmath>

namespace viz
{

const std::vector<VideoStyle>& videoStyleTable()
{
    static const std::vector<VideoStyle> table {
        { "vector", "Vector Cube", "VECTOR", 0 },
        { "radar", "Radar", "RADAR", 2 },
        { "waterfall", "Waterfall", "WATERFALL", 4 },
        { "vitals", "Loop Vitals", "LOOP VITALS", 3 },
        { "analyzer", "Analyzer", "ANALYZER", 1 },
        { "polar", "Polar", "POLAR", 5 },
        { "scope", "Scope", "SCOPE", 0 },
        { "vu", "VU Meters", "VU", 1 },
    };
    return table;
}

int styleIndexFor (const juce::String& id)
{
    const auto& table = videoStyleTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return (int) i;
    return 0;
}

namespace
{
    juce::Path screenOutline()
    {
        juce::Path p;
        p.addRoundedRectangle (screenRect, screenCornerRadius);
        return p;
    }

    const juce::Path& screenClip()
    {
        static const juce::Path path = screenOutline();
        return path;
    }

    const VideoStyle& styleRow (int style)
    {
        const auto& table = videoStyleTable();
        return table[(size_t) juce::jlimit (0, (int) table.size() - 1, style)];
    }

    bool usableScale (float scale) noexcept
    {
        return std::isfinite (scale) && scale > 0.0f;
    }

    // The screen's background gradient, from `darker` at its centre to `darkest` 0.75 x 960 away.
    void paintScreenBackground (juce::Graphics& g, const PaletteRow& row)
    {
        const auto c = screenRect.getCentre();
        g.setGradientFill (juce::ColourGradient (row.darker, c.x, c.y, row.darkest, c.x + 0.75f * 960.0f, c.y, true));
        g.fillRect (screenRect);
    }

    // 240 scanlines, 2 units every 4, in black at alpha 71.
    void paintScanlines (juce::Graphics& g)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 71));
        for (float y = screenRect.getY(); y < screenRect.getBottom(); y += 4.0f)
            g.fillRect (screenRect.getX(), y, screenRect.getWidth(), 2.0f);
    }

    // Clear to 0.35 x 960 from the centre, black at alpha 140 at 0.78 x 960.
    void paintVignette (juce::Graphics& g)
    {
        const auto c = screenRect.getCentre();
        juce::ColourGradient vignette (juce::Colours::transparentBlack, c.x, c.y,
                                       juce::Colours::black.withAlpha ((juce::uint8) 140), c.x + 0.78f * 960.0f, c.y, true);
        vignette.addColour (35.0 / 78.0, juce::Colours::transparentBlack);
        g.setGradientFill (vignette);
        g.fillRect (screenRect);
    }

    constexpr Painter painters[] = { paintVector, paintRadar, paintWaterfall, paintVitals,
                                     paintAnalyzer, paintPolar, paintScope, paintVu };
}

PaletteRow VideoFrameRenderer::palette() const noexcept
{
    return paletteRowFor (styleRow (style).accentIndex);
}

void VideoFrameRenderer::reset()
{
    history = VideoHistory();
}

void VideoFrameRenderer::setOverlay (const VideoOverlay& texts)
{
    overlay = texts;
    titleDirty = true;
}

void VideoFrameRenderer::paintStyle (juce::Graphics& g, VideoAnalyser& analyser, double t)
{
    if (analyser.sampleCount <= 0)
        return;
    const auto painter = style >= 0 && style < 7 ? painters[style] : paintVu;
    painter (*this, g, screenRect, analyser, t);
}

void VideoFrameRenderer::drawTitleCard (const VideoAnalyser& analyser, float scale)
{
    if (! usableScale (scale))
        scale = 1.0e-4f;

    // The card is opaque everywhere, so it is kept as RGB, which blits several times faster than
    // ARGB. The screen's background gradient does not change from frame to frame either, so it is
    // painted onto the card once.
    const int width = std::max (1, juce::roundToInt (1080.0f * scale));
    const int height = std::max (1, juce::roundToInt (1920.0f * scale));
    titleCard = juce::Image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (titleCard);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintTitleCard (g, analyser);
        g.reduceClipRegion (screenClip());
        paintScreenBackground (g, palette());
    }

    // The vignette as an image over the screen's box of whole pixels, clear outside the rounded
    // screen: one blit a frame in place of a radial gradient. (Folding the scanlines into it too
    // would round bright pixels differently from the two fills it stands for.)
    const int x0 = (int) std::floor (screenRect.getX() * scale), y0 = (int) std::floor (screenRect.getY() * scale);
    const int x1 = (int) std::ceil (screenRect.getRight() * scale), y1 = (int) std::ceil (screenRect.getBottom() * scale);
    vignetteOrigin = { x0, y0 };
    vignette = juce::Image (juce::Image::ARGB, std::max (1, x1 - x0), std::max (1, y1 - y0), true, juce::SoftwareImageType());
    {
        juce::Graphics g (vignette);
        g.addTransform (juce::AffineTransform::scale (scale).translated ((float) -x0, (float) -y0));
        g.reduceClipRegion (screenClip());
        paintVignette (g);
    }

    titleDirty = false;
    titleScale = scale;
    titleBeat = analyser.beatSeconds;
    ++titleRebuilds;
}

void VideoFrameRenderer::renderFrame (juce::Graphics& g, VideoAnalyser& analyser, double t, float scale, float progress)
{
    if (! usableScale (scale))
        return;

    if (titleDirty || std::abs (scale - titleScale) > 1.0e-4f || std::abs (analyser.beatSeconds - titleBeat) > 1.0e-6)
        drawTitleCard (analyser, scale);
    if (titleCard.isValid() && ! g.isClipEmpty())
        g.drawImageAt (titleCard, 0, 0);

    const auto row = palette();
    auto enterScreen = [&] {
        g.saveState();
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (screenClip());
    };

    // The background is on the card; the visual goes over it.
    enterScreen();
    paintStyle (g, analyser, t);
    paintScanlines (g);
    g.restoreState();

    if (vignette.isValid())
        g.drawImageAt (vignette, vignetteOrigin.x, vignetteOrigin.y);

    enterScreen();
    // One frame in seven (at 30 frames a second) is a touch darker.
    if (const double k = std::fmod (std::floor (t * 30.0), 7.0); k == 3.0 || k == -4.0)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 13));
        g.fillRect (screenRect);
    }

    if (overlay.label.isNotEmpty())
        drawTextAt (g, overlay.label.toUpperCase().substring (0, 44), screenRect.getX() + 34.0f, screenRect.getBottom() - 30.0f,
                    torvelin::getDotFont (24.0f, 3.0f), row.dim, juce::Justification::left);

    if (progress >= 0.0f)
    {
        g.setColour (row.accent.withAlpha ((juce::uint8) 178));
        g.fillRect (screenRect.getX(), 1304.0f, std::min (progress, 1.0f) * screenRect.getWidth(), 6.0f);
    }
    g.restoreState();
}

} // namespace viz
