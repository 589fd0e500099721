// A test host as a script would be: Veskar.dll loaded by name, every export found by GetProcAddress,
// in a fresh temporary current directory (so TRACER.TXT lands there), with real windows to capture
// and a watcher thread that answers the "DEBUG" message boxes.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "veskar.h"

namespace dlltest {

// Every export, resolved by name.
struct Api {
#define VX_EXPORT(name) decltype(&::name) name = nullptr;
#include "veskar_exports.inc"
#undef VX_EXPORT
};

// Presses OK on every top-level "DEBUG" or other library message box of this process and keeps
// their texts.
class BoxWatcher {
  public:
    BoxWatcher();
    ~BoxWatcher();
    std::vector<std::pair<std::string, std::string>> boxes();  // (caption, text)
    void clear();

  private:
    void run();
    std::atomic<bool> m_Stop{false};
    std::mutex m_Mutex;
    std::vector<std::pair<std::string, std::string>> m_Boxes;
    std::thread m_Thread;
};

// A top-level window whose client area shows `pixels` (0x00RRGGBB, w x h), repainted on demand.
class PatternWindow {
  public:
    PatternWindow(int x, int y, int clientW, int clientH, const char* title = "Veskar test window");
    ~PatternWindow();
    HWND hwnd() const { return m_Hwnd; }
    int width() const { return m_W; }
    int height() const { return m_H; }
    // Sets the client pixels and paints them now.
    void show(const std::vector<uint32_t>& pixels);
    void fill(uint32_t rgb);
    std::vector<uint32_t>& pixels() { return m_Pixels; }
    void paint();

  private:
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    HWND m_Hwnd = nullptr;
    int m_W, m_H;
    std::vector<uint32_t> m_Pixels;
};

// Pumps this thread's messages for `ms` milliseconds so windows are shown and painted.
void pump(int ms = 50);
// The screen's colour depth (bits per pixel of the display).
int screenDepth();
// What the display makes of an 0x00RRGGBB colour (masked at 16 bits, paletted at 8 bits).
uint32_t displayed(uint32_t rgb);
// Reads the screen pixel at (x, y) as 0x00RRGGBB.
uint32_t screenPixel(int x, int y);
// The table index of the next GDI handle (its low 16 bits): freed entries are reused first, so it
// only climbs when objects are kept. Wine counts no GDI objects, so this is how a leak shows there.
unsigned nextGdiIndex();
// Where the client area of `wnd` starts inside the whole window.
POINT clientOffset(HWND wnd);
std::string readFile(const std::string& path);

class DllTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Unloads and loads the DLL again: a fresh library state.
    void reload();
    void unload();
    std::string tracePath() const { return m_Dir + "\\TRACER.TXT"; }

    HMODULE dll = nullptr;
    Api api;
    std::string m_Dir;
    std::string m_PreviousDir;
};

}  // namespace dlltest
