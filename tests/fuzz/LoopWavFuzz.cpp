#include "fuzz/FuzzTargets.h"

#include "processor/LoopPlayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

// A loop's WAV bytes (as a saved state carries them), read and, when readable, played for a few
// chunks at two tempi by a loop player of its own.
int torvelin::fuzz::loopWav (const uint8_t* data, size_t size)
{
    auto loop = std::make_shared<LoopData>();
    if (! readLoopWav (*loop, data, size))
        return 0;

    LoopPlayer player;
    player.prepare (48000.0);
    player.setLoop (loop);

    juce::AudioBuffer<float> chunk (2, 256);
    double beat = 0.0;
    for (int c = 0; c < 4; ++c)
    {
        chunk.clear();
        const double bpm = c < 2 ? 120.0 : 174.0;
        player.process (chunk, chunk.getNumSamples(), beat, bpm, true);
        beat += chunk.getNumSamples() * bpm / (60.0 * 48000.0);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < chunk.getNumSamples(); ++i)
                if (std::isnan (chunk.getSample (ch, i)))
                {
                    std::fprintf (stderr, "fuzz: the loop played a NaN\n");
                    std::abort();
                }
    }
    player.setLoop (nullptr);
    return 0;
}
