// 4:2:0 conversion of the colour-converted output frame for the video encoder.
//
// The conversion shaders write one BGRA pixel per output pixel with luma in the green
// byte, Cb in the blue byte and Cr in the red byte (alpha unused). The encoder takes
// planar I420: a Y plane of width x height, then Cb and Cr planes of (width / 2) x
// (height / 2). Each Y byte is the green byte of its pixel; each chroma byte is the
// truncating average ((a + b + c + d) >> 2) of the blue (Cb) or red (Cr) bytes of its
// 2x2 block.
//
// Every code path (plain, SSE2, AVX2) gives identical bytes; the fast ones only differ
// in how many pixels they take at a time. Rows are converted in pairs, so a row range
// starts on an even row; the width and height of a frame are even (the output size has
// its width cleared to a multiple of 4 and its height to a multiple of 2).
//
// Thread safety: Convert444To420 is a pure function of its arguments; several threads may
// convert disjoint row ranges of the same frame at once (that is what the workers do).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

enum class ConvertPath {
    Plain,
    SSE2,
    AVX2,
};

// The fastest path this processor runs (AVX2, else SSE2, else Plain).
ConvertPath BestConvertPath();
// False for a SIMD path the processor (or this build's architecture) lacks.
bool ConvertPathSupported(ConvertPath path);
std::string_view ConvertPathName(ConvertPath path);

// The output planes of one picture: I420, Y then Cb then Cr, each with its own stride
// in bytes. Not owning (for x264: the picture's img.plane / img.i_stride).
struct Planes420 {
    uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};

// Converts rows [startY, endY) of the BGRA image `input` (pitch in bytes per row) of
// `width` pixels into the planes. startY and endY must be even, width even and > 0;
// the function writes Y rows startY..endY-1 and chroma rows startY/2..endY/2-1 and reads
// nothing outside those input rows. A path the processor lacks falls back to the next
// one down. Returns false (and writes nothing) when the geometry breaks these rules.
bool Convert444To420(const uint8_t* input, int width, int pitch, int startY, int endY,
                     const Planes420& output, ConvertPath path);

// Worker count for the conversion on a machine with `totalCores` cores: cores - 2, but 1
// when that is below 2 (so 2 and 3 cores give one worker, 4 cores two).
int ConvertWorkerCount(int totalCores);

struct RowRange {
    int start = 0;
    int end = 0;
};

// The rows each of `workers` workers converts out of `height` (even): worker i starts
// where worker i-1 ended; its end is (height / workers) x (i + 1) rounded down to even,
// the last worker's the height. 720 rows on 2 workers split at 360; on 3 at 240 and 480.
std::vector<RowRange> ConvertRowSplit(int height, int workers);

// The conversion threads of the video loop: one thread per row range, each driven by two
// auto-reset events (convert, complete) so the video thread can hand a frame over, go on
// with its own work and collect the result one frame later.
//
//   ConvertWorkers workers(ConvertWorkerCount(OSGetTotalCores()), width, height, path);
//   workers.Start(mapped, pitch, planesOfPicture);   // returns at once
//   ...                                              // encode the previous picture
//   workers.Wait();                                  // all rows are in the planes
//
// Start and Wait are called by one thread (the video thread). The input and the planes
// must stay valid and untouched by the caller from Start until Wait returns. Start while
// a frame is still being converted is a programming error (fatal). Destruction waits for
// a frame in flight, then ends the threads.
class ConvertWorkers {
public:
    ConvertWorkers(int workers, int width, int height, ConvertPath path);
    ~ConvertWorkers();
    ConvertWorkers(const ConvertWorkers&) = delete;
    ConvertWorkers& operator=(const ConvertWorkers&) = delete;

    int Count() const;
    const std::vector<RowRange>& Rows() const { return rows; }

    // False (nothing started) when the frame breaks the rules of Convert444To420.
    bool Start(const uint8_t* input, int pitch, const Planes420& output);
    // Waits for the frame given to Start; returns at once when none is in flight.
    void Wait();
    bool Busy() const { return bBusy; }

private:
    struct Worker;
    std::vector<RowRange> rows;
    std::vector<std::unique_ptr<Worker>> workers;
    int width;
    int height;
    bool bBusy = false;
};
