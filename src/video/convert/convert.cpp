/*
 * Converts rows of packed BGRA pixels to planar I420, picking one of three row converters at run
 * time. Convert444To420 checks the geometry, steps the requested path down until the processor
 * supports it, then passes the row range to the matching converter in convert_internal.
 * ConvertRowSplit cuts a frame into ranges that begin on even rows, so threads given different
 * ranges share no luma or chroma row.
 */
#include "video/convert/convert.h"

#include "video/convert/convert_internal.h"

namespace convert_internal {

void ConvertRowsPlain(const uint8_t* input, int width, int pitch, int startY, int endY,
                      const Planes420& output) {
    for (int y = startY; y < endY; y += 2) {
        const uint8_t* row0 = input + static_cast<ptrdiff_t>(y) * pitch;
        uint8_t* y0 = output.plane[0] + static_cast<ptrdiff_t>(y) * output.stride[0];
        // Two luma rows share one chroma row, and startY is even, so the division is exact: rows 6
        // and 7 write chroma row 3.
        uint8_t* u = output.plane[1] + static_cast<ptrdiff_t>(y / 2) * output.stride[1];
        uint8_t* v = output.plane[2] + static_cast<ptrdiff_t>(y / 2) * output.stride[2];
        ConvertPairPlain(row0, row0 + pitch, 0, width, y0, y0 + output.stride[0], u, v);
    }
}

} // namespace convert_internal

bool ConvertPathSupported(ConvertPath path) {
    switch (path) {
    case ConvertPath::Plain:
        return true;
#if defined(__x86_64__) || defined(__i386__)
    case ConvertPath::SSE2:
        return __builtin_cpu_supports("sse2");
    case ConvertPath::AVX2:
        return __builtin_cpu_supports("avx2");
#else
    case ConvertPath::SSE2:
    case ConvertPath::AVX2:
        return false;
#endif
    }
    return false;
}

ConvertPath BestConvertPath() {
    for (ConvertPath path : {ConvertPath::AVX2, ConvertPath::SSE2})
        if (ConvertPathSupported(path))
            return path;
    return ConvertPath::Plain;
}

std::string_view ConvertPathName(ConvertPath path) {
    switch (path) {
    case ConvertPath::Plain:
        return "plain";
    case ConvertPath::SSE2:
        return "SSE2";
    case ConvertPath::AVX2:
        return "AVX2";
    }
    return "?";
}

bool Convert444To420(const uint8_t* input, int width, int pitch, int startY, int endY,
                     const Planes420& output, ConvertPath path) {
    if (!convert_internal::ValidGeometry(input, width, pitch, startY, endY, output))
        return false;
    // An empty range is a success; ConvertRowSplit produces some when there are more workers than
    // rows.
    if (startY == endY)
        return true;

    // The order of these two tests lets a request drop twice, from AVX2 to SSE2 and on to Plain.
    if (path == ConvertPath::AVX2 && !ConvertPathSupported(ConvertPath::AVX2))
        path = ConvertPath::SSE2;
    if (path == ConvertPath::SSE2 && !ConvertPathSupported(ConvertPath::SSE2))
        path = ConvertPath::Plain;

    switch (path) {
    case ConvertPath::AVX2:
        convert_internal::ConvertRowsAVX2(input, width, pitch, startY, endY, output);
        break;
    case ConvertPath::SSE2:
        convert_internal::ConvertRowsSSE2(input, width, pitch, startY, endY, output);
        break;
    case ConvertPath::Plain:
        convert_internal::ConvertRowsPlain(input, width, pitch, startY, endY, output);
        break;
    }
    return true;
}

int ConvertWorkerCount(int totalCores) {
    return totalCores - 2 < 2 ? 1 : totalCores - 2;
}

std::vector<RowRange> ConvertRowSplit(int height, int workers) {
    std::vector<RowRange> rows;
    if (workers < 1)
        workers = 1;
    int start = 0;
    for (int i = 0; i < workers; i++) {
        // Clearing the low bit keeps row pairs whole: 1080 rows on 8 workers are 135 each, so the
        // first ranges end at 134, 270 and 404. The last one ends at height and so takes the rows
        // the division leaves over.
        int end = (i == workers - 1) ? height : ((height / workers) * (i + 1)) & ~1;
        rows.push_back({start, end});
        start = end;
    }
    return rows;
}
