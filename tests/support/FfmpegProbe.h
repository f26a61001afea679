#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// FFmpeg's own programs (package ffmpeg) run on a written video file, for the video tests on Linux.
namespace torvelin::test
{

struct ProgramRun
{
    int exitCode = -1;
    juce::String output;
};

inline ProgramRun runProgram (const juce::StringArray& args)
{
    juce::ChildProcess process;
    ProgramRun result;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120'000))
        result.exitCode = (int) process.getExitCode();
    return result;
}

// ffprobe's view of the file's streams and format, as JSON.
inline juce::var probeVideo (const juce::File& f)
{
    const auto r = runProgram ({ "ffprobe", "-v", "error", "-show_entries",
                                 "stream=codec_name,width,height,pix_fmt,color_space,r_frame_rate,avg_frame_rate,nb_frames,sample_rate,channels,duration:format=format_name",
                                 "-of", "json", f.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return juce::JSON::parse (r.output);
}

} // namespace torvelin::test
