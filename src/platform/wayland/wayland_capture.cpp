#include "platform/wayland/wayland_capture.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace vx {

namespace {

// The largest frame taken: a 16384 x 16384 output at 4 bytes a pixel.
constexpr uint64_t kMaxFrameBytes = uint64_t{16384} * 16384 * 4;

bool IsRgb(uint32_t f) { return f == WL_SHM_FORMAT_XRGB8888 || f == WL_SHM_FORMAT_ARGB8888; }
bool IsBgr(uint32_t f) { return f == WL_SHM_FORMAT_XBGR8888 || f == WL_SHM_FORMAT_ABGR8888; }

// Copies n pixels clearing their top byte. Large captures are written past the cache, as memcpy
// writes large blocks: the slot is not read back before the whole copy ends, and the cache would only
// be filled with it at the cost of reading every line of it first.
inline void CopyRow(uint32_t* dst, const uint32_t* src, size_t n, bool stream) {
    size_t c = 0;
#ifdef __SSE2__
    if (stream) {
        for (; c < n && (reinterpret_cast<uintptr_t>(dst + c) & 15) != 0; ++c) dst[c] = src[c] & 0xFFFFFFu;
        const __m128i mask = _mm_set1_epi32(0xFFFFFF);
        for (; c + 4 <= n; c += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + c),
                             _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c)), mask));
    }
#else
    (void)stream;
#endif
    for (; c < n; ++c) dst[c] = src[c] & 0xFFFFFFu;
}

Rect Intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return Rect{};
    return r;
}

bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

void WaylandCapture::onBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                              uint32_t height, uint32_t stride) {
    auto* p = static_cast<Part*>(data);
    // The compositor may offer several shm formats; the first one read here is kept.
    if (p->shmOffered && (IsRgb(p->format) || IsBgr(p->format))) return;
    p->format = format;
    p->width = width;
    p->height = height;
    p->stride = stride;
    p->shmOffered = true;
}
void WaylandCapture::onFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<Part*>(data)->flags = flags;
}
void WaylandCapture::onReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Part*>(data)->ready = true;
}
void WaylandCapture::onFailed(void* data, zwlr_screencopy_frame_v1*) {
    auto* p = static_cast<Part*>(data);
    p->failed = true;
    p->described = true;
}
void WaylandCapture::onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Part*>(data)->described = true;
}

bool WaylandCapture::read(int64_t x, int64_t y, int width, int height, PixelSink& sink, bool* asked) {
    *asked = false;
    if (width <= 0 || height <= 0) return m_Conn.fail("nothing to read: %d x %d pixels", width, height);
    // The layout's outputs as they are now (one was added, moved or resized since the last call).
    if (!m_Conn.sync("reading the outputs' places")) return false;
    // Only what the layout's 32-bit coordinates can address is asked for; the rest reads black.
    const Rect request{static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
                       static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2)),
                       static_cast<int32_t>(std::clamp<int64_t>(x + width, INT32_MIN / 2, INT32_MAX / 2)),
                       static_cast<int32_t>(std::clamp<int64_t>(y + height, INT32_MIN / 2, INT32_MAX / 2))};
    std::vector<Part> parts;
    for (const auto& o : m_Conn.outputs()) {
        if (!o->known) continue;
        const Rect area = Intersect(request, o->logical);
        if (Empty(area)) continue;
        Part p;
        p.output = o.get();
        p.area = area;
        parts.push_back(p);
    }
    std::vector<zwlr_screencopy_frame_v1*> frames(parts.size(), nullptr);
    auto destroyFrames = [&] {
        for (auto*& f : frames)
            if (f) zwlr_screencopy_frame_v1_destroy(f);
        std::fill(frames.begin(), frames.end(), nullptr);
    };
    static const zwlr_screencopy_frame_v1_listener kFrame = {onBuffer, onFlags,  onReady,     onFailed,
                                                             onDamage, onDmabuf, onBufferDone};
    // Every frame is asked for before the first answer is awaited: one round trip for all outputs.
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        // A whole output is asked for as such: the compositor copies it without cutting a region.
        const Rect& o = p.output->logical;
        if (p.area.left == o.left && p.area.top == o.top && p.area.right == o.right &&
            p.area.bottom == o.bottom)
            frames[i] = zwlr_screencopy_manager_v1_capture_output(m_Conn.screencopy(), 0, p.output->output);
        else
            frames[i] = zwlr_screencopy_manager_v1_capture_output_region(
                m_Conn.screencopy(), 0, p.output->output, p.area.left - o.left, p.area.top - o.top,
                p.area.right - p.area.left, p.area.bottom - p.area.top);
        zwlr_screencopy_frame_v1_add_listener(frames[i], &kFrame, &parts[i]);
    }
    // Version 1 and 2 frames tell only their shm buffer; version 3 ends the list with buffer_done.
    const bool listEnds = m_Conn.screencopyVersion() >= 3;
    auto described = [&] {
        return std::all_of(parts.begin(), parts.end(),
                           [&](const Part& p) { return p.described || (!listEnds && p.shmOffered); });
    };
    if (!m_Conn.waitUntil(described, "asking for the frames")) {
        destroyFrames();
        return false;
    }
    size_t total = 0;
    for (Part& p : parts) {
        const char* name = p.output->name.empty() ? "an output" : p.output->name.c_str();
        if (p.failed) {
            destroyFrames();
            return m_Conn.fail("the compositor refused to capture %s", name);
        }
        const uint64_t bytes = uint64_t{p.stride} * p.height;
        if (!p.shmOffered || !(IsRgb(p.format) || IsBgr(p.format)) || p.width == 0 || p.height == 0 ||
            uint64_t{p.stride} < uint64_t{p.width} * 4 || p.stride % 4 != 0 || bytes > kMaxFrameBytes) {
            destroyFrames();
            return m_Conn.fail(
                "%s offers no frame read here (%s, format %#x, %u x %u, stride %u): only "
                "XRGB, ARGB, XBGR and ABGR 8888 are read",
                name, p.shmOffered ? "shared memory" : "no shared memory", p.format, p.width, p.height,
                p.stride);
        }
        // A scaled or turned output gives a frame of another size than its place in the layout.
        const auto w = static_cast<uint32_t>(p.area.right - p.area.left),
                   h = static_cast<uint32_t>(p.area.bottom - p.area.top);
        if (p.width != w || p.height != h) {
            destroyFrames();
            return m_Conn.fail(
                "%s gives %u x %u pixels for %u x %u of the layout: scaled or rotated outputs are "
                "not read",
                name, p.width, p.height, w, h);
        }
        p.offset = total;
        total += static_cast<size_t>(bytes);
    }
    if (!ensurePool(total)) {
        destroyFrames();
        return false;
    }
    std::vector<wl_buffer*> buffers(parts.size(), nullptr);
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        buffers[i] = wl_shm_pool_create_buffer(m_Pool, static_cast<int32_t>(p.offset),
                                               static_cast<int32_t>(p.width), static_cast<int32_t>(p.height),
                                               static_cast<int32_t>(p.stride), p.format);
        zwlr_screencopy_frame_v1_copy(frames[i], buffers[i]);
    }
    auto copied = [&] {
        return std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.ready || p.failed; });
    };
    const bool answered = m_Conn.waitUntil(copied, "copying the frames");
    destroyFrames();
    for (wl_buffer* b : buffers) wl_buffer_destroy(b);
    if (!answered) return false;
    for (const Part& p : parts)
        if (p.failed)
            return m_Conn.fail("the compositor could not copy %s",
                               p.output->name.empty() ? "an output" : p.output->name.c_str());

    uint32_t* out = sink.take(width, height);
    *asked = true;
    if (!out) return m_Conn.fail("no buffer for %d x %d pixels", width, height);
    // Black first, unless one output covers the whole request (outputs may overlap: their areas'
    // sum says nothing of the holes).
    const bool whole =
        parts.size() == 1 && parts[0].area.left == request.left && parts[0].area.top == request.top &&
        parts[0].area.right == request.right && parts[0].area.bottom == request.bottom &&
        int64_t{request.right} - request.left == width && int64_t{request.bottom} - request.top == height;
    if (!whole) std::memset(out, 0, size_t(width) * size_t(height) * 4);
    for (const Part& p : parts)
        ConvertFrame(static_cast<const uint8_t*>(m_PoolAddr) + p.offset,
                     FrameLayout{p.format, p.width, p.height, p.stride,
                                 (p.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0},
                     out, size_t(width), size_t(p.area.left - x), size_t(p.area.top - y));
    return true;
}

void ConvertFrame(const uint8_t* frame, const FrameLayout& f, uint32_t* out, size_t outWidth, size_t left,
                  size_t top) {
    const bool bgr = IsBgr(f.format);
    // Past 1 MB (a quarter of a 1080p screen) the copy no longer fits the caches anyway.
    const bool stream = size_t{f.width} * f.height * 4 >= (size_t{1} << 20);
    for (uint32_t r = 0; r < f.height; ++r) {
        const uint32_t from = f.yInverted ? f.height - 1 - r : r;
        const auto* src = reinterpret_cast<const uint32_t*>(frame + size_t{f.stride} * from);
        uint32_t* dst = out + (top + r) * outWidth + left;
        if (bgr) {
            for (uint32_t c = 0; c < f.width; ++c) {
                const uint32_t v = src[c];
                dst[c] = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
            }
        } else {
            CopyRow(dst, src, f.width, stream);
        }
    }
#ifdef __SSE2__
    if (stream) _mm_sfence();
#endif
}

bool WaylandCapture::ensurePool(size_t bytes) {
    if (bytes == 0 || (m_Pool && m_PoolSize >= bytes)) return true;
    releasePool();
    if (bytes > size_t{INT32_MAX})
        return m_Conn.fail("%zu bytes of frames are more than one pool holds", bytes);
    // An anonymous file: nothing is left in /dev/shm, whatever becomes of the process.
    const int fd = memfd_create("veskar-capture", MFD_CLOEXEC);
    if (fd < 0)
        return m_Conn.fail("can't create the shared memory for the frames (%s)", std::strerror(errno));
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        const int error = errno;
        ::close(fd);
        return m_Conn.fail("can't size the shared memory to %zu bytes (%s)", bytes, std::strerror(error));
    }
    void* addr = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        return m_Conn.fail("can't map %zu bytes of shared memory (%s)", bytes, std::strerror(error));
    }
    m_Pool = wl_shm_create_pool(m_Conn.shm(), fd, static_cast<int32_t>(bytes));
    m_PoolFd = fd;
    m_PoolAddr = addr;
    m_PoolSize = bytes;
    return true;
}

void WaylandCapture::releasePool() {
    if (m_Pool) wl_shm_pool_destroy(m_Pool);
    if (m_PoolAddr) munmap(m_PoolAddr, m_PoolSize);
    if (m_PoolFd >= 0) ::close(m_PoolFd);
    m_Pool = nullptr;
    m_PoolAddr = nullptr;
    m_PoolFd = -1;
    m_PoolSize = 0;
}

}  // namespace vx
