// The Windows screen and pictures: the described GDI capture sequence with each step's failure text,
// the debug drawings with the DC pen and brush, DrawSnapShot and the picture files through GDI+. They
// are made of the calls of win32_calls.h and gdiplus_calls.h, so that the unit tests run them on a
// recording stand-in that can fail each step, and the DLL on the real system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win32/gdiplus_calls.h"
#include "platform/win32/win32_calls.h"

namespace vx {

// Picture files and the GDI+ session that they and DrawSnapShot share.
class GdiPlusPictures : public Pictures {
  public:
    explicit GdiPlusPictures(Win32Calls& calls, GdiPlusCalls& gdiplus) : m_Calls(calls), m_GdiPlus(gdiplus) {}

    const char* refusal() override;
    void startSession() override;
    void stopSession() override;
    void abandonSession() override { m_Token = 0; }
    bool decode(const char* path, const char* format, PixelSink& sink, std::string* why) override;
    bool encode(const uint32_t* pixels, int width, int height, PictureFormat format, int quality,
                const char* path, std::string* why) override;

    GdiPlusCalls& gdiplus() { return m_GdiPlus; }
    // The open session's token; 0 while none is open.
    uintptr_t sessionToken() const { return m_Token; }
    // The JPEG encoder's class id, as last found.
    const Guid& jpegEncoder() const { return m_JpegEncoder; }
    // Where the copies handed to GDI+ and the encoder list come from; tests swap in one that runs dry.
    void* (*m_Allocate)(size_t bytes) = nullptr;
    // The index of the first encoder whose MIME type is exactly `mime`, its class id put in `clsid`;
    // -1 (clsid unchanged) when there is none or the list can't be had.
    int findEncoder(const char16_t* mime, Guid* clsid);

    // Capacity of the UTF-16 file name in units; the last one always stays 0.
    static constexpr int kWidePathCapacity = 1024;

  private:
    // Puts `path` into m_WidePath: the previous name is cleared and the conversion may fill at most
    // kWidePathCapacity - 1 units, so the name always ends with a 0. False when it cannot be converted.
    bool toWidePath(const char* path);

    Win32Calls& m_Calls;
    GdiPlusCalls& m_GdiPlus;
    uintptr_t m_Token = 0;
    // The JPEG encoder's class id, as last found; it outlives sessions.
    Guid m_JpegEncoder;
    char16_t m_WidePath[kWidePathCapacity] = {};
};

// A GDI+ image disposed of when it goes out of scope.
struct ScopedImage {
    GdiPlusCalls& m_Calls;
    GpImage m_Handle = nullptr;
    ~ScopedImage() {
        if (m_Handle) m_Calls.disposeImage(m_Handle);
    }
};

// A 32-bit bottom-up DIB copy of top-down pixels, as GDI+ takes them from a DIB.
class BottomUpCopy {
  public:
    // False when the copy cannot be allocated.
    bool build(const uint32_t* pixels, int width, int height, void* (*allocate)(size_t));
    BitmapInfoHeader m_Header;
    uint32_t* bits() const { return m_Bits.get(); }

  private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t, Free> m_Bits;
};

class GdiScreen : public Screen {
  public:
    GdiScreen(Win32Calls& calls, GdiPlusPictures& pictures) : m_Calls(calls), m_Pictures(pictures) {}

    Hwnd desktopWindow() override { return m_Calls.desktopWindow(); }
    bool windowRect(Hwnd wnd, Rect* out) override { return m_Calls.windowRect(wnd, out); }
    bool clientRect(Hwnd wnd, Rect* out) override { return m_Calls.clientRect(wnd, out); }
    bool clientToScreen(Hwnd wnd, Point* pt) override { return m_Calls.clientToScreen(wnd, pt); }
    int windowText(Hwnd wnd, char* buffer, int capacity) override {
        return m_Calls.windowText(wnd, buffer, capacity);
    }
    bool isMinimized(Hwnd wnd) override { return m_Calls.isIconic(wnd); }
    bool isVisible(Hwnd wnd) override { return m_Calls.isWindowVisible(wnd); }

    // gdi_capture.cpp
    bool capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) override;

    bool outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) override;
    const char* paintRefusal() override { return m_Pictures.refusal(); }
    bool paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
               std::string* why) override;

  private:
    Win32Calls& m_Calls;
    GdiPlusPictures& m_Pictures;
};

// Turns the palette indexes that an 8-bit read left at the start of `pixels` (one byte per pixel,
// rows padded to 4 bytes) into their 0x00RRGGBB `colors`, in place.
void expandPaletteIndexes(uint32_t* pixels, int width, int height, const uint32_t (&colors)[256]);

// The whole Windows platform over one set of calls.
struct GdiBackend {
    GdiBackend(Win32Calls& calls, GdiPlusCalls& gdiplus, SystemServices& system)
        : m_Pictures(calls, gdiplus), m_Screen(calls, m_Pictures), m_System(system) {}
    Platform platform() { return Platform{m_Screen, m_Pictures, m_System}; }

    GdiPlusPictures m_Pictures;
    GdiScreen m_Screen;
    SystemServices& m_System;
};

}  // namespace vx
