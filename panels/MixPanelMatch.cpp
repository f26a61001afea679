// The mix panel's EQ MATCH: the menu, the song chosen and the steps of the match.
#include "panels/MixPanel.h"
#include "panels/MixPanelParts.h"

#include "dsp/mix/BandEqualiser.h"
#include "dsp/mix/MixRack.h"
#include "editor/theme/ThemeFonts.h"
#include "editor/theme/ThemePalette.h"
#include "processor/ParameterSet.h"
#include "platform/UserFolders.h"
#include "processor/TorvelinProcessor.h"
#include "userfiles/UserPresetFile.h"

#include <cmath>

namespace torvelin::mix
{

using namespace mixpanel;

//==============================================================================
// EQ MATCH.
juce::PopupMenu MixPanel::buildMatchMenu() const
{
    // The item numbers are what applyMatchMenuResult receives. A menu closed without a choice
    // returns 0, which matches none of its branches.
    juce::PopupMenu menu;
    menu.addSectionHeader ("EQ MATCH");
    menu.addItem (1, "Match to a song file...");
    menu.addItem (2, "Cancel", matcher.active || matcher.status() == SongReader::reading);
    menu.addItem (3, "Undo the last match", matchUndoState.isNotEmpty());
    return menu;
}

void MixPanel::showMatchMenu()
{
    // The menu answers later, when the page may already be closed. The safe pointer is then null
    // and the answer is dropped; the file chooser below works the same way.
    juce::Component::SafePointer<MixPanel> safe (this);
    buildMatchMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&matchButton), [safe] (int result) {
        if (auto* panel = safe.getComponent())
            panel->applyMatchMenuResult (result);
    });
}

void MixPanel::endMatch (const juce::String& message)
{
    // Shared end for a cancel and a failure: it stops the reader and replaces the progress text on
    // the EQ card with a line in the status bar. A match that succeeds leaves through runMatchStep
    // instead.
    matcher.active = false;
    matcher.stopReading();
    matcher.clearStatus();
    eqCardMessage.clear();
    statusText = message;
    repaint();
}

void MixPanel::applyMatchMenuResult (int result)
{
    if (result == 1)
    {
        juce::Component::SafePointer<MixPanel> safe (this);
        // Kept in a member because launchAsync returns at once, and the chooser has to stay alive
        // until its callback has run.
        songChooser = std::make_unique<juce::FileChooser> ("Pick a song with the sound you want", platform::musicFolder(),
                                                           matchSongPatterns(), true);
        songChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [safe] (const juce::FileChooser& chooser) {
                                      if (auto* panel = safe.getComponent())
                                          panel->songChosen (chooser.getResult());
                                  });
    }
    else if (result == 2)
    {
        endMatch ("EQ MATCH cancelled");
    }
    else if (result == 3 && matchUndoState.isNotEmpty())
    {
        // There is one level of undo. The stored state is cleared after use, which disables the
        // menu item until another match has been fitted.
        processor.setRackState (matchUndoState);
        matchUndoState.clear();
        statusText = "EQ MATCH undone";
        graph.setSelectedBand (-1);
        repaint();
    }
}

void MixPanel::songChosen (const juce::File& song)
{
    // A cancelled chooser gives an empty file. Returning here leaves a match that is already
    // running untouched.
    if (song.getFullPathName().isEmpty() || song.isDirectory())
        return;

    matcher.songName = song.getFileNameWithoutExtension();
    matcher.startReading (song);
    matcher.active = true;
    matcher.trackSeconds = 0.0;
    matcher.trackBins.assign ((size_t) matchBins, 0.0);
    matcher.trackBlocks = 0;
    // Makes the first step take a block at once instead of waiting for a full hop of new samples.
    matcher.haveInputCount = false;

    // The equaliser's input ring moves only while the equaliser runs with a model.
    if (juce::roundToInt (rawValue (ParamIds::eqType)) == 0)
        setParameterValue (ParamIds::eqType, 4.0f);
    if (juce::roundToInt (rawValue (ParamIds::rackOn)) == 0)
        setParameterValue (ParamIds::rackOn, 1.0f);
    eqCardMessage = "MATCH: reading " + song.getFileName() + "... play your track now";
    repaint();
}

void MixPanel::runMatchStep()
{
    // 1. The track: the newest 8,192 samples after every 4,096 new ones, loud blocks only.
    auto& ring = processor.mixRack.getEqualiser().inputSpectrum;
    const auto count = (uint32_t) ring.sampleCount.load();
    // The unsigned difference stays right when the counter wraps: from 4294967000 to 4000 it gives
    // 4296, which is past the hop of 4096. A tick takes one block at most, and audio that went by
    // between slow ticks is not made up.
    if (! matcher.haveInputCount || count - matcher.lastInputCount >= (uint32_t) matchHop)
    {
        matcher.haveInputCount = true;
        matcher.lastInputCount = count;
        std::vector<float> block ((size_t) 2 * matchBlockSize, 0.0f);
        EqGraph::copyLatest (ring, block.data(), matchBlockSize);
        const double rate = ring.sampleRate.load();
        // A rate of zero or one that is not finite would spoil the division below, so 44100 stands
        // in for it.
        const double sr = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;
        if (accumulateSpectrum (block.data(), matcher.trackBins))
        {
            matcher.trackBlocks += 1;
            // Each loud block counts for one hop, so silence does not advance the time. At 44100
            // Hz a hop is 0.093 s: 86 blocks make 7.99 s and the 87th passes the 8 seconds needed.
            matcher.trackSeconds = matcher.trackBlocks * (double) matchHop / sr;
        }
        matcher.trackSampleRate = sr;
    }

    // 2. The song failed.
    const int s = matcher.status();
    if (s < 0)
    {
        endMatch (s == SongReader::tooShortOrQuiet ? juce::String ("EQ MATCH: that song is too short or too quiet to match")
                                                   : matchReadFailureText());
        return;
    }

    // 3. Progress.
    const auto before = eqCardMessage;
    // The cast cuts off the fraction, so 7.9 seconds still shows as 7 / 8 s.
    const auto progress = matcher.trackSeconds < 8.0
                              ? "Play your track (" + juce::String (juce::jmin ((int) matcher.trackSeconds, 8)) + " / 8 s)"
                              : juce::String ("got your track");
    eqCardMessage = "MATCH to " + matcher.songName + ": " + (s == SongReader::read ? "song read. " : "reading the song... ") + progress;

    // 4. Both heard: the fitted bands replace the equaliser's.
    if (s == SongReader::read && matcher.trackSeconds >= 8.0)
    {
        const auto& song = *matcher.reader;
        // Checked before any parameter is written, so a match that fails here leaves the
        // equaliser's bands as they were.
        if (! matchCurvesFinite (song.songBins, song.songSampleRate, matcher.trackBins, matcher.trackSampleRate))
        {
            endMatch (matchReadFailureText());
            return;
        }
        const auto bands = fitMatchBands (song.songBins, song.songSampleRate, matcher.trackBins, matcher.trackSampleRate);
        // Clearing active keeps the next tick from fitting the bands again. The undo state has to
        // be taken before the loops below overwrite the bands; it already includes a model or rack
        // that songChosen switched on.
        matcher.active = false;
        matchUndoState = processor.getRackState();
        // Every band is switched off first, so bands beyond the fitted ones do not stay in the
        // sound. This also happens when the fit returns no bands at all.
        for (int b = 0; b < numBands; ++b)
        {
            setParameterValue (bandId (b, "On"), 0.0f);
            setParameterValue (bandId (b, "Dyn"), 0.0f);
        }
        for (int k = 0; k < (int) bands.size(); ++k)
        {
            const auto& band = bands[(size_t) k];
            // On is written last, once the band has its type, frequency, gain and Q, so it does
            // not come in with the settings of the band it replaces. St 0 is STEREO.
            setParameterValue (bandId (k, "Type"), (float) band.type);
            setParameterValue (bandId (k, "Hz"), band.freqHz);
            setParameterValue (bandId (k, "Gain"), band.gainDb);
            setParameterValue (bandId (k, "Q"), band.q);
            setParameterValue (bandId (k, "Slope"), 1.0f);
            setParameterValue (bandId (k, "St"), 0.0f);
            setParameterValue (bandId (k, "On"), 1.0f);
        }
        eqCardMessage.clear();
        statusText = bands.empty() ? "EQ MATCH: your track already sits close to " + matcher.songName
                                   : "EQ MATCH: " + juce::String ((int) bands.size()) + " bands move your track toward " + matcher.songName
                                         + ". Use SCALE to go halfway";
        graph.setSelectedBand (-1);
    }

    // 5.
    if (eqCardMessage != before)
        repaint();
}

} // namespace torvelin::mix
