/*
 * Gives the graph tests one fixture and a few helpers. SetUp prepares a processor and puts a graph
 * on it; a test then changes parameters, plays blocks or calls the graph's mouse methods directly,
 * and reads the results from the graph, the parameters or a listener's log. The graph takes
 * parameter changes over in refresh, which the fixture leaves to the tests.
 */
#pragma once

// The equaliser graph's test rig: a processor, a graph on it, and readers for its curves, points and pictures.

#include "support/EditorRig.h"
#include "support/EqBands.h"
#include "support/EqGraphFixture.h"
#include "support/HostHarness.h"
#include "support/ImageProbe.h"
#include "support/NativeWindow.h"
#include "support/PaintRig.h"
#include "support/TestSignals.h"
#include "support/ThemeChecks.h"

#include "editor/theme/ThemeFonts.h"
#include "panels/EqGraph.h"
#include "platform/JuceCompat.h"
#include "processor/ParameterSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace torvelin;
using mix::BandType;
using mix::EqGraph;
using test::eqBand;
using test::writeBand;

namespace
{
    // Bands count from 0 here but from 1 in the parameter IDs: b = 0 with "Gain" reads "b1Gain".
    // The ID must exist, as the result is dereferenced at once.
    inline float bandValue (TorvelinProcessor& p, int b, const char* suffix)
    {
        return p.rawParameter ("b" + juce::String (b + 1) + suffix)->load();
    }

    // Builds an event for a direct call, with a click count of 1 and no drag flag. The press
    // position is (0, 0) unless given, so the event's own drag distance means nothing by default.
    inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                            juce::Point<float> down = {})
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, down, now, 1, false);
    }

    inline juce::MouseWheelDetails wheel (float dx, float dy)
    {
        // The braces clear the flags too, so the wheel is neither reversed nor smooth nor
        // inertial.
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        return w;
    }

    // What a host hears: every value change and gesture, by parameter ID, in order.
    struct HostLog : juce::AudioProcessorListener
    {
        juce::AudioProcessor& processor;
        // Two separate lists: the order within each is kept, but not how changes and gestures
        // interleave.
        juce::StringArray changes, gestures;

        // Listens from here on, so writes made before the log exists are not in it. The processor
        // must outlive the log.
        explicit HostLog (juce::AudioProcessor& p) : processor (p) { p.addListener (this); }
        ~HostLog() override { processor.removeListener (this); }

        juce::String idOf (int index) const
        {
            return static_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID;
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { changes.add (idOf (i)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { gestures.add ("begin " + idOf (i)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { gestures.add ("end " + idOf (i)); }
    };

    // A prepared processor with the rack on and the CLEAN model, and a graph of the page's size.
    struct GraphRig : ::testing::Test
    {
        // Declared before the graph, and so destroyed after it: the graph refers to the processor
        // inside.
        test::HostHarness host;
        TorvelinProcessor& processor = *host.processor;
        std::unique_ptr<EqGraph> graph;

        void SetUp() override { start (48000.0); }

        void start (double rate)
        {
            // May be called again within a test for another rate; the graph is then a new one with
            // its counters and spectra reset.
            host.prepare (rate, 512);
            processor.setParameterPlain (ParamIds::rackOn, 1.0f);
            processor.setParameterPlain (ParamIds::eqType, 4.0f);
            remakeGraph();
        }

        void remakeGraph()
        {
            graph = std::make_unique<EqGraph> (processor);
            graph->setSize (1032, 370);
        }

        void play (const juce::AudioBuffer<float>& source, int blocks = 1)
        {
            for (int i = 0; i < blocks; ++i)
            {
                // Each block works on a copy, because processing writes into the buffer.
                auto b = source;
                host.process (b);
            }
        }

        int argmax (const std::array<float, EqGraph::numPoints>& row) const
        {
            return (int) (std::max_element (row.begin(), row.end()) - row.begin());
        }
    };

    using EqGraphCurves = GraphRig;
    using EqGraphSpectra = GraphRig;
    using EqGraphPicture = GraphRig;
    using EqGraphEditing = GraphRig;
    using EqGraphMenu = GraphRig;
}
