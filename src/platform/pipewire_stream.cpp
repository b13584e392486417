/*
 * Receives screen pictures from a PipeWire node and lends them to a reader one at a time. On the
 * loop thread OnProcess keeps the newest usable buffer in latest; on the reader's thread Acquire
 * moves it to held and exposes its memory, and Release or the next successful take puts it in
 * returned. From there the loop thread gives it back to the producer, woken by requeueEvent or by
 * the next picture. One mutex guards this hand-over, the picture format and the cursor, which
 * travels as metadata beside the pictures. A lost connection, stream or link sets bEnded in the
 * owner.
 */
#include "platform/pipewire_stream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Several streams may be connected in one process, also from different threads; call_once makes
// them share one pw_init.
void InitPipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// Room for a cursor image of up to w x h pixels in a buffer's cursor metadata.
constexpr int CursorMetaSize(int w, int h) {
    // For 64 x 64 this is 16384 bytes of pixels on top of the two headers.
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}
// Limits both the metadata size offered in OnParamChanged and the images ReadCursor accepts. At
// 1024 a side the pixels take 4 MiB, which the int arithmetic above holds easily.
constexpr int kLargestCursor = 1024;

// One pixel of a cursor image in the packed 0xAARRGGBB the blender takes; false for a
// layout we do not read.
bool CursorPixelReader(uint32_t format, int& r, int& g, int& b, int& a) {
    // The results are byte positions within a 4-byte pixel, not colour values, and -1 for a means
    // no alpha, which ReadCursor turns into opaque. In BGRA the bytes 10 20 30 FF have b at 0, g
    // at 1, r at 2 and a at 3, and are packed as 0xFF302010.
    switch (format) {
    case SPA_VIDEO_FORMAT_RGBA:
    case SPA_VIDEO_FORMAT_RGBx:
        r = 0, g = 1, b = 2, a = format == SPA_VIDEO_FORMAT_RGBA ? 3 : -1;
        return true;
    case SPA_VIDEO_FORMAT_BGRA:
    case SPA_VIDEO_FORMAT_BGRx:
        b = 0, g = 1, r = 2, a = format == SPA_VIDEO_FORMAT_BGRA ? 3 : -1;
        return true;
    case SPA_VIDEO_FORMAT_ARGB:
        a = 0, r = 1, g = 2, b = 3;
        return true;
    case SPA_VIDEO_FORMAT_ABGR:
        a = 0, b = 1, g = 2, r = 3;
        return true;
    default:
        return false;
    }
}

} // namespace

// A buffer taken from the stream and kept here sits in one place at a time: latest, held or
// returned. It leaves by being queued to the producer again, or by being forgotten in
// OnRemoveBuffer.
struct PipeWireStream::Impl {
    PipeWireStream* owner = nullptr;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    // Lets the reader's thread have QueueReturned run on the loop thread, even when no further
    // picture arrives to trigger OnProcess.
    spa_source* requeueEvent = nullptr;
    bool bStreaming = false; // on the loop thread: the stream got past connecting

    // The links into our node, watched because a link whose two ends agree on no format
    // or buffer memory fails on the server alone: the stream itself just never starts.
    // Loop thread only.
    struct LinkWatch {
        Impl* impl = nullptr;
        pw_proxy* proxy = nullptr;
        spa_hook listener{};
    };
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    // Held by pointer because PipeWire links the listener hook into a list by its address and
    // passes the LinkWatch back to OnLinkInfo; growing the vector must not move either.
    std::vector<std::unique_ptr<LinkWatch>> links;

    mutable std::mutex mutex; // guards the members below, shared by the loop thread and the reader
    std::condition_variable heldReleased;
    pw_buffer* latest = nullptr;      // arrived, not taken yet
    pw_buffer* held = nullptr;        // taken by the reader
    std::vector<pw_buffer*> returned; // given back by the reader, for the loop to queue
    int width = 0, height = 0;
    FrameLayout layout = FrameLayout::Bgrx;
    StreamCursor cursor;

    std::vector<uint32_t> cursorScratch; // loop thread: the next cursor image, converted

    // Loop thread: takes in what a buffer's cursor metadata says, whether or not the buffer
    // carries a picture (a pointer moving over a still screen comes without one). The
    // producer's sizes and offsets are not trusted to stay inside the metadata. The image is
    // converted before the lock is taken, so the reader never waits for that.
    void ReadCursor(const spa_buffer* sb) {
        const spa_meta* meta = spa_buffer_find_meta(sb, SPA_META_Cursor);
        if (!meta || meta->size < sizeof(spa_meta_cursor))
            return;
        const auto* mc = static_cast<const spa_meta_cursor*>(meta->data);
        if (!spa_meta_cursor_is_valid(mc))
            return; // nothing new
        // Same leaves the image and its serial alone while the position still changes; an image
        // that cannot be read also ends up here, so the previous one stays.
        enum class Image { Same, Gone, New } image = Image::Same;
        int w = 0, h = 0;
        // An offset inside the cursor header, 0 included, means that no bitmap came along. The sum
        // is made in 64 bits so that a huge offset cannot wrap around and pass.
        if (mc->bitmap_offset >= sizeof(spa_meta_cursor) &&
            uint64_t(mc->bitmap_offset) + sizeof(spa_meta_bitmap) <= meta->size) {
            const auto* bitmap = SPA_PTROFF(mc, mc->bitmap_offset, const spa_meta_bitmap);
            w = int(bitmap->size.width);
            h = int(bitmap->size.height);
            int r = 0, g = 0, b = 0, a = 0;
            // A negative stride becomes 0 and fails the comparison with w * 4 below, where a plain
            // cast would have made it enormous.
            const uint64_t stride = uint64_t(std::max(bitmap->stride, 0));
            if (!spa_meta_bitmap_is_valid(bitmap)) {
                // no new image
            } else if (bitmap->offset == 0 || w == 0 || h == 0) {
                image = Image::Gone; // the pointer is not over the picture
            } else if (CursorPixelReader(bitmap->format, r, g, b, a) && w <= kLargestCursor &&
                       h <= kLargestCursor && stride >= uint64_t(w) * 4 &&
                       bitmap->offset >= sizeof(spa_meta_bitmap) &&
                       uint64_t(mc->bitmap_offset) + bitmap->offset + stride * uint64_t(h - 1) +
                               uint64_t(w) * 4 <=
                           meta->size) {
                // The size test counts the last row without its padding: 24 x 24 pixels at stride
                // 128 need 128 * 23 + 96 = 3040 bytes after the two offsets.
                const auto* bits = SPA_PTROFF(bitmap, bitmap->offset, const uint8_t);
                cursorScratch.resize(size_t(w) * size_t(h));
                for (int y = 0; y < h; ++y) {
                    const uint8_t* p = bits + stride * uint64_t(y);
                    uint32_t* out = cursorScratch.data() + size_t(y) * size_t(w);
                    for (int x = 0; x < w; ++x, p += 4)
                        out[x] = uint32_t(a < 0 ? 255 : p[a]) << 24 | uint32_t(p[r]) << 16 |
                                 uint32_t(p[g]) << 8 | p[b];
                }
                image = Image::New;
            }
        }
        std::lock_guard lock(mutex);
        cursor.x = mc->position.x;
        cursor.y = mc->position.y;
        if (image == Image::Gone) {
            cursor.bVisible = false;
        } else if (image == Image::New) {
            // Swapping keeps the time under the lock short and leaves the old storage for the next
            // conversion.
            cursor.pixels.swap(cursorScratch);
            cursor.width = w;
            cursor.height = h;
            cursor.xhot = mc->hotspot.x;
            cursor.yhot = mc->hotspot.y;
            cursor.bVisible = true;
            // Tells Cursor that the image changed; a mere movement leaves the serial as it is.
            ++cursor.serial;
        }
    }

    // Loop thread: hands the buffers the reader gave back to the producer.
    void QueueReturned() {
        std::lock_guard lock(mutex);
        for (pw_buffer* b : returned)
            pw_stream_queue_buffer(stream, b);
        returned.clear();
    }

    // The count is ignored because one run empties the whole list, however often the reader
    // signalled.
    static void OnRequeue(void* data, uint64_t) { static_cast<Impl*>(data)->QueueReturned(); }

    static void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
        auto* self = static_cast<Impl*>(data);
        // A broken pipe on the core object means that the server connection is gone. Errors on
        // other objects, or with other codes, do not end the capture here.
        if (id == PW_ID_CORE && res == -EPIPE) {
            pw_log_warn("capture connection lost: %s", message);
            self->owner->bEnded = true;
        }
    }

    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<Impl*>(data);
        // PAUSED counts as started too. UNCONNECTED ends the capture only after this point has
        // been reached, while ERROR ends it at any time.
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
            self->bStreaming = true;
        if (state == PW_STREAM_STATE_ERROR ||
            (state == PW_STREAM_STATE_UNCONNECTED && self->bStreaming))
            self->owner->bEnded = true;
    }

    static void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        // A null param reports that the format was cleared; the last size and layout stay until a
        // new format arrives.
        if (!param || id != SPA_PARAM_Format)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        {
            // Acquire reads these three together on the reader's thread, so they must change as
            // one.
            std::lock_guard lock(self->mutex);
            self->width = int(info.size.width);
            self->height = int(info.size.height);
            self->layout =
                info.format == SPA_VIDEO_FORMAT_RGBx || info.format == SPA_VIDEO_FORMAT_RGBA
                    ? FrameLayout::Rgbx
                    : FrameLayout::Bgrx;
        }
        // The finished params point into this stack buffer, so it has to stay in scope until
        // pw_stream_update_params has been called.
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[3];
        // Memfd and plain memory are the only types accepted, because the reader needs pixels it
        // can reach through a CPU pointer.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
            // One picture waiting for the reader, one read and one being drawn, so the
            // producer always has a buffer to draw into; more when it offers them.
            SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 3, 8),
            SPA_PARAM_BUFFERS_dataType,
            SPA_POD_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        // Asks for the header metadata whose corrupted flag Usable looks at.
        params[1] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                       SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                                       SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        // The pointer beside the pictures, for the portal's metadata cursor mode; producers
        // that draw it themselves (or not at all) leave it out.
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(CursorMetaSize(64, 64), CursorMetaSize(1, 1),
                                     CursorMetaSize(kLargestCursor, kLargestCursor))));
        pw_stream_update_params(self->stream, params, 3);
    }

    // Loop thread: a buffer about to be freed (the stream is renegotiating or going away)
    // is forgotten; one the reader is reading is waited for, as its memory goes with it.
    static void OnRemoveBuffer(void* data, pw_buffer* b) {
        auto* self = static_cast<Impl*>(data);
        std::unique_lock lock(self->mutex);
        // The wait gives up the mutex, so the reader can still get in to let the picture go. The
        // loop thread stands still meanwhile, so a reader that keeps a picture for long holds up
        // the renegotiation.
        self->heldReleased.wait(lock, [&] { return self->held != b; });
        if (self->latest == b)
            self->latest = nullptr;
        // This has to come after the wait: a buffer released during it has just been put into
        // returned, and queueing it later would touch freed memory.
        std::erase(self->returned, b);
    }

    // Tells a buffer with a readable picture from one with metadata alone or damaged content. The
    // header metadata is optional, so a buffer without it passes.
    static bool Usable(const pw_buffer* b) {
        const spa_buffer* sb = b->buffer;
        if (sb->n_datas < 1 || !sb->datas[0].data || !sb->datas[0].chunk)
            return false;
        const spa_chunk* chunk = sb->datas[0].chunk;
        if (chunk->size == 0 || (chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
            return false;
        const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(sb, SPA_META_Header, sizeof(spa_meta_header)));
        return !header || !(header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
    }

    static void OnProcess(void* data) {
        auto* self = static_cast<Impl*>(data);
        pw_buffer* newest = nullptr;
        while (pw_buffer* b = pw_stream_dequeue_buffer(self->stream)) {
            // Read before the buffer may be passed over, since a new cursor image can come with a
            // picture that is already outdated.
            self->ReadCursor(b->buffer);
            if (newest)
                pw_stream_queue_buffer(self->stream, newest);
            newest = b;
        }
        if (!newest)
            return;
        // latest is left alone here, so a buffer that merely moves the pointer does not take away
        // a picture still waiting for the reader.
        if (!Usable(newest)) {
            pw_stream_queue_buffer(self->stream, newest);
            return;
        }
        std::lock_guard lock(self->mutex);
        // A picture not taken in time goes back unread, so a slow reader skips pictures instead of
        // falling behind.
        if (self->latest)
            pw_stream_queue_buffer(self->stream, self->latest);
        self->latest = newest;
        // Done in place because QueueReturned would lock the mutex a second time.
        for (pw_buffer* b : self->returned)
            pw_stream_queue_buffer(self->stream, b);
        self->returned.clear();
        // Counts the pictures made available, including those replaced before the reader came for
        // them.
        ++self->owner->frames;
    }

    static void OnLinkInfo(void* data, const pw_link_info* info) {
        auto* watch = static_cast<LinkWatch*>(data);
        Impl* self = watch->impl;
        // The node is compared here again because OnGlobal also watches links it could not yet
        // assign, and those may belong to others.
        if (info->state != PW_LINK_STATE_ERROR ||
            info->input_node_id != pw_stream_get_node_id(self->stream))
            return;
        pw_log_warn("capture link failed: %s", info->error ? info->error : "");
        self->owner->bEnded = true;
    }

    static void OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<Impl*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Link) != 0)
            return;
        const char* input = props ? spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE) : nullptr;
        // Our id may still be unknown when a link is announced, and the link may not name its
        // input node. Such a link is watched anyway and sorted out in OnLinkInfo.
        const uint32_t node = pw_stream_get_node_id(self->stream);
        if (input && node != SPA_ID_INVALID && uint32_t(std::strtoul(input, nullptr, 10)) != node)
            return; // another node's link
        auto watch = std::make_unique<LinkWatch>();
        watch->impl = self;
        watch->proxy = static_cast<pw_proxy*>(
            pw_registry_bind(self->registry, id, PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, 0));
        if (!watch->proxy)
            return;
        static const pw_link_events events = [] {
            pw_link_events e{};
            e.version = PW_VERSION_LINK_EVENTS;
            e.info = OnLinkInfo;
            return e;
        }();
        pw_link_add_listener(reinterpret_cast<pw_link*>(watch->proxy), &watch->listener, &events,
                             watch.get());
        self->links.push_back(std::move(watch));
    }

    // PipeWire keeps a pointer to an event table, not a copy, so the table must outlive its
    // listener; hence the function-local statics. Starting from a zeroed struct leaves the unused
    // callbacks null.
    static const pw_core_events& CoreEvents() {
        static const pw_core_events events = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = OnCoreError;
            return e;
        }();
        return events;
    }

    static const pw_stream_events& StreamEvents() {
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = OnStateChanged;
            e.param_changed = OnParamChanged;
            e.process = OnProcess;
            e.remove_buffer = OnRemoveBuffer;
            return e;
        }();
        return events;
    }

    bool Connect(UniqueFd fd, uint32_t node, std::string& error);

    ~Impl() {
        // Connect can fail at any step, so each member is tested before it is undone; without a
        // loop none of the others was made.
        if (!loop)
            return;
        {
            // On the reader's thread: nothing is being read, and all buffers go.
            std::lock_guard lock(mutex);
            // With held cleared, the remove_buffer calls that pw_stream_destroy makes below have
            // no reader to wait for.
            held = latest = nullptr;
            returned.clear();
        }
        // The loop thread is still running, so its objects are taken down under the loop lock:
        // listeners before their proxies, and proxies before the core they belong to. The lock
        // must be given up before pw_thread_loop_stop, which waits for the thread to finish, and
        // the context goes once that thread is gone.
        pw_thread_loop_lock(loop);
        for (auto& watch : links) {
            spa_hook_remove(&watch->listener);
            pw_proxy_destroy(watch->proxy);
        }
        links.clear();
        if (registry) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
        if (requeueEvent)
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), requeueEvent);
        if (stream)
            pw_stream_destroy(stream);
        if (core)
            pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        if (context)
            pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
    }
};

// Builds loop, context, core and stream in that order, as each needs the one before. A failed step
// sets error and returns, leaving what was made in the members for ~Impl to take down.
bool PipeWireStream::Impl::Connect(UniqueFd fd, uint32_t node, std::string& error) {
    InitPipeWire();
    loop = pw_thread_loop_new("tidra-capture", nullptr);
    if (!loop) {
        error = "no PipeWire loop";
        return false;
    }
    context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
    if (!context) {
        error = "no PipeWire context";
        return false;
    }
    if (pw_thread_loop_start(loop) < 0) {
        error = "the PipeWire loop does not start";
        return false;
    }
    // The thread runs from here on, so the remaining calls need the loop lock. The loop dispatches
    // nothing until Unlock lets go on return, by which time the listeners are in place.
    pw_thread_loop_lock(loop);
    struct Unlock {
        pw_thread_loop* l;
        ~Unlock() { pw_thread_loop_unlock(l); }
    } unlock{loop};
    // PipeWire takes the descriptor over and closes it on disconnect or error, so ownership is
    // given up here to avoid closing it twice.
    core = pw_context_connect_fd(context, fd.Release(), nullptr, 0);
    if (!core) {
        error = "cannot connect to PipeWire";
        return false;
    }
    pw_core_add_listener(core, &coreListener, &CoreEvents(), this);
    requeueEvent = pw_loop_add_event(pw_thread_loop_get_loop(loop), OnRequeue, this);
    stream = pw_stream_new(core, "Tidra screen capture",
                           pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                             "Capture", PW_KEY_MEDIA_ROLE, "Screen",
                                             // A removed producer ends the capture.
                                             PW_KEY_NODE_DONT_RECONNECT, "true", nullptr));
    if (!stream || !requeueEvent) {
        error = "cannot make a PipeWire stream";
        return false;
    }
    pw_stream_add_listener(stream, &streamListener, &StreamEvents(), this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    // Without a registry the capture still runs, but a link that fails on the server is not
    // noticed.
    if (registry) {
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = OnGlobal;
            return e;
        }();
        pw_registry_add_listener(registry, &registryListener, &events, this);
    }

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle defaultSize{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
    // A lowest rate of 0/1 admits producers with a variable rate, which send a picture when
    // something changes.
    spa_fraction defaultRate{60, 1}, minRate{0, 1}, maxRate{1000, 1};
    const spa_pod* params[1];
    // The first entry of a choice is its default, which is why BGRx stands twice: once as the
    // preferred format and once among the alternatives. The count of 5 includes both.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
    // MAP_BUFFERS provides the mapped pointer that Usable and Acquire rely on. Success here means
    // that the request is under way, not that pictures flow; later failures show in bEnded.
    const int res = pw_stream_connect(
        stream, PW_DIRECTION_INPUT, node,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (res < 0) {
        error = "cannot connect the PipeWire stream to node " + std::to_string(node);
        return false;
    }
    return true;
}

PipeWireStream::PipeWireStream() : impl(std::make_unique<Impl>()) {
    // Must be set before Connect, since the callbacks write bEnded and frames through it.
    impl->owner = this;
}

PipeWireStream::~PipeWireStream() {
    // Ends the loop thread while bEnded and frames still exist, whatever order the members are
    // declared in.
    impl.reset();
}

std::unique_ptr<PipeWireStream> PipeWireStream::Connect(UniqueFd fd, uint32_t node,
                                                        std::string& error) {
    std::unique_ptr<PipeWireStream> stream(new PipeWireStream());
    if (!stream->impl->Connect(std::move(fd), node, error))
        return nullptr;
    return stream;
}

bool PipeWireStream::Acquire(VideoFrame& frame) {
    Impl& s = *impl;
    {
        std::lock_guard lock(s.mutex);
        // With nothing new, held is not touched, so the picture from the previous call stays
        // readable.
        if (!s.latest)
            return false;
        // Taking the next picture ends the loan of the previous one, even if the new one is then
        // refused; its memory must not be read afterwards.
        if (s.held) {
            s.returned.push_back(s.held);
            s.heldReleased.notify_all();
        }
        s.held = std::exchange(s.latest, nullptr);
        const spa_data& d = s.held->buffer->datas[0];
        // Without a stated stride the rows are taken as tightly packed, 7680 bytes for a width of
        // 1920.
        const int stride = d.chunk->stride > 0 ? d.chunk->stride : s.width * 4;
        // The offset is taken modulo the buffer size. A maxsize of 0 is replaced by 1 just to
        // avoid dividing by zero, and bFits then refuses the buffer.
        const uint64_t offset = d.chunk->offset % (d.maxsize ? d.maxsize : 1);
        // A producer's sizes are not trusted to fit its buffer.
        const bool bFits =
            s.width > 0 && s.height > 0 && stride >= s.width * 4 &&
            offset + uint64_t(stride) * uint64_t(s.height - 1) + uint64_t(s.width) * 4 <= d.maxsize;
        // At 1920 x 1080 and stride 7680 the picture needs 7680 * 1079 + 7680 = 8294400 bytes from
        // the offset on. A refused picture leaves frame unchanged.
        if (bFits) {
            frame.data = static_cast<const uint8_t*>(d.data) + offset;
            frame.width = s.width;
            frame.height = s.height;
            frame.stride = stride;
            frame.layout = s.layout;
        } else {
            s.returned.push_back(std::exchange(s.held, nullptr));
            s.heldReleased.notify_all();
        }
        if (!bFits) {
            // The refused buffer needs the wake-up too, or it would lie in returned until another
            // picture came.
            pw_loop_signal_event(pw_thread_loop_get_loop(s.loop), s.requeueEvent);
            return false;
        }
    }
    pw_loop_signal_event(pw_thread_loop_get_loop(s.loop), s.requeueEvent);
    return true;
}

void PipeWireStream::Cursor(StreamCursor& out) const {
    const Impl& s = *impl;
    std::lock_guard lock(s.mutex);
    out.bVisible = s.cursor.bVisible;
    out.x = s.cursor.x;
    out.y = s.cursor.y;
    // The serial in out says which image the caller already has, so passing the same object again
    // spares copying the pixels while the pointer merely moves.
    if (out.serial == s.cursor.serial)
        return;
    out.xhot = s.cursor.xhot;
    out.yhot = s.cursor.yhot;
    out.width = s.cursor.width;
    out.height = s.cursor.height;
    out.pixels = s.cursor.pixels; // reuses out's storage when it is large enough
    out.serial = s.cursor.serial;
}

void PipeWireStream::Release() {
    Impl& s = *impl;
    {
        std::lock_guard lock(s.mutex);
        // Releasing twice, or before anything was taken, does nothing.
        if (!s.held)
            return;
        s.returned.push_back(std::exchange(s.held, nullptr));
    }
    // OnRemoveBuffer may be waiting for this very buffer, and the mutex is already free for it to
    // go on.
    s.heldReleased.notify_all();
    pw_loop_signal_event(pw_thread_loop_get_loop(s.loop), s.requeueEvent);
}
