/*
 * Reduces a loop to a row of peaks, paints them with playback progress and names, and turns a
 * mouse drag into a WAV file handed to another application. setLoop computes the peaks once, and
 * paint reads those instead of the audio. A press re-arms the drag, and movement goes to
 * exportLoopWav, which asks fileForLoop for a name, writes the file unless it already holds this
 * loop, and passes its path to externalDrag. The record of written files is shared by the tiles of
 * the process and lasts only as long as it, so a file left by an earlier run counts as foreign.
 */
#include "video/generator/LoopTile.h"

#include "editor/theme/ThemePalette.h"
#include "platform/UserFolders.h"

#include <cmath>
#include <map>

namespace torvelin
{

namespace
{
    // The WAV files this process wrote, by path, with the very loop each holds: only such a file
    // is handed out again unchanged. Message thread only.
    std::map<juce::String, std::weak_ptr<const LoopData>>& writtenFiles()
    {
        // Weak pointers keep this record from holding loops in memory. Once a loop is gone its
        // entry locks to null and matches no live loop.
        static std::map<juce::String, std::weak_ptr<const LoopData>> files;
        return files;
    }

    bool holdsLoop (const juce::File& file, const std::shared_ptr<LoopData>& loop)
    {
        // Compares the object, not its contents: an equal loop held in another object does not
        // match. The caller must rule out a null loop, which would match an expired entry.
        const auto found = writtenFiles().find (file.getFullPathName());
        return found != writtenFiles().end() && found->second.lock() == loop && file.existsAsFile();
    }

    juce::Font monoBold (float height)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::bold);
    }
}

juce::Colour moodColour (const juce::String& mood)
{
    // The match is exact and case-sensitive, so "Rage" falls through to the accent.
    if (mood == "eerie")
        return juce::Colour (0xff8e73ffu);
    if (mood == "rage")
        return juce::Colour (0xffe8b84au);
    if (mood == "dreamy")
        return juce::Colour (0xff35d6b4u);
    if (mood == "afterhours")
        return juce::Colour (0xff5b8cffu);
    return currentPalette.accent;
}

LoopTile::LoopTile (TorvelinProcessor& p) : processor (p)
{
    musicFolder = [] { return platform::musicFolder(); };
    // The false means the receiver may not move the file, so it stays at the path recorded for
    // later drags.
    externalDrag = [this] (const juce::StringArray& files) { juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this); };
}

void LoopTile::setLoop (std::shared_ptr<LoopData> newLoop)
{
    loop = std::move (newLoop);
    // Cleared before the sample check, so a null or empty loop leaves no old peaks behind and
    // paint shows its placeholder.
    peaks.fill (0.0f);
    hasPeaks = false;

    const int n = loop != nullptr ? loop->audio.getNumSamples() : 0;
    if (n > 0)
    {
        const int channels = loop->audio.getNumChannels();
        for (int i = 0; i < numPeaks; ++i)
        {
            // The product is taken in 64 bits because a long loop times the bar index can overflow
            // an int. With 1000 samples, bar 1 covers samples 2 and 3. With fewer samples than
            // bars, neighbours share a sample, but each bar still reads at least one.
            const int start = (int) ((juce::int64) n * i / numPeaks);
            const int end = juce::jmax (start + 1, (int) ((juce::int64) n * (i + 1) / numPeaks));
            float peak = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto range = loop->audio.findMinMax (ch, start, juce::jmin (end, n) - start);
                // The lower end is negated so that the larger swing wins: a range of -0.8 to 0.3
                // gives 0.8.
                peak = juce::jmax (peak, range.getEnd(), -range.getStart());
            }
            peaks[(size_t) i] = peak;
        }
        hasPeaks = true;
    }
    repaint();
}

void LoopTile::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float textHeight = juce::jmin (h, 40.0f);
    const float waveHeight = h - textHeight;
    const float line1 = juce::jmin (20.0f, textHeight);
    const juce::Rectangle<float> firstLine (0.0f, waveHeight, w, line1), secondLine (0.0f, waveHeight + line1, w, textHeight - line1);

    if (! hasPeaks || loop == nullptr)
    {
        g.setColour (currentPalette.outline);
        g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 14.0f, 1.2f);
        g.setColour (currentPalette.dimText);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText ("PRESS GENERATE", juce::Rectangle<float> (0.0f, 0.0f, w, waveHeight), juce::Justification::centred, false);
        g.setColour (currentPalette.accent3.withAlpha ((juce::uint8) 128));
        g.setFont (monoBold (13.0f));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("NOW PLAYING  \xc2\xb7  NOTHING YET")), firstLine, juce::Justification::centredLeft, false);
        return;
    }

    const float boxWidth = juce::jmin (w, 78.0f);
    const float step = (w - boxWidth) / (float) numPeaks;
    const float progress = drawnProgress;
    const auto colour = moodColour (loop->mood);
    for (int i = 0; i < numPeaks; ++i)
    {
        const float position = (float) i / (float) numPeaks;
        juce::Colour c = colour.withAlpha ((juce::uint8) 178);
        // A negative progress means there is no playhead, and all bars keep one even tint.
        // Otherwise bars within 0.006 of it form the playhead: at 0.5 these are bars 238 to 242.
        if (progress >= 0.0f)
        {
            if (std::abs (position - progress) <= 0.006f)
                c = currentPalette.text;
            else
                c = position <= progress ? colour : colour.withAlpha ((juce::uint8) 76);
        }
        // A peak of 1 fills 96% of the wave area, and silence still shows as a 3 pixel line.
        const float barHeight = juce::jmax (0.96f * peaks[(size_t) i] * waveHeight, 3.0f);
        g.setColour (c);
        g.fillRect (juce::Rectangle<float> ((float) i * step, (waveHeight - barHeight) * 0.5f, juce::jmax (0.66f * step, 1.0f), barHeight));
    }

    const juce::Rectangle<float> box (w - boxWidth + 8.0f, 10.0f, boxWidth - 16.0f, waveHeight - 20.0f);
    g.setColour (currentPalette.accent3.withAlpha ((juce::uint8) 31));
    g.fillRoundedRectangle (box, 10.0f);
    g.setColour (currentPalette.accent3);
    g.drawRoundedRectangle (box, 10.0f, 1.5f);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawFittedText (juce::String (juce::CharPointer_UTF8 ("DRAG\nWAV\n\xe2\x87\xb1")), box.toNearestInt(), juce::Justification::centred, 3);

    const auto dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    g.setColour (currentPalette.accent3);
    g.setFont (monoBold (13.5f));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("NOW PLAYING  \xc2\xb7  ")) + loop->mood.toUpperCase() + dot + loop->key.toUpperCase() + dot
                    + juce::String ((int) std::lround (loop->bpm)) + " BPM",
                firstLine, juce::Justification::centredLeft, false);

    // Only the part after the last hyphen is shown, so "dark-slow" reads "SLOW".
    const auto style = loop->style.containsChar ('-') ? loop->style.fromLastOccurrenceOf ("-", false, false) : loop->style;
    auto second = style.toUpperCase();
    if (loop->kit.isNotEmpty())
        second << dot << loop->kit.toUpperCase();
    g.setColour (currentPalette.dimText);
    g.setFont (monoBold (12.0f));
    g.drawText (second, secondLine, juce::Justification::centredLeft, false);
}

juce::File LoopTile::fileForLoop() const
{
    if (loop == nullptr)
        return {};
    // No Music folder (an empty or relative base): no file anywhere, as with the data folder.
    const auto base = musicFolder ? musicFolder() : juce::File();
    if (base == juce::File() || ! juce::File::isAbsolutePath (base.getFullPathName()))
        return {};

    juce::String tag;
    // The tag ends before the first "_Long" or "_Short": "Dust_Long_2" gives "_Dust". A kit with
    // neither keeps its whole name.
    if (loop->kit.isNotEmpty())
        tag = "_" + loop->kit.upToFirstOccurrenceOf ("_Long", false, false).upToFirstOccurrenceOf ("_Short", false, false);
    // Going through uint32 first stops a negative seed from being sign-extended to 16 digits: -1
    // gives "FFFFFF". Only the top six of eight digits are kept, so seeds 0 to 255 all give
    // "000000". The name is therefore not unique, and exportLoopWav has to tell loops apart
    // itself.
    const auto seedText = juce::String::toHexString ((juce::int64) (juce::uint32) loop->seed).paddedLeft ('0', 8).substring (0, 6).toUpperCase();
    const auto name = "TORVELIN_" + loop->mood.toUpperCase() + "_" + loop->key.removeCharacters (" #").toUpperCase() + "_"
                      + juce::String ((int) std::lround (loop->bpm)) + "bpm_" + seedText + tag;
    return base.getChildFile ("TORVELIN Loops").getChildFile (juce::File::createLegalFileName (name + ".wav"));
}

void LoopTile::exportLoopWav (int distanceFromDragStart)
{
    // A distance of 5 does nothing and 6 starts the export.
    if (dragStarted || loop == nullptr || distanceFromDragStart <= 5)
        return;
    // Set before the work, so a failed export is not tried again at each further mouse move. The
    // next press clears it.
    dragStarted = true;

    const auto first = fileForLoop();
    if (first == juce::File() || ! first.getParentDirectory().createDirectory())
        return;

    // The first name as it always was; a file there that this process did not write from this very
    // loop (an older loop of the same name, the user's own file, a DAW project's audio) is never
    // overwritten: the loop goes to the first free name with "_2", "_3", ... instead.
    juce::File file = first;
    // Each candidate is built from the first name, giving "X_2" and then "X_3". The search also
    // stops at a file that already holds this loop, so repeated drags reuse one file.
    for (int k = 2; file.exists() && ! holdsLoop (file, loop); ++k)
        file = first.getSiblingFile (first.getFileNameWithoutExtension() + "_" + juce::String (k) + ".wav");

    // A file that already holds the loop is not rewritten, as another application may be reading
    // it.
    if (! holdsLoop (file, loop))
    {
        bool written = false;
        {
            // The inner block ends the stream's life before the size is read or the file deleted.
            auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
            if (stream->openedOk())
                written = writeLoopWav (*loop, std::move (stream), 24);
        }
        // A write that fails at the end (a full disk, a file size limit) may only show in the size.
        written = written && file.getSize() >= (juce::int64) loop->audio.getNumSamples() * 2 * 3;
        if (! written)
        {
            file.deleteFile(); // a half-written file would be handed out by every later drag
            return;
        }
        // Recorded only after a complete write. This also replaces an older entry for the same
        // path.
        writtenFiles()[file.getFullPathName()] = loop;
    }

    externalDrag (juce::StringArray (file.getFullPathName()));
}

void LoopTile::mouseDown (const juce::MouseEvent&)
{
    dragStarted = false; // a new gesture
}

void LoopTile::mouseDrag (const juce::MouseEvent& e)
{
    exportLoopWav (e.getDistanceFromDragStart());
}

} // namespace torvelin
