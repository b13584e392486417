// The checks every end-to-end recording goes through: what the independent decoders read of
// it, its timing, its picture against the screen and its sound against the tone.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "session_support.h"

struct Expected {
    std::string audioCodec; // ffprobe's name: "aac" or "mp3"
    int fps = 30;
    int encodedFrames = 0;             // what the session says it encoded; 0: not known
    double sessionSeconds = -1;        // how long the session was asked to run; < 0: not known
    double maxStartGap = 0.05;         // between the first sound and the first picture
    bool bWholeSecondDuration = false; // the container states its duration in whole seconds
    std::vector<std::string> toleratedWarnings; // ffprobe lines known and reported elsewhere
};

// The presentation times of the file's pictures in the order they are shown (seconds).
std::vector<double> FrameTimes(const std::string& file);

// Where a stream ("v:0", "a:0") ends: its latest presentation time plus its packet's
// duration, or `defaultDuration` where the container gives none.
double StreamEnd(const std::string& file, const char* stream, double defaultDuration);

// Runs every check on `file` with gtest assertions; prints the measured figures.
void CheckRecording(const std::string& file, const Expected& expected);

// What a full decode of `file` (every stream, every packet) warns about, without the lines
// holding one of `tolerated`.
std::string DecodeWarnings(const std::string& file, const std::vector<std::string>& tolerated = {});

// Every picture's presentation time lies on the frame grid of `fps` counted from the first
// (within the millisecond the times are stamped in): no jitter, no drift, a late picture
// keeps its slot or leaves it empty. Prints the spread of the intervals.
void CheckFrameGrid(const std::string& file, int fps);
