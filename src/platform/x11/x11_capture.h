// Reads a drawable's pixels straight into a sink's buffer: through MIT-SHM (one segment kept between
// calls, grown to the largest read, marked for removal as soon as the server has attached it), or
// with plain GetImage in strips that fit the server's request size when the extension is missing.
// Pixels come finished: 32-bit ones with their top byte clear, 16-bit (5-6-5) ones expanded and masked
// with 0xF8F8F8; what lies outside the drawable's readable part reads black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/screen.h"
#include "platform/x11/x11_connection.h"

namespace vx {

// Fills a failed capture's outcome (`why` from the connection's reason, if any); returns false.
bool captureFailed(CaptureOutcome* outcome, CaptureStep step, std::string what, const char* why);

class X11Capture : public ConnectionBound {
  public:
    explicit X11Capture(X11Connection& conn) : m_Conn(conn) { conn.bind(this); }
    ~X11Capture() override;
    X11Capture(const X11Capture&) = delete;
    X11Capture& operator=(const X11Capture&) = delete;

    // Reads width x height pixels whose top-left corner is (x, y) of `drawable` into the buffer that
    // `sink` gives; only `readable` (in the drawable's coordinates) has pixels, the rest is black.
    // `source` names what is read in the failure texts ("the screen").
    bool read(uint32_t drawable, const Rect& readable, int64_t x, int64_t y, int width, int height, PixelSink& sink,
              CaptureOutcome* outcome, const char* source);

    void connectionClosing(xcb_connection_t* conn, bool alive) override;

  private:
    // The part of the request that has pixels, in the drawable's coordinates and in the request's.
    struct Part {
        int m_X = 0, m_Y = 0, m_Width = 0, m_Height = 0;  // in the drawable
        int m_Left = 0, m_Top = 0;                        // in the request
        size_t m_Stride = 0;                              // bytes per row of the server's image
    };
    // One server read of the whole part into the segment; false (reason recorded) when refused,
    // with `usable` false when the segment could not be had at all.
    bool readShm(uint32_t drawable, const Part& part, bool* usable);
    // The segment, at least `bytes` large; false when MIT-SHM cannot be used.
    bool ensureSegment(size_t bytes);
    void releaseSegment(xcb_connection_t* conn, bool alive);
    // Reads the part in strips into `out` (width x height) with plain GetImage.
    bool readStrips(uint32_t drawable, const Part& part, int width, int height, PixelSink& sink,
                    CaptureOutcome* outcome, const char* source);

    X11Connection& m_Conn;
    void* m_ShmAddr = nullptr;
    size_t m_ShmSize = 0;
    uint32_t m_ShmSeg = 0;
};

}  // namespace vx
