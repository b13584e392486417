// The PipeWire stream reader against the PipeWire server of the headless Wayland session,
// fed by a video producer of the test's own: what the portal's producer does not do here
// (the cursor beside the pictures, pictures the reader falls behind on, other layouts)
// is said by this one, picture by picture.
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "platform/pipewire_stream.h"
#include "wayland_session.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int kCursorMeta = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + 32 * 32 * 4;

// A connection to the session's PipeWire server, as the portal would hand one out.
UniqueFd ConnectToPipeWire(const std::string& runtimeDir) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = runtimeDir + "/pipewire-0";
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return UniqueFd();
    return fd;
}

// What the producer writes into one buffer's cursor metadata (nothing when `id` is 0).
struct CursorMeta {
    uint32_t id = 0;
    int x = 0, y = 0, xhot = 0, yhot = 0;
    bool bBitmap = false; // a new image follows
    uint32_t format = SPA_VIDEO_FORMAT_RGBA;
    int width = 0, height = 0;
    uint32_t rgba = 0; // every pixel, bytes in memory order
    bool bBitmapOffsetZero = false;
};

// A driving video source: each Send puts one picture (every pixel one value) and the
// given cursor metadata into the next free buffer and runs the graph once, which hands
// that buffer on (the process callback is left out: without real-time processing it
// would run a cycle later).
class TestProducer {
public:
    // `dataTypes`: the buffer memory it offers (SPA_DATA_* bits).
    TestProducer(UniqueFd fd, uint32_t videoFormat, uint32_t dataTypes = 1 << SPA_DATA_MemFd)
        : format(videoFormat), memory(dataTypes) {
        loop = pw_thread_loop_new("test-producer", nullptr);
        context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        pw_thread_loop_start(loop);
        pw_thread_loop_lock(loop);
        core = pw_context_connect_fd(context, fd.Release(), nullptr, 0);
        if (core) {
            stream = pw_stream_new(core, "tidra test producer",
                                   pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source",
                                                     PW_KEY_MEDIA_ROLE, "Screen", nullptr));
            events.version = PW_VERSION_STREAM_EVENTS;
            events.state_changed = OnState;
            events.param_changed = OnParam;
            events.add_buffer = OnAddBuffer;
            events.remove_buffer = OnRemoveBuffer;
            pw_stream_add_listener(stream, &listener, &events, this);
            uint8_t buffer[512];
            spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
            spa_rectangle size{kWidth, kHeight};
            spa_fraction rate{0, 1};
            const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format),
                SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                SPA_POD_Fraction(&rate)))};
            pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                              pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS),
                              params, 1);
        }
        pw_thread_loop_unlock(loop);
    }

    ~TestProducer() {
        pw_thread_loop_lock(loop);
        if (stream)
            pw_stream_destroy(stream);
        if (core)
            pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
    }
    TestProducer(const TestProducer&) = delete;
    TestProducer& operator=(const TestProducer&) = delete;

    // The node a reader connects to, once the producer is registered (0 before).
    uint32_t Node() {
        pw_thread_loop_lock(loop);
        const uint32_t id = bPaused && stream ? pw_stream_get_node_id(stream) : 0;
        pw_thread_loop_unlock(loop);
        return id == SPA_ID_INVALID ? 0 : id;
    }

    bool Streaming() {
        pw_thread_loop_lock(loop);
        const bool b = bStreaming;
        pw_thread_loop_unlock(loop);
        return b;
    }

    // Puts one picture into the graph and runs it once; false when no buffer came free.
    bool Send(uint32_t pixel, const CursorMeta& cursor = {}) {
        return WaitUntil([&] {
            pw_thread_loop_lock(loop);
            pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
            if (buffer) {
                Fill(buffer->buffer, pixel, cursor);
                pw_stream_queue_buffer(stream, buffer);
                pw_stream_trigger_process(stream);
            }
            pw_thread_loop_unlock(loop);
            return buffer != nullptr;
        });
    }

    // The stride the pictures are written with (wider than the picture, so a reader that
    // assumes packed rows reads the wrong pixels).
    static constexpr int kStride = kWidth * 4 + 64;

private:
    static void OnState(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<TestProducer*>(data);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            self->bPaused = true;
        self->bStreaming = state == PW_STREAM_STATE_STREAMING;
    }

    static void OnParam(void* data, uint32_t id, const spa_pod* param) {
        auto* self = static_cast<TestProducer*>(data);
        if (!param || id != SPA_PARAM_Format)
            return;
        uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[] = {
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                SPA_POD_CHOICE_RANGE_Int(4, 3, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                SPA_PARAM_BUFFERS_size, SPA_POD_Int(kStride * kHeight), SPA_PARAM_BUFFERS_stride,
                SPA_POD_Int(kStride), SPA_PARAM_BUFFERS_dataType,
                SPA_POD_CHOICE_FLAGS_Int(int(self->memory)))),
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
                SPA_POD_Int(sizeof(spa_meta_header)))),
            static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size, SPA_POD_Int(kCursorMeta)))};
        pw_stream_update_params(self->stream, params, 3);
    }

    static void OnAddBuffer(void*, pw_buffer* buffer) {
        spa_data& d = buffer->buffer->datas[0];
        const int fd = memfd_create("tidra-test-picture", MFD_CLOEXEC);
        const size_t size = size_t(kStride) * kHeight;
        if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
            return;
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            close(fd);
            return;
        }
        d.type = SPA_DATA_MemFd;
        d.flags = SPA_DATA_FLAG_READWRITE;
        d.fd = fd;
        d.mapoffset = 0;
        d.maxsize = uint32_t(size);
        d.data = map;
    }

    static void OnRemoveBuffer(void*, pw_buffer* buffer) {
        spa_data& d = buffer->buffer->datas[0];
        if (d.data)
            munmap(d.data, d.maxsize);
        if (d.fd >= 0)
            close(int(d.fd));
        d.data = nullptr;
        d.fd = -1;
    }

    static void Fill(spa_buffer* sb, uint32_t pixel, const CursorMeta& cursor) {
        spa_data& d = sb->datas[0];
        if (d.data) {
            for (int y = 0; y < kHeight; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.data) +
                                                        size_t(y) * kStride);
                for (int x = 0; x < kWidth; ++x)
                    row[x] = pixel;
            }
            d.chunk->offset = 0;
            d.chunk->stride = kStride;
            d.chunk->size = uint32_t(kStride * kHeight);
            d.chunk->flags = SPA_CHUNK_FLAG_NONE;
        }
        WriteCursor(sb, cursor);
    }

    static void WriteCursor(spa_buffer* sb, const CursorMeta& c) {
        spa_meta* meta = spa_buffer_find_meta(sb, SPA_META_Cursor);
        if (!meta || meta->size < sizeof(spa_meta_cursor))
            return;
        auto* mc = static_cast<spa_meta_cursor*>(meta->data);
        mc->id = c.id;
        mc->flags = 0;
        mc->position = {c.x, c.y};
        mc->hotspot = {c.xhot, c.yhot};
        mc->bitmap_offset = 0;
        if (!c.id || !c.bBitmap)
            return;
        mc->bitmap_offset = sizeof(spa_meta_cursor);
        auto* bitmap = SPA_PTROFF(mc, mc->bitmap_offset, spa_meta_bitmap);
        bitmap->format = c.format;
        bitmap->size = {uint32_t(c.width), uint32_t(c.height)};
        bitmap->stride = c.width * 4;
        bitmap->offset = c.bBitmapOffsetZero ? 0 : sizeof(spa_meta_bitmap);
        // Only as much as fits is written; a size too large for the metadata stays a lie.
        const size_t room = meta->size - sizeof(spa_meta_cursor) - sizeof(spa_meta_bitmap);
        auto* bits = SPA_PTROFF(bitmap, sizeof(spa_meta_bitmap), uint8_t);
        const size_t bytes = std::min(room, size_t(c.width) * size_t(c.height) * 4);
        for (size_t i = 0; i + 4 <= bytes; i += 4)
            std::memcpy(bits + i, &c.rgba, 4);
    }

    uint32_t format, memory;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    pw_stream_events events{};
    // On the loop thread, or under its lock.
    bool bPaused = false, bStreaming = false;
};

class PipeWireStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        session = WaylandSession::Find();
        if (!session)
            GTEST_SKIP() << "no Wayland session (run under scripts/with-services)";
    }

    // A producer of pictures in `format` and a reader connected to it, both streaming.
    void Start(uint32_t format = SPA_VIDEO_FORMAT_BGRx) {
        pw_init(nullptr, nullptr);
        producer = std::make_unique<TestProducer>(ConnectToPipeWire(session->runtimeDir), format);
        ASSERT_TRUE(WaitUntil([&] { return producer->Node() != 0; }));
        std::string error;
        reader = PipeWireStream::Connect(ConnectToPipeWire(session->runtimeDir), producer->Node(),
                                         error);
        ASSERT_TRUE(reader) << error;
        ASSERT_TRUE(WaitUntil([&] { return producer->Streaming(); }));
        // The producer may run before the reader's end of the link is ready, and a picture
        // sent then goes nowhere: one is sent until the reader has it, and put away.
        ASSERT_TRUE(WaitUntil([&] {
            producer->Send(0xFF000000u);
            return WaitUntil([&] { return reader->Frames() > 0; }, std::chrono::milliseconds(100));
        }));
        VideoFrame frame;
        ASSERT_TRUE(reader->Acquire(frame));
        reader->Release();
    }

    // Sends one picture and waits until the reader has it (not taken yet).
    void SendAndWait(uint32_t pixel, const CursorMeta& cursor = {}) {
        const uint64_t before = reader->Frames();
        ASSERT_TRUE(producer->Send(pixel, cursor));
        ASSERT_TRUE(WaitUntil([&] { return reader->Frames() > before; }));
    }

    std::optional<WaylandSession> session;
    std::unique_ptr<TestProducer> producer;
    std::unique_ptr<PipeWireStream> reader;
};

TEST_F(PipeWireStreamTest, TheNewestPictureWinsAndNoneIsHandedOutTwice) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Four pictures before the reader looks: only the last is there to take, and the
    // three it replaced went back to the producer (it has four buffers, so a fifth picture
    // finds a free one only if they did).
    for (uint32_t pixel = 1; pixel <= 4; ++pixel)
        ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF000000u | pixel));
    VideoFrame frame;
    ASSERT_TRUE(reader->Acquire(frame));
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    EXPECT_EQ(frame.stride, TestProducer::kStride);
    EXPECT_EQ(frame.layout, FrameLayout::Bgrx);
    const auto pixel = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(frame.data + size_t(y) * frame.stride)[x];
    };
    EXPECT_EQ(pixel(0, 0), 0xFF000004u);
    EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), 0xFF000004u);
    VideoFrame again;
    EXPECT_FALSE(reader->Acquire(again)); // nothing new: the held one is not handed out again
    // While the reader holds a picture, the producer goes on with the others.
    for (uint32_t pixel = 5; pixel <= 8; ++pixel)
        ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF000000u | pixel));
    EXPECT_EQ(pixel(0, 0), 0xFF000004u); // the held picture is not written over
    reader->Release();
    ASSERT_TRUE(reader->Acquire(frame));
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2), 0xFF000008u);
    reader->Release();
}

TEST_F(PipeWireStreamTest, RgbPicturesAreMarkedAsSuch) {
    ASSERT_NO_FATAL_FAILURE(Start(SPA_VIDEO_FORMAT_RGBx));
    ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF332211u));
    VideoFrame frame;
    ASSERT_TRUE(reader->Acquire(frame));
    EXPECT_EQ(frame.layout, FrameLayout::Rgbx);
    EXPECT_EQ(frame.data[0], 0x11);
    reader->Release();
}

TEST_F(PipeWireStreamTest, TheCursorBesideThePicturesIsRead) {
    ASSERT_NO_FATAL_FAILURE(Start());
    StreamCursor cursor;
    reader->Cursor(cursor);
    EXPECT_FALSE(cursor.bVisible); // the producer has not said anything yet

    CursorMeta meta;
    meta.id = 1;
    meta.x = 20;
    meta.y = 10;
    meta.xhot = 3;
    meta.yhot = 2;
    meta.bBitmap = true;
    meta.width = 8;
    meta.height = 6;
    meta.rgba = 0x80402010u; // R 0x10, G 0x20, B 0x40, A 0x80 in memory
    ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF000000u, meta));
    reader->Cursor(cursor);
    ASSERT_TRUE(cursor.bVisible);
    EXPECT_EQ(cursor.x, 20);
    EXPECT_EQ(cursor.y, 10);
    EXPECT_EQ(cursor.xhot, 3);
    EXPECT_EQ(cursor.yhot, 2);
    ASSERT_EQ(cursor.width, 8);
    ASSERT_EQ(cursor.height, 6);
    ASSERT_EQ(cursor.pixels.size(), 48u);
    EXPECT_EQ(cursor.pixels[0], 0x80102040u);
    EXPECT_EQ(cursor.pixels[47], 0x80102040u);
    const uint64_t shape = cursor.serial;

    // The pointer moves; the image is not sent again and stays.
    meta.bBitmap = false;
    meta.x = 30;
    ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF000000u, meta));
    reader->Cursor(cursor);
    EXPECT_TRUE(cursor.bVisible);
    EXPECT_EQ(cursor.x, 30);
    EXPECT_EQ(cursor.serial, shape);
    EXPECT_EQ(cursor.width, 8);

    // A buffer with no cursor news (id 0) changes nothing.
    ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF000000u, CursorMeta{}));
    reader->Cursor(cursor);
    EXPECT_TRUE(cursor.bVisible);
    EXPECT_EQ(cursor.x, 30);

    // An image with no pixels: the pointer left the picture.
    meta.bBitmap = true;
    meta.bBitmapOffsetZero = true;
    ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF000000u, meta));
    reader->Cursor(cursor);
    EXPECT_FALSE(cursor.bVisible);
}

// Producers the reader cannot agree with: what a GPU compositor may offer (dma-bufs), and
// pictures in a layout it does not read. The link fails on the server alone; the reader
// must say the stream ended (its owner shows the notice) instead of waiting for pictures.
struct Mismatch {
    const char* what;
    uint32_t format, memory;
    friend void PrintTo(const Mismatch& m, std::ostream* os) { *os << m.what; }
};

class PipeWireStreamMismatch : public PipeWireStreamTest,
                               public ::testing::WithParamInterface<Mismatch> {};

TEST_P(PipeWireStreamMismatch, EndsTheStreamRatherThanStallingIt) {
    pw_init(nullptr, nullptr);
    producer = std::make_unique<TestProducer>(ConnectToPipeWire(session->runtimeDir),
                                              GetParam().format, GetParam().memory);
    ASSERT_TRUE(WaitUntil([&] { return producer->Node() != 0; }));
    std::string error;
    reader =
        PipeWireStream::Connect(ConnectToPipeWire(session->runtimeDir), producer->Node(), error);
    ASSERT_TRUE(reader) << error;
    EXPECT_TRUE(WaitUntil([&] { return reader->Ended(); }));
    VideoFrame frame;
    EXPECT_FALSE(reader->Acquire(frame));
}

INSTANTIATE_TEST_SUITE_P(
    Producers, PipeWireStreamMismatch,
    ::testing::Values(Mismatch{"OnlyDmaBufs", SPA_VIDEO_FORMAT_BGRx, 1 << SPA_DATA_DmaBuf},
                      Mismatch{"OnlyPlanarPictures", SPA_VIDEO_FORMAT_NV12, 1 << SPA_DATA_MemFd}),
    [](const auto& info) { return std::string(info.param.what); });

// Images the reader cannot take keep what it had, and read nothing outside the metadata.
struct BadBitmap {
    const char* what;
    uint32_t format;
    int width, height;
    friend void PrintTo(const BadBitmap& b, std::ostream* os) { *os << b.what; }
};

class PipeWireStreamBadCursor : public PipeWireStreamTest,
                                public ::testing::WithParamInterface<BadBitmap> {};

TEST_P(PipeWireStreamBadCursor, LeavesTheImageItHad) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CursorMeta meta;
    meta.id = 1;
    meta.bBitmap = true;
    meta.width = meta.height = 4;
    meta.rgba = 0xFF0000FFu;
    ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF000000u, meta));
    StreamCursor cursor;
    reader->Cursor(cursor);
    ASSERT_TRUE(cursor.bVisible);
    const uint64_t shape = cursor.serial;

    meta.format = GetParam().format;
    meta.width = GetParam().width;
    meta.height = GetParam().height;
    meta.rgba = 0xFF00FF00u;
    meta.x = 7;
    ASSERT_NO_FATAL_FAILURE(SendAndWait(0xFF000000u, meta));
    reader->Cursor(cursor);
    EXPECT_TRUE(cursor.bVisible);
    EXPECT_EQ(cursor.x, 7); // the position is news all the same
    EXPECT_EQ(cursor.serial, shape);
    EXPECT_EQ(cursor.width, 4);
    EXPECT_EQ(cursor.pixels[0], 0xFFFF0000u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, PipeWireStreamBadCursor,
    ::testing::Values(BadBitmap{"LargerThanItsMetadata", SPA_VIDEO_FORMAT_RGBA, 32, 33},
                      BadBitmap{"WiderThanAnyCursor", SPA_VIDEO_FORMAT_RGBA, 4096, 1},
                      BadBitmap{"InALayoutNotRead", SPA_VIDEO_FORMAT_NV12, 4, 4}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
