// The follow button: tooltip, compact and full layouts, the disabled look, and its link.
#include "support/OnlineRig.h"
#include "support/PaintRig.h"
#include "support/RecordingOpener.h"

#include "editor/theme/ThemeFonts.h"
#include "online/InstagramButton.h"

#include <gtest/gtest.h>

namespace
{
using namespace torvelin;

// The link lasts as long as this object: the constructor puts it in place and the destructor
// resets the addresses, so a test that changes the link again midway also leaves nothing behind
// for the next one.
struct LinkOverride
{
    explicit LinkOverride (const juce::String& link) { web::setFollowLinkForTesting (link); }
    ~LinkOverride() { web::resetAddressesForTesting(); }
};

// The glyph and label are drawn in pure green, which the look-and-feel's background never uses.
const juce::Colour ink (0xff00ff00u);

// The horizontal extent of the pixels drawn in the ink, and their highest alpha.
juce::Range<int> inkColumns (const juce::Image& image, int& maxAlpha)
{
    // With no ink found, left stays at the image width and right at -1; juce::Range lifts an end
    // below its start, so the result is an empty range and maxAlpha is 0.
    int left = image.getWidth(), right = -1;
    maxAlpha = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 0 && p.getGreen() > 0 && p.getRed() == 0 && p.getBlue() == 0)
            {
                const auto a = p.getAlpha();
                left = std::min (left, x);
                right = std::max (right, x);
                maxAlpha = std::max (maxAlpha, (int) a);
            }
    // The end is exclusive: ink in columns 40 to 59 gives 40 to 60, so the length is 20 and the
    // mean of start and end is the true centre, 50.
    return { left, right + 1 };
}

struct FollowTest : ::testing::Test
{
    // A clear fill, so the half-alpha ink is not blended with the background.
    static void inkOnClear (juce::Button& b)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b.setColour (juce::TextButton::textColourOffId, ink);
    }

    FollowTest() { inkOnClear (button); }

    // Members are built in this order and destroyed in reverse, so the link is set before the
    // button exists and is reset after the button has gone.
    LinkOverride link { "https://www.instagram.com/torvelin/" };
    test::RecordingOpener opener;
    social::InstagramButton button;
};

TEST_F (FollowTest, TooltipCursorAndEmptyText)
{
    EXPECT_EQ (button.getTooltip(), "Follow " + followHandle() + " on Instagram");
    EXPECT_EQ (followHandle(), "@torvelin");
    EXPECT_EQ (button.getButtonText(), "");
    EXPECT_EQ (button.labelText(), "FOLLOW " + followHandle());
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (FollowTest, CompactShowsTheGlyphAloneCentredAndWideCentresTheGroup)
{
    // Three heights make 102, more than the width of 100, so the layout is compact.
    button.setSize (100, 34);
    auto l = button.layout();
    EXPECT_TRUE (l.compact);
    EXPECT_TRUE (l.label.isEmpty());
    EXPECT_FLOAT_EQ (l.glyph.getWidth(), 0.56f * 34.0f);
    EXPECT_FLOAT_EQ (l.glyph.getCentreX(), 50.0f);
    EXPECT_FLOAT_EQ (l.glyph.getCentreY(), 17.0f);
    int alpha = 0;
    auto columns = inkColumns (test::paintAlone (button), alpha);
    EXPECT_NEAR ((columns.getStart() + columns.getEnd()) / 2.0, 50.0, 1.0);
    // The glyph is 19.04 wide and centred on 50, from 40.48 to 59.52, which touches 20 columns;
    // the limit leaves one spare.
    EXPECT_LE (columns.getLength(), 21);

    button.setSize (240, 34);
    l = button.layout();
    EXPECT_FALSE (l.compact);
    const float e = 0.56f * 34.0f, tw = themedFont (13.0f, juce::Font::bold).getStringWidthFloat (button.labelText());
    EXPECT_FLOAT_EQ (l.label.getX() - l.glyph.getRight(), 0.55f * e);
    EXPECT_FLOAT_EQ (l.label.getWidth(), tw + 4.0f);
    // The label box is 4 wider than its text; taking that slack off the right edge centres the
    // visible group, glyph to end of text, on half of 240.
    EXPECT_NEAR ((l.glyph.getX() + l.label.getRight() - 4.0f) / 2.0f, 120.0f, 1e-3);

    TORVELIN_TEXT_PIXELS_LINUX_ONLY();
    columns = inkColumns (test::paintAlone (button), alpha);
    EXPECT_NEAR ((columns.getStart() + columns.getEnd()) / 2.0, 120.0, 2.0);
    // The glyph alone would cover about 20 columns, so this holds only if the label is painted as
    // well.
    EXPECT_GT (columns.getLength(), (int) (e + tw) - 2);

    // 3 h = w is still compact.
    button.setSize (102, 34);
    EXPECT_TRUE (button.layout().compact);
    button.setSize (103, 34);
    EXPECT_FALSE (button.layout().compact);
}

TEST_F (FollowTest, ALinkOpensOnClick)
{
    EXPECT_TRUE (button.isEnabled());
    button.onClick();
    ASSERT_EQ (opener.opened.size(), 1);
    EXPECT_EQ (opener.opened[0], "https://www.instagram.com/torvelin/");
}

TEST_F (FollowTest, WithoutALinkOrDisabledItIsDrawnAtHalfAlphaAndOpensNothing)
{
    button.setSize (100, 34);
    int full = 0, half = 0;
    inkColumns (test::paintAlone (button), full);
    EXPECT_EQ (full, 255);

    web::setFollowLinkForTesting ({});
    social::InstagramButton unlinked;
    inkOnClear (unlinked);
    unlinked.setSize (100, 34);
    EXPECT_FALSE (unlinked.isEnabled());
    inkColumns (test::paintAlone (unlinked), half);
    // Half of 255 is 127.5; the tolerance covers rounding.
    EXPECT_NEAR (half, 128, 2);
    // A direct call skips the enabled check JUCE makes before a click, so the handler itself has
    // to do nothing without a link.
    unlinked.onClick();
    unlinked.triggerClick();
    EXPECT_TRUE (opener.opened.isEmpty());

    // A disabled parent halves it too.
    juce::Component parent;
    parent.addAndMakeVisible (button);
    // The button's own enabled flag stays on; JUCE reports a component as disabled when its parent
    // is. The parent does not own the button, so destroying it first merely detaches the button.
    parent.setEnabled (false);
    inkColumns (test::paintAlone (button), half);
    EXPECT_NEAR (half, 128, 2);
}

} // namespace
