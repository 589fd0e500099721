// The slot record, the slot table and the slot check every operation applies to a snapshot number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.h"
#include "frame/test_hooks.h"
#include "platform/types.h"

namespace vx {

inline constexpr int MAX_SNAPSHOTS = 1024;

// One snapshot slot. Invariant when m_pPixels is set: m_Width = m_Right - m_Left + 1 and
// m_Height = m_Bottom - m_Top + 1, both at least 1, m_Left and m_Top not negative, and the buffer
// holds exactly m_Width * m_Height pixels 0x00RRGGBB, top row first.
class CSnapShot {
  public:
    CSnapShot() = default;
    ~CSnapShot() { release(); }
    CSnapShot(const CSnapShot&) = delete;
    CSnapShot& operator=(const CSnapShot&) = delete;

    // Resizes the buffer to `bytes`, reusing the block when it can; false (buffer unchanged) when
    // the memory cannot be had.
    bool resize(size_t bytes);
    // Frees the buffer: the slot is empty.
    void release();
    size_t pixelCount() const { return static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height); }

    uint32_t* m_pPixels = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Left = 0;
    int32_t m_Top = 0;
    int32_t m_Right = 0;
    int32_t m_Bottom = 0;
    bool m_bClientOnly = false;
    Hwnd m_hWnd = nullptr;
    int32_t m_ScreenX = 0;
    int32_t m_ScreenY = 0;
};

// The process-wide slot table (SnapShotTable); slots are destroyed from the last to the first.
struct SlotTable {
    CSnapShot m_Slots[MAX_SNAPSHOTS];
    CSnapShot& operator[](int n) { return m_Slots[n]; }

    // Gives `slot` a buffer of width x height pixels (resize semantics). False, with the buffer and
    // every field unchanged, when that is more than hooks->maxSlotBytes or the memory cannot be had.
    bool resizeSlot(CSnapShot& slot, int width, int height);
    const TestHooks* m_Hooks = &defaultTestHooks();
};

// The snapshot subsystem's state, in start-up order: the table, then the target window.
struct SnapShotState {
    explicit SnapShotState(Screen& display) : CurrentWindow(display.desktopWindow()) {}

    SlotTable SnapShotTable;
    Hwnd CurrentWindow;
    bool bClientOnly = true;
    bool b16Bits = false;
    // SetCaptureMode: 0 reads what the screen shows, 1 the window's own content (PrintWindow).
    int m_CaptureMode = 0;
};

// The slot check: traces "do not exist" or "is not properly initialized" at TRACE_ERROR with the
// label and returns null, or returns the filled slot silently.
CSnapShot* CheckSnapShot(CTracer& tracer, SlotTable& table, int n, const char* label);

}  // namespace vx
