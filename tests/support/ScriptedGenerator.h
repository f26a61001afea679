#pragma once

#include "processor/LoopPlayer.h"
#include "support/TestSignals.h"
#include "video/generator/LoopGenerator.h"

#include <vector>

namespace torvelin::test
{

// A loop generator that records what the page sends and answers only when a test tells it to.
struct ScriptedGenerator : LoopGenerator
{
    struct Sent
    {
        juce::String command;
        juce::var payload;
    };

    void send (const juce::String& command, const juce::var& payload) override { sent.push_back ({ command, payload }); }
    juce::Component* component() override { return &child; }

    void becomeReady() { onReady(); }

    // WAV bytes of a short synthetic stereo loop, as writeLoopWav makes them.
    static juce::MemoryBlock loopWav (int frames = 4800, double hz = 220.0)
    {
        LoopData loop;
        loop.sampleRate = 48000.0;
        loop.audio = sineBuffer (2, frames, hz, 48000.0, 0.4f);
        juce::MemoryBlock bytes;
        writeLoopWav (loop, std::make_unique<juce::MemoryOutputStream> (bytes, false), 24);
        return bytes;
    }

    // Answers the request with the given id with a loop.
    void answerLoop (int id, const juce::String& mood = "rage", int seed = 255, double bpm = 139.6)
    {
        auto* a = new juce::DynamicObject();
        a->setProperty ("id", id);
        a->setProperty ("wav", juce::var (loopWav()));
        a->setProperty ("bpm", bpm);
        a->setProperty ("bars", 4);
        a->setProperty ("seed", seed);
        a->setProperty ("key", "G# min");
        a->setProperty ("style", "trap");
        a->setProperty ("kit", "trap_Short");
        a->setProperty ("srcId", 40 + id);
        a->setProperty ("mood", mood);
        onAnswer (juce::var (a));
    }

    void answer (int id, const char* name, const juce::var& value)
    {
        auto* a = new juce::DynamicObject();
        a->setProperty ("id", id);
        a->setProperty (name, value);
        onAnswer (juce::var (a));
    }

    int lastId() const { return sent.empty() ? 0 : (int) sent.back().payload["id"]; }

    std::vector<Sent> sent;
    juce::Component child;
};

} // namespace torvelin::test
