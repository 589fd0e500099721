#include "platform/x11/x11_capture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

// X coordinates are 16-bit.
constexpr int64_t kMaxCoordinate = 32767;

// Expands a 5-6-5 pixel to 0x00RRGGBB as a 16-bit capture leaves it, masked with 0xF8F8F8 (the
// sixth bit of green is dropped, as on Windows).
inline uint32_t expand565(uint16_t p) {
    return ((p & 0xF800u) << 8) | ((p & 0x07C0u) << 5) | ((p & 0x1Fu) << 3);
}

// Writes one row of the request: black, then `count` pixels of the server's image from `left`,
// then black.
void writeRow(uint32_t* out, int width, int left, int count, const uint8_t* src, int bytesPerPixel) {
    std::memset(out, 0, static_cast<size_t>(left) * 4);
    uint32_t* dst = out + left;
    if (bytesPerPixel == 4) {
        // The image's rows start 4-byte aligned (a page-aligned segment, or a reply's data).
        const auto* from = reinterpret_cast<const uint32_t*>(src);
        for (int c = 0; c < count; ++c) dst[c] = from[c] & 0xFFFFFFu;
    } else {
        const auto* from = reinterpret_cast<const uint16_t*>(src);
        for (int c = 0; c < count; ++c) dst[c] = expand565(from[c]);
    }
    std::memset(dst + count, 0, static_cast<size_t>(width - left - count) * 4);
}

// The intersection of [from, from + length) with [low, high): its start and its length (0 if none).
void clip(int64_t from, int64_t length, int64_t low, int64_t high, int64_t* start, int64_t* size) {
    const int64_t a = std::max(from, low), b = std::min(from + length, high);
    *start = a;
    *size = std::max<int64_t>(b - a, 0);
}

}  // namespace

bool captureFailed(CaptureOutcome* outcome, CaptureStep step, std::string what, const char* why) {
    outcome->m_Step = step;
    outcome->m_What = std::move(what);
    outcome->m_Why = why ? why : "";
    return false;
}

X11Capture::~X11Capture() {
    // The connection closes before its parts go (X11Screen's destructor); this only frees what a
    // connection that was never closed left, without requests.
    releaseSegment(nullptr, false);
}

void X11Capture::connectionClosing(xcb_connection_t* conn, bool alive) { releaseSegment(conn, alive); }

bool X11Capture::read(uint32_t drawable, const Rect& readable, int64_t x, int64_t y, int width, int height,
                      PixelSink& sink, CaptureOutcome* outcome, const char* source) {
    char what[160];
    if (width <= 0 || height <= 0) {
        std::snprintf(what, sizeof what, "X11: nothing to read in %s: %d x %d pixels", source, width, height);
        return captureFailed(outcome, CaptureStep::kCopy, what, nullptr);
    }
    // Only what X can address is read; the rest reads black like the parts outside the drawable.
    int64_t px, py, pw, ph;
    clip(x, width, std::max<int64_t>(readable.m_Left, -kMaxCoordinate),
         std::min<int64_t>(readable.m_Right, kMaxCoordinate), &px, &pw);
    clip(y, height, std::max<int64_t>(readable.m_Top, -kMaxCoordinate),
         std::min<int64_t>(readable.m_Bottom, kMaxCoordinate), &py, &ph);
    if (pw == 0 || ph == 0) pw = ph = 0;
    const int bpp = m_Conn.bytesPerPixel();
    Part part;
    part.m_X = static_cast<int>(px);
    part.m_Y = static_cast<int>(py);
    part.m_Width = static_cast<int>(pw);
    part.m_Height = static_cast<int>(ph);
    part.m_Left = static_cast<int>(px - x);
    part.m_Top = static_cast<int>(py - y);
    part.m_Stride = (static_cast<size_t>(pw) * bpp + 3) & ~size_t{3};

    bool shm = false;
    if (part.m_Height > 0 && m_Conn.hasShm()) {
        bool usable = true;
        if (!readShm(drawable, part, &usable) && usable) {
            std::snprintf(what, sizeof what, "X11: can't read %s", source);
            return captureFailed(outcome, CaptureStep::kCopy, what, m_Conn.reason());
        }
        shm = usable;
    }
    if (part.m_Height > 0 && !shm) return readStrips(drawable, part, width, height, sink, outcome, source);

    uint32_t* out = sink.take(width, height);
    if (!out) {
        std::snprintf(what, sizeof what, "X11: no buffer for %d x %d pixels", width, height);
        return captureFailed(outcome, CaptureStep::kRead, what, nullptr);
    }
    const auto w = static_cast<size_t>(width);
    if (part.m_Height == 0) {
        std::memset(out, 0, w * static_cast<size_t>(height) * 4);
        return true;
    }
    // The pixels go from the segment into the sink's buffer in one pass, black around them.
    std::memset(out, 0, w * static_cast<size_t>(part.m_Top) * 4);
    const auto* segment = static_cast<const uint8_t*>(m_ShmAddr);
    for (int r = 0; r < part.m_Height; ++r)
        writeRow(out + w * static_cast<size_t>(part.m_Top + r), width, part.m_Left, part.m_Width,
                 segment + part.m_Stride * static_cast<size_t>(r), bpp);
    const size_t below = static_cast<size_t>(height - part.m_Top - part.m_Height);
    std::memset(out + w * static_cast<size_t>(part.m_Top + part.m_Height), 0, w * below * 4);
    return true;
}

bool X11Capture::readShm(uint32_t drawable, const Part& part, bool* usable) {
    if (!ensureSegment(part.m_Stride * static_cast<size_t>(part.m_Height))) {
        *usable = false;
        return false;
    }
    xcb_connection_t* c = m_Conn.get();
    xcb_generic_error_t* error = nullptr;
    xcb_shm_get_image_reply_t* r = xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, drawable, static_cast<int16_t>(part.m_X), static_cast<int16_t>(part.m_Y),
                          static_cast<uint16_t>(part.m_Width), static_cast<uint16_t>(part.m_Height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, m_ShmSeg, 0),
        &error);
    if (!r) return m_Conn.replyFailed(error, "ShmGetImage");
    const int depth = r->depth;
    std::free(r);
    if ((depth == 16) != (m_Conn.depth() == 16))
        return m_Conn.fail("the drawable %#x has depth %d, the screen %d", drawable, depth, m_Conn.depth());
    return true;
}

bool X11Capture::readStrips(uint32_t drawable, const Part& part, int width, int height, PixelSink& sink,
                            CaptureOutcome* outcome, const char* source) {
    xcb_connection_t* c = m_Conn.get();
    const int bpp = m_Conn.bytesPerPixel();
    const auto w = static_cast<size_t>(width);
    const int rowsPerStrip = static_cast<int>(
        std::clamp<size_t>(m_Conn.maxRequestBytes() / part.m_Stride, 1, size_t(part.m_Height)));
    char what[160];
    uint32_t* out = nullptr;
    // The sink is asked once the server has given the first strip: a read it refuses leaves the
    // sink untouched. A later strip that fails leaves its buffer unusable (the Read step).
    for (int r0 = 0; r0 < part.m_Height; r0 += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, part.m_Height - r0);
        xcb_generic_error_t* error = nullptr;
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(part.m_X),
                          static_cast<int16_t>(part.m_Y + r0), static_cast<uint16_t>(part.m_Width),
                          static_cast<uint16_t>(rows), ~0u),
            &error);
        bool ok = r ? true : m_Conn.replyFailed(error, "GetImage");
        if (r &&
            ((r->depth == 16) != (m_Conn.depth() == 16) ||
             static_cast<size_t>(xcb_get_image_data_length(r)) < part.m_Stride * static_cast<size_t>(rows)))
            ok = m_Conn.fail("the drawable %#x has depth %d, the screen %d", drawable, r->depth, m_Conn.depth());
        if (!ok) {
            std::free(r);
            std::snprintf(what, sizeof what, "X11: can't read %s", source);
            return captureFailed(outcome, out ? CaptureStep::kRead : CaptureStep::kCopy, what,
                                 m_Conn.reason());
        }
        if (!out) {
            out = sink.take(width, height);
            if (!out) {
                std::free(r);
                std::snprintf(what, sizeof what, "X11: no buffer for %d x %d pixels", width, height);
                return captureFailed(outcome, CaptureStep::kRead, what, nullptr);
            }
            std::memset(out, 0, w * static_cast<size_t>(part.m_Top) * 4);
        }
        const uint8_t* data = xcb_get_image_data(r);
        for (int i = 0; i < rows; ++i)
            writeRow(out + w * static_cast<size_t>(part.m_Top + r0 + i), width, part.m_Left, part.m_Width,
                     data + part.m_Stride * static_cast<size_t>(i), bpp);
        std::free(r);
    }
    const size_t below = static_cast<size_t>(height - part.m_Top - part.m_Height);
    std::memset(out + w * static_cast<size_t>(part.m_Top + part.m_Height), 0, w * below * 4);
    return true;
}

bool X11Capture::ensureSegment(size_t bytes) {
    if (m_ShmAddr && m_ShmSize >= bytes) return true;
    xcb_connection_t* c = m_Conn.get();
    releaseSegment(c, true);
    const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmId < 0) return false;
    void* addr = shmat(shmId, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t seg = xcb_generate_id(c);
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(shmId), 0));
    // Marked for removal at once: the segment goes when both sides have detached, even if this
    // process ends without unloading the library.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error || xcb_connection_has_error(c)) {
        // A server that cannot reach this machine's memory (a remote display) is read without it.
        std::free(error);
        shmdt(addr);
        m_Conn.dropShm();
        return false;
    }
    m_ShmAddr = addr;
    m_ShmSize = bytes;
    m_ShmSeg = seg;
    return true;
}

void X11Capture::releaseSegment(xcb_connection_t* conn, bool alive) {
    if (!m_ShmAddr) return;
    if (conn && alive && !xcb_connection_has_error(conn)) xcb_shm_detach(conn, m_ShmSeg);
    shmdt(m_ShmAddr);
    m_ShmAddr = nullptr;
    m_ShmSize = 0;
    m_ShmSeg = 0;
}

}  // namespace vx
