#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Deterministic recordings for the video maker's tests: a stereo stretch at 48 kHz and 120 bpm with
// a decaying 55 Hz kick on every beat, a noise hat on every off-beat and a quiet 440 Hz pad, or
// silence of the same length.
namespace torvelin::test
{

struct VideoRecording
{
    std::vector<float> left, right;
    double sampleRate = 48000.0;
    double bpm = 120.0;

    int size() const noexcept { return (int) left.size(); }
};

inline VideoRecording beatRecording (double seconds = 8.0, double sampleRate = 48000.0, double bpm = 120.0)
{
    VideoRecording r;
    r.sampleRate = sampleRate;
    r.bpm = bpm;
    const auto n = (size_t) std::lround (seconds * sampleRate);
    r.left.resize (n);
    r.right.resize (n);
    const double beat = 60.0 / bpm, twoPi = 6.283185307179586;
    uint32_t noise = 0x2545f491u;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / sampleRate;
        const double sinceBeat = std::fmod (t, beat);
        const double sinceOffBeat = std::fmod (t + beat * 0.5, beat);
        noise = noise * 1664525u + 1013904223u;
        const double white = (double) (noise >> 8) / 8388608.0 - 1.0;
        const double kick = 0.8 * std::exp (-sinceBeat * 18.0) * std::sin (twoPi * 55.0 * sinceBeat);
        const double hat = 0.25 * std::exp (-sinceOffBeat * 60.0) * white;
        const double pad = 0.12 * std::sin (twoPi * 440.0 * t);
        r.left[i] = (float) (kick + hat + pad);
        r.right[i] = (float) (kick + 0.8 * hat + pad);
    }
    return r;
}

inline VideoRecording silentRecording (double seconds = 8.0, double sampleRate = 48000.0, double bpm = 120.0)
{
    VideoRecording r;
    r.sampleRate = sampleRate;
    r.bpm = bpm;
    const auto n = (size_t) std::lround (seconds * sampleRate);
    r.left.assign (n, 0.0f);
    r.right.assign (n, 0.0f);
    return r;
}

} // namespace torvelin::test
