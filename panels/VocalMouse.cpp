// What a press on the vocal page does: the page draws its buttons itself, so it tests its own
// rectangles in a fixed order (knobs are children and handle their own gestures).
#include "panels/VocalView.h"
#include "processor/TorvelinProcessor.h"

#include <cmath>

namespace
{
    // The right and bottom edges are outside, so touching rectangles never both claim a point and
    // an empty one claims none.
    bool hits (const juce::Rectangle<int>& r, juce::Point<int> p)
    {
        return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
    }
}

// The first rectangle that holds the point takes the press and the method returns, so the order of
// the tests decides where areas overlap.
void VocalView::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    for (int i = 0; i < (int) groupTabs.size(); ++i)
        if (hits (groupTabs[(size_t) i], p))
            return pressTab (i);

    if (hits (adlibButton, p))
    {
        // The menu's answer can come after the view is gone; the safe pointer is then null and the
        // choice is dropped.
        juce::Component::SafePointer<VocalView> safe (this);
        showMenu (kindMenu(), adlibButton, [safe] (int result) {
            if (safe != nullptr)
                safe->kindMenuChosen (result);
        });
        return;
    }

    for (int j = 0; j < (int) keyBoxes.size(); ++j)
        if (hits (keyBoxes[(size_t) j], p))
            return setKey ("key", juce::String (j));

    if (hits (scaleButton, p))
    {
        // With no fixed key, engines above 1 switch automatic key on and off here. Otherwise the
        // button drops the fixed key and turns auto on, both in one text so that setSpec runs
        // once.
        if (processor.getEngineVersion() > 1 && params.key < 0)
            return setKey ("auto", params.autoKey ? "0" : "1");
        return setSpec (setSpecValue (setSpecValue (specText, "key", "-1"), "auto", "1"));
    }

    if (hits (minButton, p) || hits (majButton, p))
    {
        auto text = setSpecValue (specText, "scale", hits (minButton, p) ? "1" : "0");
        // A negative key means none, and a scale needs a root, so key 0 is filled in.
        if (params.key < 0)
            text = setSpecValue (text, "key", "0");
        return setSpec (text);
    }

    if (hits (detectButton, p))
        return startOrFinishDetection();

    if (processor.notesFrozen)
    {
        if (hits (refreezeButton, p))
            return freezeNotes();
        if (hits (liveButton, p))
            return showLiveView();
        if (hits (editButton, p))
        {
            // Clears every edit in a local copy and hands the whole list back.
            auto notes = processor.getVocalNotes();
            for (auto& n : notes)
                n.edit = 0.0f;
            processor.setVocalNotes (notes);
            return repaint();
        }
        if (hits (pitchArea, p))
            return notePressed (e);
    }
    else
    {
        if (hits (editButton, p))
            return freezeNotes();
        if (hits (liveButton, p))
            return setKey ("tune", params.tune ? "0" : "1");
        for (int s = 0; s < 2; ++s)
            if (hits ((s == 0 ? speedTrack : humanizeTrack).expanded (6, 10), p))
            {
                // sliderDrag is set first, as mouseDrag returns while it is negative; the call
                // makes the slider jump to the pressed point.
                sliderDrag = s;
                return mouseDrag (e);
            }
    }

    if (hits (rackButton, p))
    {
        if (onOpenMixRack)
            onOpenMixRack();
        return;
    }

    for (int j = 0; j < 4; ++j)
        if (hits (shapeButtons[j], p))
        {
            if (j < 3)
            {
                popout (j, shapeButtons[j]);
                return;
            }
            if (auto* dry = processor.rawParameter ("dry"))
                processor.setParameterPlain ("dry", dry->load() > 0.5f ? 0.0f : 1.0f);
            return repaint (shapeButtons[3]);
        }

    for (int k = 0; k < 4; ++k)
    {
        // Only the top 40 pixels of a stage box toggle it, so a press lower down can reach the
        // graph test below.
        if (hits (stageBoxes[k].withHeight (juce::jmin (40, stageBoxes[k].getHeight())), p))
            return toggleStage (k);
        if (k >= 2 && hits (stageGraphs[k], p))
        {
            (k == 2 ? tapeDelay : roomReverb) = ! (k == 2 ? tapeDelay : roomReverb);
            refreshKnobs();
            return repaint();
        }
    }
}

void VocalView::mouseDrag (const juce::MouseEvent& e)
{
    if ((dragMode == 1 && dragNote >= 0) || dragMode == 2)
        return noteDragged (e);

    if (sliderDrag < 0)
        return;
    const auto& track = sliderDrag == 0 ? speedTrack : humanizeTrack;
    // A track without width counts as 0. The speed slider runs backwards: its left end is 100 and
    // its right end 0, so an f of 0.25 gives 75, while 0.333 on the other slider gives 0.33.
    const double f = track.getWidth() > 0 ? juce::jlimit (0.0, 1.0, (e.position.x - (double) track.getX()) / track.getWidth()) : 0.0;
    if (sliderDrag == 0)
        setKey ("speed", specNumber (std::round ((1.0 - f) * 100.0)));
    else
        setKey ("human", specNumber (std::round (f * 100.0) / 100.0));
}

void VocalView::mouseUp (const juce::MouseEvent&)
{
    // Ends any drag; the idle value is -1 because 0 is a valid slider and note index.
    sliderDrag = -1;
    dragMode = 0;
    dragNote = -1;
}

void VocalView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (processor.notesFrozen && hits (pitchArea, e.getPosition()))
        noteDoubleClicked (e);
}

void VocalView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (processor.notesFrozen && hits (pitchArea, e.getPosition()))
        return noteWheel (e, wheel);
    juce::Component::mouseWheelMove (e, wheel);
}
