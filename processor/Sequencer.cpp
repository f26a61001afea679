#include "processor/Sequencer.h"
#include "processor/TorvelinProcessor.h"

#include <cmath>

namespace torvelin
{

CubeMove sequencerTurn (int stepValue) noexcept
{
    // Rows in move-index letter order R L U D F B M E S.
    static constexpr int32_t rowAxis[9] = { 0, 0, 1, 1, 2, 2, 0, 1, 2 };
    static constexpr int32_t rowLayer[9] = { 1, -1, 1, -1, 1, -1, 0, 0, 0 };

    const int row = juce::jlimit (0, 17, stepValue) / 2;
    const int32_t layer = rowLayer[row];
    const int32_t plain = layer == -1 ? 1 : -1;
    const bool prime = (stepValue % 2) != 0; // the value's own parity, also above 17
    return { rowAxis[row], layer, prime ? -plain : plain };
}

double sequencerStepLength (float rateValue) noexcept
{
    static constexpr double lengths[3] = { 1.0, 0.5, 0.25 };
    const float truncated = std::trunc (rateValue);
    const int index = truncated >= 2.0f ? 2 : (truncated > 0.0f ? (int) truncated : 0); // NaN counts as 0
    return lengths[index];
}

} // namespace torvelin

bool TorvelinProcessor::advanceSequencer (int numSamples, const torvelin::BlockTransport& transport, bool playing) noexcept
{
    if (raw.seqRun->load() <= 0.5f)
    {
        currentStep.store (-1);
        seqLastBoundary = -1.0;
        return false;
    }

    // The standalone program and a processor without a play head have no transport to wait for:
    // they run on the free position, at the tempo parameter.
    const bool freeRunning = playing || wrapperType == wrapperType_Standalone || getPlayHead() == nullptr;
    if (! freeRunning)
    {
        seqLastBoundary = -1.0; // re-align when the host starts again
        return false;
    }

    const double sr = currentSampleRate > 0.0 ? currentSampleRate : 44100.0;
    const double stepLength = torvelin::sequencerStepLength (raw.seqRate->load());
    const double b = transport.beatPosition;
    const double start = b / stepLength;
    const double end = ((double) numSamples / sr * transport.bpm / 60.0 + b) / stepLength;

    if (! (std::isfinite (start) && std::isfinite (end)))
        return false;

    // Boundary k lies at beat k x stepLength. On start, or when the position jumped back by more
    // than one step (a host loop), the first boundary played is the first at or after the chunk start.
    if (seqLastBoundary < 0.0 || seqLastBoundary - 1.0 > start)
        seqLastBoundary = std::floor (start) - 1.0;

    // Boundaries before the chunk start (a forward jump) pass unplayed; start at the first one in
    // the chunk rather than stepping over the skipped ones, which a large jump would make endless.
    // Both ends use the same tolerance, so a boundary that rounding puts a hair before a chunk edge
    // plays in the chunk that starts there, once.
    const double tolerance = 1e-9;
    double u = juce::jmax (std::floor (seqLastBoundary) + 1.0, std::ceil (start - tolerance));

    bool turned = false;
    for (; end - tolerance > u; u += 1.0)
    {
        const int step = ((int) std::fmod (u, (double) torvelin::numSequencerSteps) + torvelin::numSequencerSteps)
                         % torvelin::numSequencerSteps;
        currentStep.store (step);

        const int value = seqSteps[(size_t) step].load();
        if (value >= 0)
        {
            applyMove (torvelin::sequencerTurn (value), true, true);
            remapSound();
            turned = true;
        }
        seqLastBoundary = u;

        if (u + 1.0 == u)
            break; // positions this far out no longer tell boundaries apart
    }

    return turned;
}
