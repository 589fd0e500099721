// What the fuzz targets share: a reader that turns the input into argument values, a scratch folder
// for the files the library writes, and a slot filled directly with given pixels.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exports/library.h"

namespace vxfuzz {

// Hands out values from the input; past its end every value is 0.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool done() const { return m_Pos >= m_Size; }
    size_t left() const { return m_Size - m_Pos; }
    uint8_t byte() { return m_Pos < m_Size ? m_Data[m_Pos++] : 0; }
    // A whole number in [lo, hi] from one byte (two when the range is wider than a byte).
    int below(int lo, int hi) {
        const unsigned span = static_cast<unsigned>(hi - lo) + 1;
        unsigned v = byte();
        if (span > 256) v = (v << 8) | byte();
        return lo + static_cast<int>(v % span);
    }
    bool flag() { return byte() & 1; }
    // Up to `count` bytes of the input as they are (fewer at its end).
    std::string bytes(size_t count) {
        const size_t n = count < left() ? count : left();
        std::string out(reinterpret_cast<const char*>(m_Data + m_Pos), n);
        m_Pos += n;
        return out;
    }
    int32_t raw() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return static_cast<int32_t>(v);
    }
    // Mostly values that matter (edges, small coordinates, slot numbers), sometimes anything.
    int32_t integer() {
        static const int32_t kSpecial[] = {
            0,           1,  -1, 2,  3,  5,   1023, 1024,     INT_MIN,    INT_MAX, INT_MIN + 1,
            INT_MAX - 1, 46, 27, 45, 26, 255, 256,  0xFFFFFF, 0x7FFFFFFF, 65536,   -65536};
        const uint8_t k = byte();
        if (k < 64) return k % 40;  // small coordinates and counts
        if (k < 128) return kSpecial[k % (sizeof kSpecial / sizeof kSpecial[0])];
        if (k < 160) return static_cast<int32_t>(byte()) - 20;  // around the edges
        return raw();
    }
    int32_t slot() {
        const uint8_t k = byte();
        return k < 200 ? k % 8 : integer();
    }
    int32_t color() {
        static const int32_t kColors[] = {
            0,          -1,         0x00FF0000, 0x0000FF00,
            0x000000FF, 0x00102030, 0x12345678, static_cast<int32_t>(0xFF000000u),
            0x00FFFFFF, 0x00F8F8F8};
        const uint8_t k = byte();
        return k < 128 ? kColors[k % (sizeof kColors / sizeof kColors[0])] : raw();
    }
    // A variation: mostly small, sometimes an edge.
    int32_t shade() {
        const uint8_t k = byte();
        if (k < 96) return 0;
        if (k < 200) return k % 12;
        if (k < 240) return k;
        static const int32_t kEdges[] = {-1, -2, 255, 256, INT_MAX, INT_MIN, 1000, -1000};
        return kEdges[k % 8];
    }

  private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

// One folder per process for the files an input makes, emptied after each input: a folder (or a
// shell) per input would cost more than the input itself.
class Scratch {
  public:
    Scratch() {
        char pattern[] = "/tmp/veskar-fuzz-XXXXXX";
        if (mkdtemp(pattern)) m_Path = pattern;
    }
    ~Scratch() {
        clear();
        rmdir(m_Path.c_str());
    }
    const std::string& path() const { return m_Path; }
    std::string file(const char* name) const { return m_Path + "/" + name; }
    // Removes every file of the folder (the library writes files only, never folders).
    void clear() const {
        if (DIR* d = opendir(m_Path.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.' || (e->d_name[1] && (e->d_name[1] != '.' || e->d_name[2])))
                    unlink((m_Path + "/" + e->d_name).c_str());
            closedir(d);
        }
    }
    static Scratch& get() {
        static Scratch scratch;
        return scratch;
    }

  private:
    std::string m_Path = "/tmp";
};

// The largest slot the harnesses let the library make: a whole-screen capture fits (8 MB), a picture
// file's size fields may ask for no more, so that no input takes seconds or gigabytes. The library's
// own limit (2 GB) is tested by the unit tests; an allocation larger than this one is a finding.
inline void BoundSlots(vx::Library& lib, size_t bytes = size_t{64} << 20) {
    lib.m_Hooks.m_MaxSlotBytes = bytes;
}

// A slot's left (or top) edge from any value: at least 0, and the far edge at INT_MAX at most.
inline int32_t Origin(int32_t v, int32_t extent) {
    if (v < 0) v = v == INT_MIN ? 0 : -v;
    return v > INT_MAX - extent + 1 ? INT_MAX - extent + 1 : v;
}

// Fills slot n directly: a w x h snapshot at (left, top) of `wnd`, pixels row by row.
inline void FillSlot(vx::Library& lib, int n, int32_t left, int32_t top, int32_t w, int32_t h,
                     const uint32_t* pixels, vx::Hwnd wnd) {
    vx::CSnapShot& s = lib.m_Snapshots.SnapShotTable[n];
    if (!s.resize(static_cast<size_t>(w) * h * 4)) std::abort();
    s.m_Width = w;
    s.m_Height = h;
    s.m_Left = left;
    s.m_Top = top;
    s.m_Right = static_cast<int32_t>(int64_t{left} + w - 1);
    s.m_Bottom = static_cast<int32_t>(int64_t{top} + h - 1);
    s.m_bClientOnly = true;
    s.m_hWnd = wnd;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) s.m_pPixels[i] = pixels[i];
}

}  // namespace vxfuzz
