#include "platform/memory/memory_desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/memory/memory_handles.h"

namespace vx {

namespace {

using namespace memory;

// The largest bitmap made, as GDI refuses sizes it cannot allocate.
constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 28;

}  // namespace

MemoryDesktop::MemoryDesktop()
    : m_Screen(static_cast<uint32_t*>(std::calloc(size_t{kWidth} * kHeight, sizeof(uint32_t)))),
      m_Desktop(handle<Hwnd>(newId())) {
    if (!m_Screen) throw std::bad_alloc();
}

bool MemoryDesktop::isScreenDc(Hdc dc) {
    return std::any_of(m_Dcs.begin(), m_Dcs.end(), [&](const Dc& d) { return d.id == id(dc) && !d.memory; });
}

// Every screen DC of this desktop covers the whole screen, which clips the drawing.
bool MemoryDesktop::paintImage(Hdc dc, int x, int y, const uint8_t* topRow, std::ptrdiff_t stride, int width,
                               int height) {
    if (!isScreenDc(dc)) return false;
    for (int r = 0; r < height; ++r) paintRow(x, int64_t{y} + r, topRow + stride * r, width);
    return true;
}

void MemoryDesktop::paintRow(int64_t x, int64_t y, const uint8_t* pixels, int width) {
    if (y < 0 || y >= kHeight) return;
    const int64_t from = std::max<int64_t>(x, 0);
    const int64_t to = std::min<int64_t>(x + width, kWidth);
    uint32_t* row = m_Screen.get() + y * kWidth;
    for (int64_t sx = from; sx < to; ++sx) {
        uint32_t v;
        std::memcpy(&v, pixels + (sx - x) * 4, 4);
        row[sx] = v & 0xFFFFFFu;
    }
}

Hdc MemoryDesktop::newDc(bool memory) {
    const uintptr_t h = newId();
    m_Dcs.push_back(Dc{h, memory, kDefaultBitmap, kDefaultPen, kDefaultBrush});
    return handle<Hdc>(h);
}

MemoryDesktop::Dc* MemoryDesktop::findDc(Hdc dc) {
    auto it = std::find_if(m_Dcs.begin(), m_Dcs.end(), [&](const Dc& d) { return d.id == id(dc); });
    return it == m_Dcs.end() ? nullptr : &*it;
}

MemoryDesktop::Bitmap* MemoryDesktop::findBitmap(uintptr_t bitmap) {
    auto it =
        std::find_if(m_Bitmaps.begin(), m_Bitmaps.end(), [&](const Bitmap& b) { return b.id == bitmap; });
    return it == m_Bitmaps.end() ? nullptr : &*it;
}

// --- Display ---

Hwnd MemoryDesktop::desktopWindow() { return m_Desktop; }

bool MemoryDesktop::windowRect(Hwnd wnd, Rect* out) {
    if (!isWindow(wnd) || !out) return false;
    *out = Rect{0, 0, kWidth, kHeight};
    return true;
}

bool MemoryDesktop::clientRect(Hwnd wnd, Rect* out) { return windowRect(wnd, out); }

bool MemoryDesktop::clientToScreen(Hwnd wnd, Point* pt) { return isWindow(wnd) && pt; }

int MemoryDesktop::windowText(Hwnd, char* buffer, int capacity) {
    // The desktop has no title.
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
}

Hdc MemoryDesktop::getDC(Hwnd wnd) { return !wnd || isWindow(wnd) ? newDc(false) : nullptr; }

Hdc MemoryDesktop::getWindowDC(Hwnd wnd) { return getDC(wnd); }

int MemoryDesktop::releaseDC(Hwnd, Hdc dc) {
    Dc* d = findDc(dc);
    if (!d || d->memory) return 0;
    m_Dcs.erase(m_Dcs.begin() + (d - m_Dcs.data()));
    return 1;
}

Hdc MemoryDesktop::createCompatibleDC(Hdc dc) { return dc && !findDc(dc) ? nullptr : newDc(true); }

bool MemoryDesktop::deleteDC(Hdc dc) {
    Dc* d = findDc(dc);
    if (!d || !d->memory) return false;
    // GDI deletes the DC even with a bitmap in it; the bitmap is then in no DC.
    if (Bitmap* b = findBitmap(d->bitmap)) b->selected = false;
    m_Dcs.erase(m_Dcs.begin() + (d - m_Dcs.data()));
    return true;
}

GdiObject MemoryDesktop::createCompatibleBitmap(Hdc dc, int width, int height) {
    if (!findDc(dc) || width <= 0 || height <= 0) return nullptr;
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4u;
    if (bytes > kMaxBitmapBytes) return nullptr;
    Pixels pixels(static_cast<uint32_t*>(std::calloc(static_cast<size_t>(bytes / 4), sizeof(uint32_t))));
    if (!pixels) return nullptr;
    const uintptr_t h = newId();
    m_Bitmaps.push_back(Bitmap{h, width, height, std::move(pixels), false});
    return handle<GdiObject>(h);
}

bool MemoryDesktop::deleteObject(GdiObject obj) {
    Bitmap* b = findBitmap(id(obj));
    if (!b || b->selected) return false;
    m_Bitmaps.erase(m_Bitmaps.begin() + (b - m_Bitmaps.data()));
    return true;
}

GdiObject MemoryDesktop::selectObject(Hdc dc, GdiObject obj) {
    Dc* d = findDc(dc);
    if (!d || !obj) return nullptr;
    const uintptr_t o = id(obj);
    uintptr_t* slot = o == kStockDcPen || o == kDefaultPen                               ? &d->pen
                      : o == kStockDcBrush || o == kStockNullBrush || o == kDefaultBrush ? &d->brush
                                                                                         : &d->bitmap;
    if (slot == &d->bitmap) {
        Bitmap* b = findBitmap(o);
        if (o != kDefaultBitmap && (!b || b->selected || !d->memory)) return nullptr;
        if (Bitmap* old = findBitmap(d->bitmap)) old->selected = false;
        if (b) b->selected = true;
    }
    const uintptr_t old = *slot;
    *slot = o;
    return handle<GdiObject>(old);
}

bool MemoryDesktop::bitBlt(Hdc dst, int x, int y, int width, int height, Hdc src, int srcX, int srcY) {
    Dc* d = findDc(dst);
    if (!d || !findDc(src)) return false;
    Bitmap* b = findBitmap(d->bitmap);
    if (!b) return false;
    // Every DC of this desktop has the screen's origin, and what lies off the screen reads black.
    const int64_t fromX = std::max<int64_t>(x, 0);
    const int64_t toX = std::min<int64_t>(int64_t{x} + width, b->width);
    const int64_t shift = int64_t{srcX} - x;  // screen column of bitmap column 0
    const int64_t onFrom = std::clamp<int64_t>(-shift, fromX, std::max(fromX, toX));
    const int64_t onTo = std::clamp<int64_t>(kWidth - shift, onFrom, std::max(onFrom, toX));
    for (int64_t ty = std::max<int64_t>(y, 0); ty < std::min<int64_t>(int64_t{y} + height, b->height); ++ty) {
        uint32_t* row = b->pixels.get() + ty * b->width;
        const int64_t sy = int64_t{srcY} + (ty - y);
        if (sy < 0 || sy >= kHeight || onFrom >= onTo) {
            std::fill(row + fromX, row + std::max(fromX, toX), 0u);
            continue;
        }
        std::fill(row + fromX, row + onFrom, 0u);
        std::memcpy(row + onFrom, m_Screen.get() + sy * kWidth + (onFrom + shift),
                    static_cast<size_t>(onTo - onFrom) * 4);
        std::fill(row + onTo, row + std::max(onTo, toX), 0u);
    }
    return true;
}

int MemoryDesktop::getDIBits(Hdc dc, GdiObject bitmap, unsigned startLine, unsigned lines, void* bits,
                             BitmapInfo* info) {
    const Bitmap* b = findBitmap(id(bitmap));
    if (!findDc(dc) || !b || !info) return 0;
    BitmapInfoHeader& h = info->bmiHeader;
    if (!bits) {
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = 32;
        h.biCompression = 0;
        h.biSizeImage = static_cast<uint32_t>(b->width * 4 * b->height);
        return 1;
    }
    // The screen is 32 bits per pixel; the library reads it that way, BI_RGB.
    if (h.biBitCount != 32 || h.biCompression != 0) return 0;
    const auto rowBytes = static_cast<size_t>(b->width) * 4;
    unsigned copied = 0;
    for (; copied < lines && uint64_t{startLine} + copied < static_cast<uint64_t>(b->height); ++copied) {
        const int dibRow = static_cast<int>(startLine + copied);
        const int row = h.biHeight < 0 ? dibRow : b->height - 1 - dibRow;
        std::memcpy(static_cast<uint8_t*>(bits) + copied * rowBytes, b->pixels.get() + size_t(row) * b->width,
                    rowBytes);
    }
    return static_cast<int>(copied);
}

unsigned MemoryDesktop::systemPaletteEntries(Hdc, PaletteEntry*) {
    return 0;  // a 32-bit screen has no palette
}

GdiObject MemoryDesktop::stockObject(StockObject which) { return memory::StockHandle(which); }

// Overlays leave the screen as it is, as they always have on this build: painting them would change
// what later captures of the same place return.
void MemoryDesktop::setDCPenColor(Hdc, uint32_t) {}
void MemoryDesktop::setDCBrushColor(Hdc, uint32_t) {}
bool MemoryDesktop::rectangle(Hdc dc, int, int, int, int) { return findDc(dc) != nullptr; }
bool MemoryDesktop::ellipse(Hdc dc, int, int, int, int) { return findDc(dc) != nullptr; }

// The only window is the screen itself, and nothing covers it: its own content is what it shows.
bool MemoryDesktop::printWindow(Hwnd wnd, Hdc dc, unsigned) {
    if (!isWindow(wnd)) return false;
    Dc* d = findDc(dc);
    const Bitmap* b = d ? findBitmap(d->bitmap) : nullptr;
    return b && bitBlt(dc, 0, 0, b->width, b->height, dc, 0, 0);
}
bool MemoryDesktop::isIconic(Hwnd) { return false; }
bool MemoryDesktop::isWindowVisible(Hwnd wnd) { return isWindow(wnd); }

// --- SystemServices ---

// A library loaded in a headless process has nobody to press OK: no box is shown.
void MemoryDesktop::messageBox(const char*, const char*) {}

// Standard error is the Linux process's console: the lines appear where a terminal shows them and
// stay out of standard output, as on Windows.
void MemoryDesktop::consoleWrite(const char* text) {
    if (text) std::fputs(text, stderr);
}

// No clock: every reading is the same, so the elapsed times of traces read 0, as they always have
// on this build, and runs (fuzzing, tests of traces) are reproducible.
bool MemoryDesktop::counterFrequency(uint64_t* frequency) {
    *frequency = 10'000'000;
    return true;
}

uint64_t MemoryDesktop::counterValue() { return 1'000'000; }

// Bytes widened one by one (ISO 8859-1).
int MemoryDesktop::ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
    if (!src || !dst || srcLength < 0 || srcLength > dstCapacity) return 0;
    for (int i = 0; i < srcLength; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    return srcLength;
}

}  // namespace vx
