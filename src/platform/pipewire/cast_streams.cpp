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
    CastStreams* owner = nullptr;
    CastMonitor cast;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    // Set by the loop's thread alone.
    bool formatKnown = false;
    CastFormat format = CastFormat::Bgrx;
    int width = 0, height = 0;
    CastFrame back;
    // Under the owner's lock.
    CastFrame front;
    bool hasFrame = false;
};

namespace {

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    return e;
}();

bool meets(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool isEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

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
        case SPA_VIDEO_FORMAT_BGRx: *out = CastFormat::Bgrx; return true;
        case SPA_VIDEO_FORMAT_BGRA: *out = CastFormat::Bgra; return true;
        case SPA_VIDEO_FORMAT_RGBx: *out = CastFormat::Rgbx; return true;
        case SPA_VIDEO_FORMAT_RGBA: *out = CastFormat::Rgba; return true;
        case SPA_VIDEO_FORMAT_xRGB: *out = CastFormat::Xrgb; return true;
        case SPA_VIDEO_FORMAT_xBGR: *out = CastFormat::Xbgr; return true;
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
        m->owner = this;
        m->cast = cast;
        const std::string target = std::to_string(cast.node);
        pw_properties* props = m_Calls->propertiesNew(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                      PW_KEY_MEDIA_ROLE, "Screen", nullptr);
        m->stream = m_Calls->streamNew(m_Core, "veskar", props);
        if (!m->stream) {
            *why = std::string("PipeWire: no stream: ") + std::strerror(errno);
            stop();
            return false;
        }
        m_Calls->streamAddListener(m->stream, &m->listener, &kEvents, m.get());
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[1] = {enumFormat(&b)};
        // The node is named by its id, as both session sources give it (target.object would want its
        // serial).
        const int rc = m_Calls->streamConnect(
            m->stream, PW_DIRECTION_INPUT, cast.node,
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
        if (m->stream) m_Calls->streamDestroy(m->stream);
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
        m->owner->fail("PipeWire: the stream of " + m->cast.name + " failed: " + (error ? error : "?"));
    else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED)
        m->owner->fail("PipeWire: the stream of " + m->cast.name + " was disconnected");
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
    if (!toCastFormat(info.format, &m->format)) {
        m->owner->fail("PipeWire: the stream of " + m->cast.name + " came in video format " +
                       std::to_string(info.format) + ", which is not one of the 32-bit formats asked for");
        return;
    }
    m->width = static_cast<int>(info.size.width);
    m->height = static_cast<int>(info.size.height);
    m->formatKnown = true;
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
    m->owner->m_Calls->streamUpdateParams(m->stream, params, 2);
}

void CastStreams::onProcess(void* data) {
    auto* m = static_cast<Monitor*>(data);
    CastStreams* self = m->owner;
    const PipewireCalls& pw = *self->m_Calls;
    // Only the newest frame matters; older ones go straight back.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw.streamDequeueBuffer(m->stream)) {
        if (newest) pw.streamQueueBuffer(m->stream, newest);
        newest = b;
    }
    if (!newest) return;
    spa_buffer* buf = newest->buffer;
    const spa_data* d = buf->n_datas > 0 ? &buf->datas[0] : nullptr;
    // A frame with no pixels (a cursor-only update) or in memory we did not ask for is passed over.
    if (m->formatKnown && d && (d->type == SPA_DATA_MemFd || d->type == SPA_DATA_MemPtr) && d->data && d->chunk &&
        d->chunk->size > 0 && !(d->chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
        const size_t stride = d->chunk->stride > 0 ? size_t(d->chunk->stride) : size_t(m->width) * 4;
        Rect crop{0, 0, m->width, m->height};
        auto* region = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        if (region && spa_meta_region_is_valid(region))
            crop = Rect{region->region.position.x, region->region.position.y,
                        region->region.position.x + int(region->region.size.width),
                        region->region.position.y + int(region->region.size.height)};
        const size_t offset = d->chunk->offset;
        // The crop and every row read must lie inside the buffer: a producer's numbers are not trusted.
        const bool inside = crop.left >= 0 && crop.top >= 0 && crop.right <= m->width && crop.bottom <= m->height &&
                            !isEmpty(crop) && stride >= size_t(crop.right) * 4 &&
                            offset + size_t(crop.bottom - 1) * stride + size_t(crop.right) * 4 <= d->maxsize;
        if (inside) {
            convertCastFrame(static_cast<const uint8_t*>(d->data) + offset, stride, m->format, crop, &m->back);
            {
                std::lock_guard<std::mutex> hold(self->m_Lock);
                std::swap(m->back, m->front);
                m->hasFrame = true;
                ++self->m_Frames;
            }
            self->m_Arrived.notify_all();
        }
    }
    pw.streamQueueBuffer(m->stream, newest);
}

Rect CastStreams::desktop() {
    std::lock_guard<std::mutex> hold(m_Lock);
    Rect all{0, 0, 0, 0};
    bool first = true;
    for (auto& m : m_Monitors) {
        Rect p = m->cast.place;
        if (isEmpty(p)) p = Rect{p.left, p.top, p.left + m->front.width, p.top + m->front.height};
        if (isEmpty(p)) continue;
        if (first) {
            all = p;
            first = false;
        } else {
            all = Rect{std::min(all.left, p.left), std::min(all.top, p.top), std::max(all.right, p.right),
                       std::max(all.bottom, p.bottom)};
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
            if (!m->hasFrame && (isEmpty(m->cast.place) || meets(m->cast.place, area))) missing = m.get();
        if (!missing) return true;
        const int64_t left = deadlineMs - nowMs();
        if (left <= 0) {
            *why = "PipeWire: no frame of " + missing->cast.name + " (node " + std::to_string(missing->cast.node) +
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
        const Monitor* m;
        int64_t l, t, r, b;
    };
    Part parts[16];
    size_t count = 0;
    int64_t covered = 0;
    for (auto& m : m_Monitors) {
        if (!m->hasFrame || count == sizeof parts / sizeof parts[0]) continue;
        const Rect& p = m->cast.place;
        const int64_t pl = p.left, pt = p.top;
        const int64_t pr = isEmpty(p) ? pl + m->front.width : std::min<int64_t>(p.right, pl + m->front.width);
        const int64_t pb = isEmpty(p) ? pt + m->front.height : std::min<int64_t>(p.bottom, pt + m->front.height);
        Part part{m.get(), std::max(left, pl), std::max(top, pt), std::min(right, pr), std::min(bottom, pb)};
        if (part.l >= part.r || part.t >= part.b) continue;
        covered += (part.r - part.l) * (part.b - part.t);
        parts[count++] = part;
    }
    // What no monitor shows reads black; a request inside one monitor needs no clearing.
    if (covered < int64_t{width} * height) std::memset(out, 0, size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < count; ++i) {
        const Part& part = parts[i];
        const CastFrame& f = part.m->front;
        const int64_t fx = part.l - part.m->cast.place.left, fy0 = part.t - part.m->cast.place.top;
        const size_t n = size_t(part.r - part.l) * 4;
        for (int64_t y = part.t; y < part.b; ++y)
            std::memcpy(out + size_t(y - top) * size_t(width) + size_t(part.l - left),
                        f.pixels.data() + size_t(fy0 + (y - part.t)) * size_t(f.width) + size_t(fx), n);
    }
}

}  // namespace vx
