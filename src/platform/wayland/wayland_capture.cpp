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

bool isRgb(uint32_t f) { return f == WL_SHM_FORMAT_XRGB8888 || f == WL_SHM_FORMAT_ARGB8888; }
bool isBgr(uint32_t f) { return f == WL_SHM_FORMAT_XBGR8888 || f == WL_SHM_FORMAT_ABGR8888; }

// Copies n pixels clearing their top byte. Large captures are written past the cache, as memcpy
// writes large blocks: the slot is not read back before the whole copy ends, and the cache would only
// be filled with it at the cost of reading every line of it first.
inline void copyRow(uint32_t* dst, const uint32_t* src, size_t n, bool stream) {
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

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.m_Left, b.m_Left), std::max(a.m_Top, b.m_Top), std::min(a.m_Right, b.m_Right),
           std::min(a.m_Bottom, b.m_Bottom)};
    if (r.m_Right <= r.m_Left || r.m_Bottom <= r.m_Top) return Rect{};
    return r;
}

bool empty(const Rect& r) { return r.m_Right <= r.m_Left || r.m_Bottom <= r.m_Top; }

}  // namespace

void WaylandCapture::onBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                              uint32_t height, uint32_t stride) {
    auto* p = static_cast<Part*>(data);
    // The compositor may offer several shm formats; the first one read here is kept.
    if (p->m_ShmOffered && (isRgb(p->m_Format) || isBgr(p->m_Format))) return;
    p->m_Format = format;
    p->m_Width = width;
    p->m_Height = height;
    p->m_Stride = stride;
    p->m_ShmOffered = true;
}
void WaylandCapture::onFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<Part*>(data)->m_Flags = flags;
}
void WaylandCapture::onReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Part*>(data)->m_Ready = true;
}
void WaylandCapture::onFailed(void* data, zwlr_screencopy_frame_v1*) {
    auto* p = static_cast<Part*>(data);
    p->m_Failed = true;
    p->m_Described = true;
}
void WaylandCapture::onBufferDone(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Part*>(data)->m_Described = true;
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
        if (!o->m_Known) continue;
        const Rect area = intersect(request, o->m_Logical);
        if (empty(area)) continue;
        Part p;
        p.m_Output = o.get();
        p.m_Area = area;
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
        const Rect& o = p.m_Output->m_Logical;
        if (p.m_Area.m_Left == o.m_Left && p.m_Area.m_Top == o.m_Top && p.m_Area.m_Right == o.m_Right &&
            p.m_Area.m_Bottom == o.m_Bottom)
            frames[i] =
                zwlr_screencopy_manager_v1_capture_output(m_Conn.screencopy(), 0, p.m_Output->m_Output);
        else
            frames[i] = zwlr_screencopy_manager_v1_capture_output_region(
                m_Conn.screencopy(), 0, p.m_Output->m_Output, p.m_Area.m_Left - o.m_Left,
                p.m_Area.m_Top - o.m_Top, p.m_Area.m_Right - p.m_Area.m_Left,
                p.m_Area.m_Bottom - p.m_Area.m_Top);
        zwlr_screencopy_frame_v1_add_listener(frames[i], &kFrame, &parts[i]);
    }
    // Version 1 and 2 frames tell only their shm buffer; version 3 ends the list with buffer_done.
    const bool listEnds = m_Conn.screencopyVersion() >= 3;
    auto described = [&] {
        return std::all_of(parts.begin(), parts.end(),
                           [&](const Part& p) { return p.m_Described || (!listEnds && p.m_ShmOffered); });
    };
    if (!m_Conn.waitUntil(described, "asking for the frames")) {
        destroyFrames();
        return false;
    }
    size_t total = 0;
    for (Part& p : parts) {
        const char* name = p.m_Output->m_Name.empty() ? "an output" : p.m_Output->m_Name.c_str();
        if (p.m_Failed) {
            destroyFrames();
            return m_Conn.fail("the compositor refused to capture %s", name);
        }
        const uint64_t bytes = uint64_t{p.m_Stride} * p.m_Height;
        if (!p.m_ShmOffered || !(isRgb(p.m_Format) || isBgr(p.m_Format)) || p.m_Width == 0 ||
            p.m_Height == 0 || uint64_t{p.m_Stride} < uint64_t{p.m_Width} * 4 || p.m_Stride % 4 != 0 ||
            bytes > kMaxFrameBytes) {
            destroyFrames();
            return m_Conn.fail(
                "%s offers no frame read here (%s, format %#x, %u x %u, stride %u): only "
                "XRGB, ARGB, XBGR and ABGR 8888 are read",
                name, p.m_ShmOffered ? "shared memory" : "no shared memory", p.m_Format, p.m_Width,
                p.m_Height, p.m_Stride);
        }
        // A scaled or turned output gives a frame of another size than its place in the layout.
        const auto w = static_cast<uint32_t>(p.m_Area.m_Right - p.m_Area.m_Left),
                   h = static_cast<uint32_t>(p.m_Area.m_Bottom - p.m_Area.m_Top);
        if (p.m_Width != w || p.m_Height != h) {
            destroyFrames();
            return m_Conn.fail(
                "%s gives %u x %u pixels for %u x %u of the layout: scaled or rotated outputs are "
                "not read",
                name, p.m_Width, p.m_Height, w, h);
        }
        p.m_Offset = total;
        total += static_cast<size_t>(bytes);
    }
    if (!ensurePool(total)) {
        destroyFrames();
        return false;
    }
    std::vector<wl_buffer*> buffers(parts.size(), nullptr);
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        buffers[i] = wl_shm_pool_create_buffer(
            m_Pool, static_cast<int32_t>(p.m_Offset), static_cast<int32_t>(p.m_Width),
            static_cast<int32_t>(p.m_Height), static_cast<int32_t>(p.m_Stride), p.m_Format);
        zwlr_screencopy_frame_v1_copy(frames[i], buffers[i]);
    }
    auto copied = [&] {
        return std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.m_Ready || p.m_Failed; });
    };
    const bool answered = m_Conn.waitUntil(copied, "copying the frames");
    destroyFrames();
    for (wl_buffer* b : buffers) wl_buffer_destroy(b);
    if (!answered) return false;
    for (const Part& p : parts)
        if (p.m_Failed)
            return m_Conn.fail("the compositor could not copy %s",
                               p.m_Output->m_Name.empty() ? "an output" : p.m_Output->m_Name.c_str());

    uint32_t* out = sink.take(width, height);
    *asked = true;
    if (!out) return m_Conn.fail("no buffer for %d x %d pixels", width, height);
    // Black first, unless one output covers the whole request (outputs may overlap: their areas'
    // sum says nothing of the holes).
    const bool whole = parts.size() == 1 && parts[0].m_Area.m_Left == request.m_Left &&
                       parts[0].m_Area.m_Top == request.m_Top && parts[0].m_Area.m_Right == request.m_Right &&
                       parts[0].m_Area.m_Bottom == request.m_Bottom &&
                       int64_t{request.m_Right} - request.m_Left == width &&
                       int64_t{request.m_Bottom} - request.m_Top == height;
    if (!whole) std::memset(out, 0, size_t(width) * size_t(height) * 4);
    for (const Part& p : parts)
        convertFrame(static_cast<const uint8_t*>(m_PoolAddr) + p.m_Offset,
                     FrameLayout{p.m_Format, p.m_Width, p.m_Height, p.m_Stride,
                                 (p.m_Flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0},
                     out, size_t(width), size_t(p.m_Area.m_Left - x), size_t(p.m_Area.m_Top - y));
    return true;
}

void convertFrame(const uint8_t* frame, const FrameLayout& f, uint32_t* out, size_t outWidth, size_t left,
                  size_t top) {
    const bool bgr = isBgr(f.m_Format);
    // Past 1 MB (a quarter of a 1080p screen) the copy no longer fits the caches anyway.
    const bool stream = size_t{f.m_Width} * f.m_Height * 4 >= (size_t{1} << 20);
    for (uint32_t r = 0; r < f.m_Height; ++r) {
        const uint32_t from = f.m_YInverted ? f.m_Height - 1 - r : r;
        const auto* src = reinterpret_cast<const uint32_t*>(frame + size_t{f.m_Stride} * from);
        uint32_t* dst = out + (top + r) * outWidth + left;
        if (bgr) {
            for (uint32_t c = 0; c < f.m_Width; ++c) {
                const uint32_t v = src[c];
                dst[c] = ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
            }
        } else {
            copyRow(dst, src, f.m_Width, stream);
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
