// A fresh library on its own fake desktop for each test, with its trace file in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exports/library.h"
#include "frame/cpu_level.h"
#include "support/fake_desktop.h"

namespace vxtest {

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_Path; }
    std::string file(const std::string& name) const { return m_Path + "/" + name; }

  private:
    std::string m_Path;
};

std::string readFile(const std::string& path);

// Every CPU level this machine runs, the plain one first: each kernel body a test must cover.
inline std::vector<vx::CpuLevel> CpuLevels() {
    std::vector<vx::CpuLevel> levels;
    for (vx::CpuLevel level : vx::kCpuLevels)
        if (level <= vx::detectCpuLevel()) levels.push_back(level);
    return levels;
}

// The invariant of a filled slot, which every operation that indexes the buffer relies on.
inline void expectFilledSlotConsistent(const vx::CSnapShot& s) {
    ASSERT_NE(s.m_pPixels, nullptr);
    EXPECT_GE(s.m_Width, 1);
    EXPECT_GE(s.m_Height, 1);
    EXPECT_GE(s.m_Left, 0);
    EXPECT_GE(s.m_Top, 0);
    EXPECT_EQ(s.m_Width, s.m_Right - s.m_Left + 1);
    EXPECT_EQ(s.m_Height, s.m_Bottom - s.m_Top + 1);
}

class LibTest : public ::testing::Test {
  protected:
    LibTest() : desk(std::make_unique<vx::FakeDesktop>()) {
        lib = std::make_unique<vx::Library>(desk->platform(), dir.file("TRACER.TXT"));
    }

    // The trace file as written so far (the stream is flushed first).
    std::string trace() {
        if (lib->m_Tracer.m_pOpenedFile) std::fflush(lib->m_Tracer.m_pOpenedFile);
        return readFile(dir.file("TRACER.TXT"));
    }
    // What reached the console since the last call (with mode 1 the text exactly as formatted).
    std::string console() {
        std::string text = desk->console;
        desk->console.clear();
        return text;
    }
    // The trace file without its banner and with each line's 20-column time prefix and bar removed.
    std::string traceMessages();

    // Fills slot n directly: a w x h snapshot at (left, top) of `wnd` (the desktop when null),
    // every pixel from `pixel(c, r)`.
    template <class F>
    vx::CSnapShot& fillSlot(int n, int left, int top, int w, int h, F pixel, vx::Hwnd wnd = nullptr,
                            bool clientOnly = true) {
        vx::CSnapShot& s = lib->m_Snapshots.SnapShotTable[n];
        s.resize(static_cast<size_t>(w) * h * 4);
        s.m_Width = w;
        s.m_Height = h;
        s.m_Left = left;
        s.m_Top = top;
        // In 64 bits: a slot may end at INT_MAX, where left + w alone would overflow.
        s.m_Right = static_cast<int32_t>(int64_t{left} + w - 1);
        s.m_Bottom = static_cast<int32_t>(int64_t{top} + h - 1);
        s.m_bClientOnly = clientOnly;
        s.m_hWnd = wnd ? wnd : lib->m_Snapshots.CurrentWindow;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) s.m_pPixels[static_cast<size_t>(r) * w + c] = pixel(c, r);
        return s;
    }

    TempDir dir;
    std::unique_ptr<vx::FakeDesktop> desk;
    std::unique_ptr<vx::Library> lib;
};

}  // namespace vxtest
