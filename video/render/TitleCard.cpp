/*
 * Lays out and paints the text card around the video's screen area: style name and tempo, handle,
 * title line, caption and footer. layOutTitleCard first settles the strings, font heights and
 * caption baselines by measuring text against a fixed width, and paintTitleCard then draws them
 * without measuring again. The two halves must therefore use the same fonts and letter spacing, or
 * text that was found to fit may no longer do so.
 */
#include "video/render/VideoFrameRenderer.h"

#include "editor/theme/ThemeFonts.h"
#include "online/WebService.h"
#include "platform/JuceCompat.h"
#include "video/render/VideoText.h"

#include <cmath>

namespace viz
{

namespace
{
    // The room between the side margins at x = 60 and x = 1020. Text centred on 540 has the same
    // limits, 480 to either side.
    constexpr float textRoom = 960.0f;

    float widthOf (const juce::Font& font, const juce::String& text)
    {
        return torvelin::compat::stringWidth (font, text);
    }

    juce::String handleText (const juce::String& handle)
    {
        auto h = handle.trim();
        if (h.isEmpty())
            return "@yourname";
        // Strips however many signs were typed, so both "name" and "@@name" end up with exactly
        // one.
        while (h.startsWithChar ('@'))
            h = h.substring (1);
        return "@" + h;
    }

    juce::String titleLineText (const VideoOverlay& overlay)
    {
        juce::StringArray parts;
        // Empty parts are skipped so that a lone title or subtitle gets no separator.
        for (const auto& part : { overlay.title, overlay.subtitle })
            if (part.isNotEmpty())
                parts.add (part);
        auto text = parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 ")).toUpperCase();

        const auto font = torvelin::getDotFont (36.0f, 2.0f);
        bool cut = false;
        // Takes two characters at a time and stops at four or fewer, so even a very narrow room
        // leaves some text. The ellipsis waits until after the loop, since the next cut would
        // otherwise remove it.
        while (text.length() > 4 && widthOf (font, text) > textRoom)
        {
            text = text.dropLastCharacters (2);
            cut = true;
        }
        return cut ? text + juce::String::fromUTF8 ("\xe2\x80\xa6") : text;
    }
}

juce::StringArray wrapCaption (const juce::String& text, float height)
{
    const auto font = getChakraFont (height, 0.0f);
    juce::StringArray words;
    words.addTokens (text, " ", {});

    juce::StringArray lines;
    juce::String current;
    for (const auto& word : words)
    {
        const auto candidate = current.isEmpty() ? word : current + " " + word;
        // A line is closed only if it already holds something, so a single word wider than the
        // room gets a line to itself, unbroken. layOutTitleCard notices such a line by measuring
        // each one again.
        if (current.isNotEmpty() && widthOf (font, candidate) > textRoom)
        {
            lines.add (current);
            current = word;
        }
        else
        {
            current = candidate;
        }
    }
    if (current.isNotEmpty())
        lines.add (current);
    return lines;
}

TitleCardTexts layOutTitleCard (const VideoOverlay& overlay, double beatSeconds)
{
    TitleCardTexts texts;

    texts.handle = handleText (overlay.handle);
    // Shrinks the handle in steps of 4 until it fits or its height is no longer above 50, so a
    // very long handle can still be wider than the room.
    while (texts.handleHeight > 50.0f && widthOf (torvelin::getDotFont (texts.handleHeight, 0.0f), texts.handle) > textRoom)
        texts.handleHeight -= 4.0f;

    texts.titleLine = titleLineText (overlay);
    // Beat length to whole beats per minute: 0.5 s gives 120.
    texts.tempo = juce::String (std::lround (60.0 / beatSeconds)) + " BPM";

    const auto caption = overlay.caption.trim().toUpperCase();
    if (caption.isNotEmpty())
    {
        auto fits = [] (const juce::StringArray& lines, float z) {
            if (lines.size() > 2)
                return false;
            const auto font = getChakraFont (z, 0.0f);
            for (const auto& line : lines)
                if (widthOf (font, line) > textRoom)
                    return false;
            return true;
        };
        float z = 86.0f;
        auto lines = wrapCaption (caption, z);
        // Tries 86, 80, 74 and so on down to 44, wrapping afresh each time because smaller type
        // puts more words on a line. The loop ends at 44 even if the caption still doesn't fit.
        while (! fits (lines, z) && z > 48.0f)
        {
            z -= 6.0f;
            lines = wrapCaption (caption, z);
        }
        // A caption that fits has at most two lines. One that is still too long at the smallest
        // size may keep a third, and the rest is dropped.
        lines.removeRange (3, lines.size());

        texts.captionHeight = z;
        texts.captionLines = lines;
        const int n = lines.size();
        // Moves the first line up as lines are added, so the block stays roughly centred on 1490.
        // Two lines at height 86 get baselines of about 1442.7 and 1535.6.
        for (int i = 0; i < n; ++i)
            texts.captionBaselines.push_back (1490.0f - (float) (n - 1) * z * 0.55f + (float) i * z * 1.08f);
    }
    return texts;
}

void VideoFrameRenderer::paintTitleCard (juce::Graphics& g, const VideoAnalyser& analyser) const
{
    const auto row = palette();
    const auto texts = layOutTitleCard (overlay, analyser.beatSeconds);
    // The style is clamped because it indexes a table of eight.
    const auto& styleName = videoStyleTable()[(size_t) juce::jlimit (0, 7, (int) style)].upperName;
    const auto header = torvelin::getDotFont (28.0f, 4.0f);

    // Fills the whole clip, so it has to come before everything else.
    g.fillAll (row.background);
    drawTextAt (g, juce::String::fromUTF8 ("TORVELIN \xc2\xb7 ") + styleName, 60.0f, 110.0f, header, row.accent,
                juce::Justification::left);
    drawTextAt (g, texts.tempo, 1020.0f, 110.0f, header, row.dim, juce::Justification::right);
    drawGlowText (g, texts.handle, 60.0f, 230.0f, torvelin::getDotFont (texts.handleHeight, 0.0f), row.light, row.accent, 30, false);
    drawTextAt (g, texts.titleLine, 60.0f, 300.0f, torvelin::getDotFont (36.0f, 2.0f), row.dim, juce::Justification::left);

    g.setColour (row.dark);
    g.fillRoundedRectangle (screenRect.expanded (6.0f), 62.0f);

    const auto captionFont = getChakraFont (texts.captionHeight, 0.0f);
    // Layout adds one baseline per caption line, so one index serves both lists; an empty caption
    // has neither.
    for (int i = 0; i < texts.captionLines.size(); ++i)
        drawGlowText (g, texts.captionLines[i], 540.0f, texts.captionBaselines[(size_t) i], captionFont, row.light, row.accent, 24, true);

    drawTextAt (g, torvelin::trustedDomain(), 540.0f, 1760.0f, torvelin::getDotFont (40.0f, 0.0f), row.accent,
                juce::Justification::horizontallyCentred);
    drawTextAt (g, juce::String::fromUTF8 ("FLIPPED WITH TORVELIN \xc2\xb7 FREE PLUGIN"), 540.0f, 1822.0f,
                torvelin::getDotFont (24.0f, 4.0f), row.dim, juce::Justification::horizontallyCentred);
}

} // namespace viz
