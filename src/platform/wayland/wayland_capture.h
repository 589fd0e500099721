// Reads a rectangle of the layout through wlr-screencopy: one frame per output the rectangle
// crosses, each copied by the compositor into a shared-memory buffer (one memfd pool kept between
// calls, grown to the largest capture, as the X11 backend keeps its segment), then converted into
// the sink's buffer in one pass: XRGB/ARGB (or XBGR/ABGR) 8888 to 0x00RRGGBB with the top byte
// cleared, rows turned over when the compositor says the frame is y-inverted. What lies outside
// every output reads black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/wayland/wayland_connection.h"

struct wl_shm_pool;
struct zwlr_screencopy_frame_v1;

namespace vx {

// What the compositor says of one frame in shared memory.
struct FrameLayout {
    uint32_t m_Format = 0;  // a wl_shm format: XRGB, ARGB, XBGR or ABGR 8888
    uint32_t m_Width = 0, m_Height = 0, m_Stride = 0;
    bool m_YInverted = false;  // the first row in memory is the bottom one
};

// Copies a frame into `out` (outWidth pixels a row) with its top-left corner at (left, top), as
// 0x00RRGGBB, top row first.
void convertFrame(const uint8_t* frame, const FrameLayout& layout, uint32_t* out, size_t outWidth,
                  size_t left, size_t top);

class WaylandCapture : public WaylandBound {
  public:
    explicit WaylandCapture(WaylandConnection& conn) : m_Conn(conn) { conn.bind(this); }
    ~WaylandCapture() override { releasePool(); }
    WaylandCapture(const WaylandCapture&) = delete;
    WaylandCapture& operator=(const WaylandCapture&) = delete;

    // Reads width x height pixels whose top-left corner is (x, y) of the layout into the buffer that
    // `sink` gives. False with the reason recorded on the connection; `asked` tells whether the sink
    // was asked for its buffer (then it holds nothing usable).
    bool read(int64_t x, int64_t y, int width, int height, PixelSink& sink, bool* asked);

    void connectionClosing() override { releasePool(); }

    // The pool's size in bytes (for the tests of its growth); 0 without one.
    size_t poolBytes() const { return m_PoolSize; }

  private:
    // One output's share of the request.
    struct Part {
        const WaylandOutput* m_Output = nullptr;
        Rect m_Area;  // in the layout
        // What the compositor says of the frame.
        uint32_t m_Format = 0, m_Width = 0, m_Height = 0, m_Stride = 0, m_Flags = 0;
        bool m_Described = false, m_ShmOffered = false, m_Ready = false, m_Failed = false;
        size_t m_Offset = 0;  // in the pool
    };
    static void onBuffer(void* data, ::zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                         uint32_t height, uint32_t stride);
    static void onFlags(void* data, ::zwlr_screencopy_frame_v1*, uint32_t flags);
    static void onReady(void* data, ::zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t);
    static void onFailed(void* data, ::zwlr_screencopy_frame_v1*);
    static void onDamage(void*, ::zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void onDmabuf(void*, ::zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
    static void onBufferDone(void* data, ::zwlr_screencopy_frame_v1*);

    // The pool, at least `bytes` large; false with the reason when memory cannot be had.
    bool ensurePool(size_t bytes);
    void releasePool();

    WaylandConnection& m_Conn;
    wl_shm_pool* m_Pool = nullptr;
    int m_PoolFd = -1;
    void* m_PoolAddr = nullptr;
    size_t m_PoolSize = 0;
};

}  // namespace vx
