#include "platform/pipewire/cast_streams.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <unistd.h>

namespace vx {

struct CastStreams::Monitor {
    CastStreams* m_Owner = nullptr;
    CastMonitor m_Cast;
    pw_stream* m_Stream = nullptr;
    spa_hook m_Listener{};
    // Set by the loop's thread alone.
    bool m_FormatKnown = false;
    CastFormat m_Format = CastFormat::kBgrx;
    int m_Width = 0, m_Height = 0;
    CastFrame m_Back;
    // Under the owner's lock.
    CastFrame m_Front;
    bool m_HasFrame = false;
};

namespace {

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    return e;
}();

bool meets(const Rect& a, const Rect& b) {
    return a.m_Left < b.m_Right && b.m_Left < a.m_Right && a.m_Top < b.m_Bottom && b.m_Top < a.m_Bottom;
}

bool isEmpty(const Rect& r) { return r.m_Right <= r.m_Left || r.m_Bottom <= r.m_Top; }

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The format the stream offers: the 32-bit layouts it converts, any size and rate.
const spa_pod* enumFormat(spa_pod_builder* b) {
    const spa_rectangle size{1920, 1080}, minSize{1, 1}, maxSize{16384, 16384};
    const spa_fraction rate{0, 1}, minRate{0, 1}, maxRate{1000, 1};
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(7, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                               SPA_VIDEO_FORMAT_xBGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
}

bool toCastFormat(uint32_t format, CastFormat* out) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
            *out = CastFormat::kBgrx;
            return true;
        case SPA_VIDEO_FORMAT_BGRA:
            *out = CastFormat::kBgra;
            return true;
        case SPA_VIDEO_FORMAT_RGBx:
            *out = CastFormat::kRgbx;
            return true;
        case SPA_VIDEO_FORMAT_RGBA:
            *out = CastFormat::kRgba;
            return true;
        case SPA_VIDEO_FORMAT_xRGB:
            *out = CastFormat::kXrgb;
            return true;
        case SPA_VIDEO_FORMAT_xBGR:
            *out = CastFormat::kXbgr;
            return true;
        default: return false;
    }
}

}  // namespace

void CastStreams::fail(const std::string& why) {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        if (m_Lost.empty()) m_Lost = why;
    }
    m_Arrived.notify_all();
}

bool CastStreams::start(const std::vector<CastMonitor>& monitors, int fd, std::string* why) {
    stop();
    m_Calls = loadPipewire(why);
    if (!m_Calls) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    m_Lost.clear();
    m_Frames = 0;
    m_Loop = m_Calls->threadLoopNew("veskar-cast", nullptr);
    if (!m_Loop) {
        *why = std::string("PipeWire: no thread loop: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    m_Context = m_Calls->contextNew(m_Calls->threadLoopGetLoop(m_Loop), nullptr, 0);
    if (!m_Context) {
        *why = std::string("PipeWire: no context: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        stop();
        return false;
    }
    // The core owns the descriptor from here on, also when it fails to connect.
    m_Core = fd >= 0 ? m_Calls->contextConnectFd(m_Context, fd, nullptr, 0)
                     : m_Calls->contextConnect(m_Context, nullptr, 0);
    if (!m_Core) {
        *why = std::string("PipeWire: can't connect to ") +
               (fd >= 0 ? "the portal's PipeWire remote" : "the PipeWire daemon (is pipewire running?)") + ": " +
               std::strerror(errno);
        stop();
        return false;
    }
    static const pw_core_events kCoreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &CastStreams::onCoreError;
        return e;
    }();
    m_CoreListener = std::make_unique<spa_hook>();
    *m_CoreListener = spa_hook{};
    pw_core_add_listener(m_Core, m_CoreListener.get(), &kCoreEvents, this);

    static const pw_stream_events kEvents = [] {
        pw_stream_events e = kStreamEvents;
        e.state_changed = &CastStreams::onStateChanged;
        e.param_changed = &CastStreams::onParamChanged;
        e.process = &CastStreams::onProcess;
        return e;
    }();
    for (const CastMonitor& cast : monitors) {
        auto m = std::make_unique<Monitor>();
        m->m_Owner = this;
        m->m_Cast = cast;
        const std::string target = std::to_string(cast.m_Node);
        pw_properties* props = m_Calls->propertiesNew(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                      PW_KEY_MEDIA_ROLE, "Screen", nullptr);
        m->m_Stream = m_Calls->streamNew(m_Core, "veskar", props);
        if (!m->m_Stream) {
            *why = std::string("PipeWire: no stream: ") + std::strerror(errno);
            stop();
            return false;
        }
        m_Calls->streamAddListener(m->m_Stream, &m->m_Listener, &kEvents, m.get());
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {enumFormat(&b)};
        // The node is named by its id, as both session sources give it (target.object would want its
        // serial).
        const int rc = m_Calls->streamConnect(
            m->m_Stream, PW_DIRECTION_INPUT, cast.m_Node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        if (rc < 0) {
            *why = "PipeWire: can't connect a stream to node " + target + ": " + std::strerror(-rc);
            m_Monitors.push_back(std::move(m));
            stop();
            return false;
        }
        m_Monitors.push_back(std::move(m));
    }
    if (m_Calls->threadLoopStart(m_Loop) < 0) {
        *why = "PipeWire: the thread loop did not start";
        stop();
        return false;
    }
    return true;
}

CastStreams::CastStreams() = default;

CastStreams::~CastStreams() { stop(); }

void CastStreams::stop() {
    if (!m_Loop) return;
    // Once the loop's thread has ended no callback runs, and the rest can go without its lock.
    m_Calls->threadLoopStop(m_Loop);
    for (auto& m : m_Monitors)
        if (m->m_Stream) m_Calls->streamDestroy(m->m_Stream);
    m_Monitors.clear();
    if (m_CoreListener) spa_hook_remove(m_CoreListener.get());
    m_CoreListener.reset();
    if (m_Core) m_Calls->coreDisconnect(m_Core);
    if (m_Context) m_Calls->contextDestroy(m_Context);
    m_Calls->threadLoopDestroy(m_Loop);
    m_Core = nullptr;
    m_Context = nullptr;
    m_Loop = nullptr;
}

std::string CastStreams::lost() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Lost;
}

uint64_t CastStreams::frameCount() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Frames;
}

void CastStreams::onCoreError(void* data, uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    auto* self = static_cast<CastStreams*>(data);
    self->fail(std::string("PipeWire: the connection failed: ") + (message ? message : "?") + " (" +
               std::strerror(res < 0 ? -res : res) + ")");
}

void CastStreams::onStateChanged(void* data, enum pw_stream_state old, enum pw_stream_state state, const char* error) {
    auto* m = static_cast<Monitor*>(data);
    if (state == PW_STREAM_STATE_ERROR)
        m->m_Owner->fail("PipeWire: the stream of " + m->m_Cast.m_Name + " failed: " + (error ? error : "?"));
    else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)
        m->m_Owner->fail("PipeWire: the stream of " + m->m_Cast.m_Name + " was disconnected");
}

void CastStreams::onParamChanged(void* data, uint32_t id, const struct spa_pod* param) {
    auto* m = static_cast<Monitor*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    if (!toCastFormat(info.format, &m->m_Format)) {
        m->m_Owner->fail("PipeWire: the stream of " + m->m_Cast.m_Name + " came in video format " +
                         std::to_string(info.format) + ", which is not one of the 32-bit formats asked for");
        return;
    }
    m->m_Width = static_cast<int>(info.size.width);
    m->m_Height = static_cast<int>(info.size.height);
    m->m_FormatKnown = true;
    // Shared memory only, and the crop of each frame.
    uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    m->m_Owner->m_Calls->streamUpdateParams(m->m_Stream, params, 2);
}

void CastStreams::onProcess(void* data) {
    auto* m = static_cast<Monitor*>(data);
    CastStreams* self = m->m_Owner;
    const PipewireCalls& pw = *self->m_Calls;
    // Only the newest frame matters; older ones go straight back.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw.streamDequeueBuffer(m->m_Stream)) {
        if (newest) pw.streamQueueBuffer(m->m_Stream, newest);
        newest = b;
    }
    if (!newest) return;
    spa_buffer* buf = newest->buffer;
    const spa_data* d = buf->n_datas > 0 ? &buf->datas[0] : nullptr;
    // A frame with no pixels (a cursor-only update) or in memory we did not ask for is passed over.
    if (m->m_FormatKnown && d && (d->type == SPA_DATA_MemFd || d->type == SPA_DATA_MemPtr) && d->data &&
        d->chunk && d->chunk->size > 0 && !(d->chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
        const size_t stride = d->chunk->stride > 0 ? size_t(d->chunk->stride) : size_t(m->m_Width) * 4;
        Rect crop{0, 0, m->m_Width, m->m_Height};
        auto* region = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        if (region && spa_meta_region_is_valid(region))
            crop = Rect{region->region.position.x, region->region.position.y,
                        region->region.position.x + int(region->region.size.width),
                        region->region.position.y + int(region->region.size.height)};
        const size_t offset = d->chunk->offset;
        // The crop and every row read must lie inside the buffer: a producer's numbers are not trusted.
        const bool inside =
            crop.m_Left >= 0 && crop.m_Top >= 0 && crop.m_Right <= m->m_Width &&
            crop.m_Bottom <= m->m_Height && !isEmpty(crop) && stride >= size_t(crop.m_Right) * 4 &&
            offset + size_t(crop.m_Bottom - 1) * stride + size_t(crop.m_Right) * 4 <= d->maxsize;
        if (inside) {
            convertCastFrame(static_cast<const uint8_t*>(d->data) + offset, stride, m->m_Format, crop,
                             &m->m_Back);
            {
                std::lock_guard<std::mutex> hold(self->m_Lock);
                std::swap(m->m_Back, m->m_Front);
                m->m_HasFrame = true;
                ++self->m_Frames;
            }
            self->m_Arrived.notify_all();
        }
    }
    pw.streamQueueBuffer(m->m_Stream, newest);
}

Rect CastStreams::desktop() {
    std::lock_guard<std::mutex> hold(m_Lock);
    Rect all{0, 0, 0, 0};
    bool first = true;
    for (auto& m : m_Monitors) {
        Rect p = m->m_Cast.m_Place;
        if (isEmpty(p))
            p = Rect{p.m_Left, p.m_Top, p.m_Left + m->m_Front.m_Width, p.m_Top + m->m_Front.m_Height};
        if (isEmpty(p)) continue;
        if (first) {
            all = p;
            first = false;
        } else {
            all = Rect{std::min(all.m_Left, p.m_Left), std::min(all.m_Top, p.m_Top),
                       std::max(all.m_Right, p.m_Right), std::max(all.m_Bottom, p.m_Bottom)};
        }
    }
    return all;
}

bool CastStreams::waitFrames(const Rect& area, int64_t deadlineMs, std::string* why) {
    std::unique_lock<std::mutex> hold(m_Lock);
    for (;;) {
        if (!m_Lost.empty()) {
            *why = m_Lost;
            return false;
        }
        const Monitor* missing = nullptr;
        for (auto& m : m_Monitors)
            if (!m->m_HasFrame && (isEmpty(m->m_Cast.m_Place) || meets(m->m_Cast.m_Place, area)))
                missing = m.get();
        if (!missing) return true;
        const int64_t left = deadlineMs - nowMs();
        if (left <= 0) {
            *why = "PipeWire: no frame of " + missing->m_Cast.m_Name + " (node " +
                   std::to_string(missing->m_Cast.m_Node) +
                   ") within 5 s of the session's start (is wireplumber running?)";
            return false;
        }
        m_Arrived.wait_for(hold, std::chrono::milliseconds(left));
    }
}

void CastStreams::copy(int64_t left, int64_t top, int width, int height, uint32_t* out) {
    std::lock_guard<std::mutex> hold(m_Lock);
    const int64_t right = left + width, bottom = top + height;
    struct Part {
        const Monitor* m_M;
        int64_t m_L, m_T, m_R, m_B;
    };
    Part parts[16];
    size_t count = 0;
    int64_t covered = 0;
    for (auto& m : m_Monitors) {
        if (!m->m_HasFrame || count == sizeof parts / sizeof parts[0]) continue;
        const Rect& p = m->m_Cast.m_Place;
        const int64_t pl = p.m_Left, pt = p.m_Top;
        const int64_t pr =
            isEmpty(p) ? pl + m->m_Front.m_Width : std::min<int64_t>(p.m_Right, pl + m->m_Front.m_Width);
        const int64_t pb =
            isEmpty(p) ? pt + m->m_Front.m_Height : std::min<int64_t>(p.m_Bottom, pt + m->m_Front.m_Height);
        Part part{m.get(), std::max(left, pl), std::max(top, pt), std::min(right, pr), std::min(bottom, pb)};
        if (part.m_L >= part.m_R || part.m_T >= part.m_B) continue;
        covered += (part.m_R - part.m_L) * (part.m_B - part.m_T);
        parts[count++] = part;
    }
    // What no monitor shows reads black; a request inside one monitor needs no clearing.
    if (covered < int64_t{width} * height) std::memset(out, 0, size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < count; ++i) {
        const Part& part = parts[i];
        const CastFrame& f = part.m_M->m_Front;
        const int64_t fx = part.m_L - part.m_M->m_Cast.m_Place.m_Left,
                      fy0 = part.m_T - part.m_M->m_Cast.m_Place.m_Top;
        const size_t n = size_t(part.m_R - part.m_L) * 4;
        for (int64_t y = part.m_T; y < part.m_B; ++y)
            std::memcpy(out + size_t(y - top) * size_t(width) + size_t(part.m_L - left),
                        f.m_Pixels.data() + size_t(fy0 + (y - part.m_T)) * size_t(f.m_Width) + size_t(fx), n);
    }
}

}  // namespace vx
