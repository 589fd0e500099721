// The lean in-memory desktop: one 1920 x 1080 screen at 32 bits per pixel that is also the only
// window. Captures read the screen, snapshots drawn back paint it, the debug outlines leave it as it
// is. Nothing is logged and nothing fails on purpose; the desktop holds the screen and nothing more,
// so its memory does not grow with calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace vx {

class MemoryDesktop : public Screen {
  public:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;

    MemoryDesktop();
    MemoryDesktop(const MemoryDesktop&) = delete;
    MemoryDesktop& operator=(const MemoryDesktop&) = delete;

    // The services libveskar.so runs on over this screen (nativePlatform's; harnesses, benchmarks and
    // tests make desktops of their own): the codecs' pictures, standard error as the console, message
    // boxes dropped, a counter that never moves (traced times read 0, runs are reproducible), Latin-1
    // traces.
    Platform platform();

    // --- windows ---
    Hwnd desktopWindow() override { return m_Desktop; }
    bool windowRect(Hwnd wnd, Rect* out) override;
    bool clientRect(Hwnd wnd, Rect* out) override;
    bool clientToScreen(Hwnd wnd, Point* pt) override;
    int windowText(Hwnd wnd, char* buffer, int capacity) override;
    bool isMinimized(Hwnd) override { return false; }
    bool isVisible(Hwnd wnd) override { return isWindow(wnd); }

    // --- capture ---
    bool capture(const CaptureRequest& request, PixelSink& sink, CaptureOutcome* outcome) override;

    // --- drawing ---
    bool outline(Hwnd wnd, bool clientOnly, const Shape* shapes, size_t count) override;
    bool paint(Hwnd wnd, bool clientOnly, int x, int y, const uint32_t* pixels, int width, int height,
               std::string* why) override;

  private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };

    bool isWindow(Hwnd wnd) const { return wnd == m_Desktop; }
    // What a capture, an outline or a painting may reach: the desktop, and the screen that the null
    // window stands for.
    bool reaches(Hwnd wnd) const { return !wnd || isWindow(wnd); }

    // 0x00RRGGBB, top row first. Calloc'd: the pages of a black screen cost nothing until they are
    // drawn on.
    std::unique_ptr<uint32_t[], Free> m_Screen;
    Hwnd m_Desktop;
};

}  // namespace vx
