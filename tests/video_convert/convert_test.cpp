/*
 * Checks the BGRA to I420 conversion on several code paths, and how rows are divided among
 * workers. Byte 1 of each pixel is copied to plane 0, while bytes 0 and 2 are averaged over 2x2
 * blocks into planes 1 and 2. Results are compared with a slow reference or with values worked out
 * by hand. Picture buffers start out filled with guard bytes, so comparing them whole also catches
 * writes into the padding.
 */
#include "video/convert/convert.h"

#include <gtest/gtest.h>

#include "convert_fixture.h"

namespace {

const ConvertPath kPaths[] = {ConvertPath::Plain, ConvertPath::SSE2, ConvertPath::AVX2};

// Widths around the 16- and 32-pixel steps of the fast paths, and real output sizes.
const int kWidths[] = {2, 4, 6, 14, 16, 18, 30, 32, 34, 46, 62, 64, 66, 94, 1280, 1364, 1918};
// Even heights only, since one chroma row covers two luma rows; height 2 leaves a single chroma
// row.
const int kHeights[] = {2, 4, 6, 10, 720};

TEST(Convert444To420, EveryPathMatchesTheReferenceOnRandomFrames) {
    uint32_t seed = 1;
    for (ConvertPath path : kPaths) {
        if (!ConvertPathSupported(path)) {
            // A missing path is a failure here, so a run cannot pass with a path left uncompared.
            // It is non-fatal, so the remaining paths are still tested.
            ADD_FAILURE() << ConvertPathName(path) << " not supported here; not compared";
            continue;
        }
        for (int w : kWidths)
            for (int h : kHeights) {
                if (w * h > 1280 * 720 && h != 720)
                    continue;
                TestFrame frame(w, h);
                // The seed moves on for each frame, so contents differ between sizes and paths,
                // yet a failing frame comes back identically on the next run.
                frame.FillRandom(seed++);
                TestPicture want = Reference(frame);
                TestPicture got(w, h);
                ASSERT_TRUE(
                    Convert444To420(frame.bgra.data(), w, frame.pitch, 0, h, got.Planes(), path));
                // Equality covers the whole plane buffers, padding included, so a single
                // overwritten guard byte fails it.
                EXPECT_TRUE(got == want) << ConvertPathName(path) << " " << w << "x" << h;
            }
    }
}

// Extreme values: a truncating average of four 255s must stay 255 (no overflow in
// 8-bit lanes) and of 1, 1, 1, 0 must be 0 (truncation, not rounding).
TEST(Convert444To420, ExtremeValuesAverageByTruncation) {
    struct Case {
        const char* name;
        uint8_t top[8], bottom[8]; // two BGRA pixels per row
        // Luma is listed top left, top right, bottom left, bottom right; cb comes from byte 0 and
        // cr from byte 2.
        uint8_t y[4], cb, cr;
    };
    // In "truncates", byte 2 sums to 3+3+3+2 = 11, and 11/4 gives 2 where rounding would give 3.
    // In "mixed", byte 0 sums to 806, giving 201, and byte 2 to 406, giving 101.
    const Case cases[] = {
        {"all 255",
         {255, 255, 255, 255, 255, 255, 255, 255},
         {255, 255, 255, 255, 255, 255, 255, 255},
         {255, 255, 255, 255},
         255,
         255},
        {"truncates",
         {1, 10, 3, 0, 1, 20, 3, 0},
         {1, 30, 3, 0, 0, 40, 2, 0},
         {10, 20, 30, 40},
         0,
         2},
        {"alpha ignored",
         {0, 0, 0, 255, 0, 0, 0, 255},
         {0, 0, 0, 255, 0, 0, 0, 255},
         {0, 0, 0, 0},
         0,
         0},
        {"mixed",
         {200, 1, 100, 0, 201, 2, 101, 0},
         {202, 3, 102, 0, 203, 4, 103, 0},
         {1, 2, 3, 4},
         201,
         101},
    };
    for (ConvertPath path : kPaths) {
        // Skipped quietly, because the random-frame test already reports an unsupported path.
        if (!ConvertPathSupported(path))
            continue;
        for (const Case& c : cases) {
            // Repeat the 2x2 block across a frame wide enough for every path's step.
            const int w = 66, h = 4;
            // Width 66 is two 32-pixel steps plus 2 pixels, so the leftover columns at the row end
            // are checked too.
            TestFrame frame(w, h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x += 2)
                    std::copy_n((y & 1) ? c.bottom : c.top, 8, frame.Pixel(x, y));
            TestPicture pic(w, h);
            ASSERT_TRUE(
                Convert444To420(frame.bgra.data(), w, frame.pitch, 0, h, pic.Planes(), path));
            // The index folds a position back into the repeated block: pixel (3,1) gives 1*2+1, so
            // c.y[3].
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    ASSERT_EQ(pic.plane[0][y * pic.stride[0] + x], c.y[(y & 1) * 2 + (x & 1)])
                        << c.name << " " << ConvertPathName(path) << " at " << x << "," << y;
            for (int y = 0; y < h / 2; y++)
                for (int x = 0; x < w / 2; x++) {
                    ASSERT_EQ(pic.plane[1][y * pic.stride[1] + x], c.cb) << c.name;
                    ASSERT_EQ(pic.plane[2][y * pic.stride[2] + x], c.cr) << c.name;
                }
        }
    }
}

// Converting a row range writes exactly those rows: the workers rely on it to fill one
// picture together without touching each other's rows.
TEST(Convert444To420, RowRangeTouchesOnlyItsRows) {
    // Width 130 also leaves 2 pixels after the 32-pixel steps, and 24 rows leave untouched rows on
    // both sides of the range.
    const int w = 130, h = 24;
    TestFrame frame(w, h);
    frame.FillRandom(99);
    TestPicture full = Reference(frame);
    for (ConvertPath path : kPaths) {
        if (!ConvertPathSupported(path))
            continue;
        TestPicture pic(w, h);
        // The end row is exclusive: luma rows 8 to 13 are converted, which are chroma rows 4 to 6.
        ASSERT_TRUE(Convert444To420(frame.bgra.data(), w, frame.pitch, 8, 14, pic.Planes(), path));
        for (int i = 0; i < 3; i++) {
            int rows = i ? h / 2 : h, lo = i ? 4 : 8, hi = i ? 7 : 14;
            for (int y = 0; y < rows; y++)
                for (int x = 0; x < pic.stride[i]; x++) {
                    // Outside the row range, and in the stride padding of rows inside it, the
                    // guard must survive. Both pictures have the same strides, so one index fits
                    // both.
                    uint8_t want = (y >= lo && y < hi && x < (i ? w / 2 : w))
                                       ? full.plane[i][y * full.stride[i] + x]
                                       : kGuard;
                    ASSERT_EQ(pic.plane[i][y * pic.stride[i] + x], want)
                        << ConvertPathName(path) << " plane " << i << " at " << x << "," << y;
                }
        }
    }
}

TEST(Convert444To420, RejectsGeometryItCannotConvert) {
    TestFrame frame(16, 8);
    TestPicture pic(16, 8);
    Planes420 planes = pic.Planes();
    Planes420 narrow = planes;
    // Width 16 needs 8 chroma samples per row, so a stride of 7 is one short.
    narrow.stride[1] = 7;
    Planes420 missing = planes;
    missing.plane[2] = nullptr;
    struct Case {
        const char* name;
        const uint8_t* input;
        int width, pitch, startY, endY;
        Planes420 out;
    };
    const uint8_t* in = frame.bgra.data();
    // Each case breaks one condition and keeps the rest valid, so a refusal points to that
    // condition. A pitch of 60 holds 15 pixels of 4 bytes, one fewer than the width.
    const Case cases[] = {
        {"odd width", in, 15, frame.pitch, 0, 8, planes},
        {"zero width", in, 0, frame.pitch, 0, 8, planes},
        {"odd start", in, 16, frame.pitch, 1, 8, planes},
        {"odd end", in, 16, frame.pitch, 0, 7, planes},
        {"end before start", in, 16, frame.pitch, 6, 2, planes},
        {"pitch too small", in, 16, 60, 0, 8, planes},
        {"chroma stride too small", in, 16, frame.pitch, 0, 8, narrow},
        {"missing plane", in, 16, frame.pitch, 0, 8, missing},
        {"no input", nullptr, 16, frame.pitch, 0, 8, planes},
    };
    // There is no support check here: the call has to return false for each path, whether or not
    // the CPU has it.
    for (const Case& c : cases)
        for (ConvertPath path : kPaths)
            EXPECT_FALSE(Convert444To420(c.input, c.width, c.pitch, c.startY, c.endY, c.out, path))
                << c.name;
    // All the plane sets point into pic, so one comparison with a fresh, guard-filled picture
    // covers every call above.
    EXPECT_TRUE(pic == TestPicture(16, 8)) << "a rejected call wrote into the planes";
}

TEST(ConvertWorkerSplit, WorkerCountByCores) {
    // The expected count is two fewer than the cores but at least one: 3 cores give 1 worker, 15
    // give 13.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {15, 13}};
    for (auto [cores, workers] : cases)
        EXPECT_EQ(ConvertWorkerCount(cores), workers) << cores << " cores";
}

TEST(ConvertWorkerSplit, RowsAreEvenContiguousAndCoverTheFrame) {
    struct Case {
        int height, workers;
        std::vector<int> ends;
    };
    // The ends follow from the whole-number share, multiplied by the worker's position and rounded
    // down to even, with the last worker taking the rest. For 718 rows and 4 workers the share is
    // 179, so 179, 358 and 537 become 178, 358 and 536, and the last end is 718.
    const Case cases[] = {
        {720, 1, {720}},
        {720, 2, {360, 720}},
        {720, 3, {240, 480, 720}},
        {1080, 4, {270, 540, 810, 1080}},
        {718, 4, {178, 358, 536, 718}},
        {768, 13, {58, 118, 176, 236, 294, 354, 412, 472, 530, 590, 648, 708, 768}},
    };
    for (const Case& c : cases) {
        std::vector<RowRange> rows = ConvertRowSplit(c.height, c.workers);
        // Fatal on mismatch, because the loop below indexes c.ends by the returned size.
        ASSERT_EQ(rows.size(), c.ends.size()) << c.height << "/" << c.workers;
        int start = 0;
        for (size_t i = 0; i < rows.size(); i++) {
            EXPECT_EQ(rows[i].start, start);
            EXPECT_EQ(rows[i].end, c.ends[i]) << c.height << "/" << c.workers << " worker " << i;
            // An odd end would split a chroma row between two workers, and the conversion refuses
            // odd bounds.
            EXPECT_EQ(rows[i].end % 2, 0);
            // Carrying the end forward makes the next check fail on a gap or an overlap.
            start = rows[i].end;
        }
    }
}

} // namespace
