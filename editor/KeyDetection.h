#pragma once

#include "dsp/KeyFeed.h"

// Key detection: the editor tick's reading of the processor's key feed. Every complete hop of 2,048
// decimated samples waiting in the feed's FIFO is analysed into a slowly decaying pitch-class
// profile, which is correlated with the 24 Krumhansl-Kessler key profiles; the key decided is stored
// in the feed's detectedKey, where the audio thread and the key box read it. Message thread only
// (the FIFO's single reader); all state lives in the feed, so it outlives the editor.
namespace torvelin::keydetect
{

constexpr int hopSize = 2048;
constexpr double silenceRms = 0.002;
constexpr int silentHopsBeforeRestart = 22;   // the profile restarts on the hop after this many
constexpr double profileSeconds = 30.0;       // decay time constant of the profile
constexpr double secondsBeforeDecision = 3.0;
constexpr double minorLead = 0.02;            // a minor key may be this much below and still win
constexpr double changeMargin = 0.04;         // a new key must beat the current one by more

// Analyses every complete hop waiting in the FIFO; a remainder below one hop stays for later.
// Returns the number of hops analysed.
int analyseWaitingHops (KeyFeed&);

// An editor that opens: while no editor was open nobody drained the FIFO, which then holds only
// audio from long ago (it fills in about six seconds and then drops the new audio). That audio and
// the evidence gathered from it go, so the decision starts from the audio that plays from now on;
// the key decided earlier stays until a new one is decided.
void discardWaiting (KeyFeed&);

// One hop (the FIFO must hold at least hopSize samples).
void analyseHop (KeyFeed&);

// The decision on the present chroma: the best key, or -1 when the chroma decides nothing (all
// twelve values equal: every key correlates alike). bestCorrelation receives its correlation.
int bestKey (const KeyFeed&, double& bestCorrelation);

// Decides on the present chroma and stores the key when it should change (steps of the hop after
// enough audio was heard).
void decide (KeyFeed&);

} // namespace torvelin::keydetect
