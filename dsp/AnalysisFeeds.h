#pragma once

// The three sample streams the audio thread publishes for the editor (key feed, scope ring, capture
// ring) and the names of the key index.
#include "dsp/CaptureRing.h"
#include "dsp/KeyFeed.h"
#include "dsp/KeyNames.h"
#include "dsp/SpectrumFifo.h"
