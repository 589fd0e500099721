/*
 * Implements the test desktop's Win32 and system calls over in-memory state: one screen pixel
 * array, maps of windows, DCs and bitmaps keyed by ids drawn from one shared counter, and
 * per-operation failure budgets. Captures flow from the screen, or from a window's own content,
 * through bitBlt or printWindow into the bitmap selected in a memory DC, converted to that
 * bitmap's depth on the way in. They leave through getDIBits as 32-bit or 8-bit rows. Each Win32
 * call appends its name to calls, and rule breaks such as releasing a DC with a pen still selected
 * are appended to misuse. Tests arm failures with failAfter, and failing() then spends the
 * remaining successes.
 */
#include "support/fake_desktop.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "support/fake_handles.h"

namespace vx {

namespace {

using namespace fake;

// A 0x00RRGGBB colour laid out by the BI_BITFIELDS masks of a 32-bit read, as GDI does with the
// masks it is given (none given: no bits).
uint32_t packBitfields(uint32_t rgb, const uint32_t* masks) {
    uint32_t out = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const uint32_t mask = masks[channel];
        if (mask == 0) continue;
        // Channel 0 reads bits 16-23 (red), channel 1 bits 8-15 (green) and channel 2 bits 0-7
        // (blue).
        const uint32_t value = (rgb >> (16 - 8 * channel)) & 0xFF;
        // The mask is non-zero here, so this loop stops at its lowest set bit.
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        // Counts the run of set bits starting at shift, which gives the channel's field width.
        int width = 0;
        while (shift + width < 32 && ((mask >> (shift + width)) & 1)) ++width;
        // Scales the 8-bit value to the field width: red 0xFF into mask 0xF800 has shift 11 and
        // width 5, giving 0xFF >> 3 = 0x1F, then 0x1F << 11 = 0xF800.
        const uint32_t scaled = width >= 8 ? value << (width - 8) : value >> (8 - width);
        // The mask keeps a widened value from spilling into neighbouring bits.
        out |= (scaled << shift) & mask;
    }
    return out;
}

}  // namespace

// The screen starts black, sized in size_t so width times height cannot overflow int.
FakeDesktop::FakeDesktop(int width, int height, int bitsPerPixel)
    : m_Width(width),
      m_Height(height),
      m_Depth(bitsPerPixel),
      m_Screen(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {
    // A default palette: a 6x6x6 colour cube, then greys.
    for (int i = 0; i < 256; ++i) {
        // Entries 0-215 form the cube in steps of 51: i = 0 is black, and i = 215 gives 5, 5, 5,
        // which is 255, 255, 255.
        if (i < 216) {
            palette[i] = {static_cast<uint8_t>((i / 36) * 51), static_cast<uint8_t>(((i / 6) % 6) * 51),
                          static_cast<uint8_t>((i % 6) * 51), 0};
        } else {
            // Entries 216-255 are greys from 8 (i = 216) up to 242 (i = 255) in steps of 6.
            const auto g = static_cast<uint8_t>((i - 216) * 6 + 8);
            palette[i] = {g, g, g, 0};
        }
    }
    // The desktop is an ordinary entry in m_Windows whose window and client rectangles both cover
    // the whole screen.
    m_Desktop = addWindow({0, 0, width, height}, {0, 0, width, height}, "");
}

FakeDesktop::~FakeDesktop() = default;

Hwnd FakeDesktop::addWindow(Rect windowRect, Rect clientScreenRect, std::string title) {
    // Windows, DCs and bitmaps all draw ids from this one counter in steps of 0x10, so two live
    // objects never share an id. Starting from 0x10000, the ids stay clear of the small stock and
    // default values.
    const uintptr_t h = (m_NextId += 0x10);
    m_Windows[h] = Window{windowRect, clientScreenRect, std::move(title), {}};
    return handle<Hwnd>(h);
}

// Erasing an unknown id does nothing. DCs already opened for the window stay counted, but
// dcScreenArea fails for them from now on.
void FakeDesktop::destroyWindow(Hwnd wnd) { m_Windows.erase(id(wnd)); }

void FakeDesktop::setOwnContent(Hwnd wnd, std::vector<uint32_t> pixels) {
    // Pixels given for an unknown window are discarded.
    if (Window* w = findWindow(wnd)) w->own = std::move(pixels);
}

bool FakeDesktop::printWindow(Hwnd wnd, Hdc dc, unsigned flags) {
    // The name and flags are logged before any check, so rejected calls are recorded too.
    calls.push_back("printWindow");
    printFlags.push_back(flags);
    Window* w = findWindow(wnd);
    Dc* d = findDc(dc);
    // Short-circuiting means a PrintWindow failure budget is spent only by calls whose window and
    // memory DC are both valid.
    if (!w || !d || d->kind != DcKind::Memory || failing(Op::PrintWindow)) return false;
    auto b = m_Bitmaps.find(d->bitmap);
    // A memory DC that still holds kDefaultBitmap has no entry in m_Bitmaps, so nothing can be
    // drawn.
    if (b == m_Bitmaps.end()) return false;
    Bitmap& bmp = b->second;
    // Pixels are allocated on first draw and start black.
    if (bmp.pixels.empty()) bmp.pixels.assign(static_cast<size_t>(bmp.width) * bmp.height, 0);
    const bool client = (flags & kPrintClientOnly) != 0;
    const Rect area = client ? w->client : w->rect;
    const int ww = w->rect.m_Right - w->rect.m_Left;
    // The copy starts at the area's top-left and is clipped to the smaller of the area and the
    // bitmap.
    for (int y = 0; y < std::min(bmp.height, area.m_Bottom - area.m_Top); ++y) {
        for (int x = 0; x < std::min(bmp.width, area.m_Right - area.m_Left); ++x) {
            const int sx = area.m_Left + x, sy = area.m_Top + y;  // screen position
            // Own content is always indexed over the whole-window rectangle, even for a client
            // capture. With the window at (100,50) and the client at (104,80), client pixel (0,0)
            // reads own[30*ww + 4].
            const size_t own = static_cast<size_t>(sy - w->rect.m_Top) * ww + (sx - w->rect.m_Left);
            // Positions past the end of the own content, including every position when there is
            // none, fall back to the screen.
            const uint32_t rgb = own < w->own.size() ? w->own[own] : screenPixel(sx, sy);
            bmp.pixels[static_cast<size_t>(y) * bmp.width + x] = toDepth(rgb, bmp.depth);
        }
    }
    return true;
}

bool FakeDesktop::isIconic(Hwnd wnd) {
    calls.push_back("isIconic");
    return std::find(iconic.begin(), iconic.end(), wnd) != iconic.end();
}

bool FakeDesktop::isWindowVisible(Hwnd wnd) {
    calls.push_back("isWindowVisible");
    // A window counts as visible only if it still exists and is absent from hidden. isIconic, by
    // contrast, checks nothing but list membership.
    return findWindow(wnd) && std::find(hidden.begin(), hidden.end(), wnd) == hidden.end();
}


void FakeDesktop::setScreenPixel(int x, int y, uint32_t rgb) {
    // Writes outside the screen are silently dropped. fillScreen and drawImageI rely on this for
    // clipping.
    if (x >= 0 && y >= 0 && x < m_Width && y < m_Height) m_Screen[static_cast<size_t>(y) * m_Width + x] = rgb;
}

uint32_t FakeDesktop::screenPixel(int x, int y) const {
    // Reads outside the screen return black.
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return 0;
    return m_Screen[static_cast<size_t>(y) * m_Width + x];
}

bool FakeDesktop::dcScreenArea(Hdc dc, Rect* area) const {
    auto d = m_Dcs.find(id(dc));
    // Memory DCs draw on no screen area, so they and unknown DCs give false.
    if (d == m_Dcs.end() || d->second.kind == DcKind::Memory || !area) return false;
    if (d->second.kind == DcKind::Screen) {
        *area = Rect{0, 0, m_Width, m_Height};
        return true;
    }
    // Window and client DCs resolve through their window, so they fail once that window is
    // destroyed.
    auto w = m_Windows.find(id(d->second.wnd));
    if (w == m_Windows.end()) return false;
    *area = d->second.kind == DcKind::Client ? w->second.client : w->second.rect;
    return true;
}

void FakeDesktop::fillScreen(Rect r, uint32_t rgb) {
    // A rectangle with right <= left or bottom <= top fills nothing.
    for (int y = r.m_Top; y < r.m_Bottom; ++y)
        for (int x = r.m_Left; x < r.m_Right; ++x) setScreenPixel(x, y, rgb);
}

// failAfter(op, 0) fails the next call. failAfter(op, 2) lets two calls pass, then fails every
// later one.
void FakeDesktop::failAfter(Op op, int successes) { m_Failures[op] = successes; }
void FakeDesktop::clearFailures() { m_Failures.clear(); }

bool FakeDesktop::failing(Op op) {
    auto it = m_Failures.find(op);
    if (it == m_Failures.end()) return false;
    if (it->second > 0) {
        // Each success spends one. At zero the count stays put, so failures continue until
        // clearFailures.
        --it->second;
        return false;
    }
    return true;
}

// Counts every kind of DC (screen, window, client and memory) that has not been released or
// deleted.
int FakeDesktop::liveDCs() const { return static_cast<int>(m_Dcs.size()); }
int FakeDesktop::liveBitmaps() const { return static_cast<int>(m_Bitmaps.size()); }

FakeDesktop::Window* FakeDesktop::findWindow(Hwnd wnd) {
    auto it = m_Windows.find(id(wnd));
    return it == m_Windows.end() ? nullptr : &it->second;
}

FakeDesktop::Dc* FakeDesktop::findDc(Hdc dc) {
    auto it = m_Dcs.find(id(dc));
    return it == m_Dcs.end() ? nullptr : &it->second;
}

Hdc FakeDesktop::newDc(DcKind kind, Hwnd wnd) {
    const uintptr_t h = (m_NextId += 0x10);
    Dc dc{kind, wnd};
    // releaseDC and deleteDC compare against these defaults to detect objects left selected.
    dc.bitmap = kDefaultBitmap;
    dc.pen = 0x200;
    dc.brush = 0x201;
    m_Dcs[h] = dc;
    return handle<Hdc>(h);
}

Point FakeDesktop::dcOrigin(const Dc& dc) const {
    auto it = m_Windows.find(id(dc.wnd));
    // A screen DC, or a DC whose window has been destroyed, reads from the screen origin.
    if (dc.kind == DcKind::Screen || it == m_Windows.end()) return {0, 0};
    const Rect& r = dc.kind == DcKind::Client ? it->second.client : it->second.rect;
    return {r.m_Left, r.m_Top};
}

uint32_t FakeDesktop::toDepth(uint32_t rgb, int depth) const {
    // Keeps the top 5, 6 and 5 bits: 0x123456 becomes 0x103450.
    if (depth == 16) return rgb & 0xF8FCF8;  // 5-6-5
    if (depth != 8) return rgb & 0xFFFFFF;
    // The nearest palette entry.
    int best = 0;
    long bestD = LONG_MAX;
    for (int i = 0; i < 256; ++i) {
        const long dr = static_cast<long>((rgb >> 16) & 0xFF) - palette[i].red;
        const long dg = static_cast<long>((rgb >> 8) & 0xFF) - palette[i].green;
        const long db = static_cast<long>(rgb & 0xFF) - palette[i].blue;
        const long d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return static_cast<uint32_t>(best);
}

// --- Win32Calls ---

Hwnd FakeDesktop::desktopWindow() {
    calls.push_back("desktopWindow");
    return m_Desktop;
}

bool FakeDesktop::windowRect(Hwnd wnd, Rect* out) {
    calls.push_back("windowRect");
    Window* w = findWindow(wnd);
    if (!w || !out || failing(Op::WindowRect)) return false;
    *out = w->rect;
    return true;
}

bool FakeDesktop::clientRect(Hwnd wnd, Rect* out) {
    calls.push_back("clientRect");
    Window* w = findWindow(wnd);
    if (!w || !out || failing(Op::ClientRect)) return false;
    *out = Rect{0, 0, w->client.m_Right - w->client.m_Left, w->client.m_Bottom - w->client.m_Top};
    return true;
}

bool FakeDesktop::clientToScreen(Hwnd wnd, Point* pt) {
    calls.push_back("clientToScreen");
    Window* w = findWindow(wnd);
    if (!w || !pt || failing(Op::ClientToScreen)) return false;
    // Adds the client's screen top-left, so client (10,10) at client origin (104,80) becomes
    // (114,90).
    pt->m_X += w->client.m_Left;
    pt->m_Y += w->client.m_Top;
    return true;
}

int FakeDesktop::windowText(Hwnd wnd, char* buffer, int capacity) {
    calls.push_back("windowText");
    // The buffer is left untouched when capacity <= 0. Otherwise it is always terminated, and an
    // unknown window yields an empty string.
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = '\0';
    Window* w = findWindow(wnd);
    if (!w) return 0;
    // Truncates to capacity - 1 characters: title "Notes" with capacity 3 writes "No" and returns
    // 2.
    const size_t n = std::min(w->title.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, w->title.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

Hdc FakeDesktop::getDC(Hwnd wnd) {
    calls.push_back("getDC");
    // The budget is checked before the arguments, so even a call for an unknown window spends it.
    if (failing(Op::GetDC)) return nullptr;
    // A null window gives a DC on the whole screen.
    if (!wnd) return newDc(DcKind::Screen, nullptr);
    if (!findWindow(wnd)) return nullptr;
    return newDc(DcKind::Client, wnd);
}

Hdc FakeDesktop::getWindowDC(Hwnd wnd) {
    calls.push_back("getWindowDC");
    if (failing(Op::GetWindowDC)) return nullptr;
    if (!wnd) return newDc(DcKind::Screen, nullptr);
    if (!findWindow(wnd)) return nullptr;
    return newDc(DcKind::Window, wnd);
}

int FakeDesktop::releaseDC(Hwnd wnd, Hdc dc) {
    calls.push_back("releaseDC");
    Dc* d = findDc(dc);
    // Releasing an already released DC lands here as unknown, and nothing is erased.
    if (!d || d->kind == DcKind::Memory) {
        misuse.push_back("releaseDC of an unknown or memory DC");
        return 0;
    }
    // A window mismatch or a leftover pen or brush is logged, but the DC is still released.
    if (d->wnd != wnd) misuse.push_back("releaseDC with another window");
    if (d->pen != 0x200 || d->brush != 0x201)
        misuse.push_back("releaseDC with a pen or brush still selected");
    m_Dcs.erase(id(dc));
    return 1;
}

Hdc FakeDesktop::createCompatibleDC(Hdc dc) {
    calls.push_back("createCompatibleDC");
    if (failing(Op::CreateCompatibleDC)) return nullptr;
    // A null source DC is accepted; a non-null one must be live.
    if (dc && !findDc(dc)) return nullptr;
    return newDc(DcKind::Memory, nullptr);
}

bool FakeDesktop::deleteDC(Hdc dc) {
    calls.push_back("deleteDC");
    Dc* d = findDc(dc);
    if (!d || d->kind != DcKind::Memory) {
        misuse.push_back("deleteDC of an unknown or window DC");
        return false;
    }
    // Anything other than kDefaultBitmap still selected is logged.
    if (d->bitmap != kDefaultBitmap) {
        // Windows deletes the DC anyway; the bitmap stays selected in nothing.
        misuse.push_back("deleteDC with a bitmap still selected");
        auto b = m_Bitmaps.find(d->bitmap);
        // The bitmap's selection count drops so that deleteObject can later free it.
        if (b != m_Bitmaps.end()) --b->second.selectedIn;
    }
    m_Dcs.erase(id(dc));
    return true;
}

GdiObject FakeDesktop::createCompatibleBitmap(Hdc dc, int width, int height) {
    calls.push_back("createCompatibleBitmap");
    // The failure budget is spent before the arguments are validated.
    if (failing(Op::CreateCompatibleBitmap) || !findDc(dc) || width <= 0 || height <= 0) return nullptr;
    // Counts 4 bytes per pixel in 64 bits: 65536 by 65536 gives 2^34, above the default limit of
    // 2^28, so it is refused.
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) * 4u;
    if (bytes > maxBitmapBytes) return nullptr;
    // Pixels are allocated when first drawn, so a huge bitmap costs nothing until it is used.
    const uintptr_t h = (m_NextId += 0x10);
    Bitmap b;
    b.width = width;
    b.height = height;
    // The depth is fixed when the bitmap is created; a later setDepth leaves existing bitmaps
    // unchanged.
    b.depth = m_Depth;
    m_Bitmaps[h] = std::move(b);
    return handle<GdiObject>(h);
}

bool FakeDesktop::deleteObject(GdiObject obj) {
    calls.push_back("deleteObject");
    // Only bitmaps are tracked here, so stock and default handles count as unknown objects.
    auto it = m_Bitmaps.find(id(obj));
    if (it == m_Bitmaps.end()) {
        misuse.push_back("deleteObject of an unknown object");
        return false;
    }
    // A selected bitmap is refused and kept, so liveBitmaps still counts it.
    if (it->second.selectedIn > 0) {
        misuse.push_back("deleteObject of a bitmap still selected");
        return false;
    }
    m_Bitmaps.erase(it);
    return true;
}

GdiObject FakeDesktop::selectObject(Hdc dc, GdiObject obj) {
    calls.push_back("selectObject");
    Dc* d = findDc(dc);
    if (!d || !obj || failing(Op::SelectObject)) return nullptr;
    const uintptr_t o = id(obj);
    // Pens and brushes only swap handles and return the previous one, which the caller must select
    // back before releaseDC.
    if (o == kStockDcPen || o == kDefaultPen) {
        const uintptr_t old = d->pen;
        d->pen = o;
        return handle<GdiObject>(old);
    }
    if (o == kStockDcBrush || o == kStockNullBrush || o == kDefaultBrush) {
        const uintptr_t old = d->brush;
        d->brush = o;
        return handle<GdiObject>(old);
    }
    auto b = m_Bitmaps.find(o);
    // Any DC may take kDefaultBitmap back. Other bitmaps must exist and may only go into memory
    // DCs.
    if (o != kDefaultBitmap && (b == m_Bitmaps.end() || d->kind != DcKind::Memory)) return nullptr;
    // This also refuses selecting a bitmap again into the DC that already holds it.
    if (o != kDefaultBitmap && b->second.selectedIn > 0) return nullptr;  // one DC at a time, as GDI
    const uintptr_t old = d->bitmap;
    // Selecting kDefaultBitmap back releases the previous bitmap's count, which allows it to be
    // deleted.
    if (old != kDefaultBitmap) --m_Bitmaps[old].selectedIn;
    if (o != kDefaultBitmap) ++b->second.selectedIn;
    d->bitmap = o;
    return handle<GdiObject>(old);
}

bool FakeDesktop::bitBlt(Hdc dst, int x, int y, int width, int height, Hdc src, int srcX, int srcY) {
    calls.push_back("bitBlt");
    Dc* d = findDc(dst);
    Dc* s = findDc(src);
    if (!d || !s || failing(Op::BitBlt)) return false;
    auto b = m_Bitmaps.find(d->bitmap);
    // The destination must hold a bitmap of ours; a DC still on kDefaultBitmap fails.
    if (b == m_Bitmaps.end()) return false;
    Bitmap& bmp = b->second;
    if (bmp.pixels.empty()) bmp.pixels.assign(static_cast<size_t>(bmp.width) * bmp.height, 0);
    // From a memory DC: the bitmap selected in it, black outside it.
    if (s->kind == DcKind::Memory) {
        // Memory-to-memory copies move stored values as they are, with no depth conversion.
        auto from = m_Bitmaps.find(s->bitmap);
        const Bitmap* sb = from == m_Bitmaps.end() ? nullptr : &from->second;
        for (int j = 0; j < height; ++j) {
            for (int i = 0; i < width; ++i) {
                const int tx = x + i, ty = y + j, sx = srcX + i, sy = srcY + j;
                // Destination pixels outside the bitmap are skipped.
                if (tx < 0 || ty < 0 || tx >= bmp.width || ty >= bmp.height) continue;
                // Source positions outside the source bitmap, a missing bitmap, or one never drawn
                // all write black.
                const bool inside = sb && !sb->pixels.empty() && sx >= 0 && sy >= 0 && sx < sb->width &&
                                    sy < sb->height;
                bmp.pixels[static_cast<size_t>(ty) * bmp.width + tx] =
                    inside ? sb->pixels[static_cast<size_t>(sy) * sb->width + sx] : 0;
            }
        }
        return true;
    }
    // For screen, window and client DCs, the source is read from the screen at the DC's origin
    // plus srcX,srcY. A client DC at (104,80) with srcX = srcY = 0 reads screen (104,80) first.
    const Point o = dcOrigin(*s);
    for (int j = 0; j < height; ++j) {
        const int ty = y + j;
        if (ty < 0 || ty >= bmp.height) continue;
        for (int i = 0; i < width; ++i) {
            const int tx = x + i;
            if (tx < 0 || tx >= bmp.width) continue;
            bmp.pixels[static_cast<size_t>(ty) * bmp.width + tx] =
                toDepth(screenPixel(o.m_X + srcX + i, o.m_Y + srcY + j), bmp.depth);
        }
    }
    return true;
}

int FakeDesktop::getDIBits(Hdc dc, GdiObject bitmap, unsigned startLine, unsigned lines, void* bits,
                           BitmapInfo* info) {
    // Calls with bits are logged as reads, and calls without bits as format queries.
    calls.push_back(bits ? "getDIBits" : "getDIBitsFormat");
    auto b = m_Bitmaps.find(id(bitmap));
    // Bad arguments return 0 without spending either failure budget.
    if (!findDc(dc) || b == m_Bitmaps.end() || !info) return 0;
    const Bitmap& bmp = b->second;
    if (!bits) {
        if (failing(Op::GetDIBitsFormat)) return 0;
        BitmapInfoHeader& h = info->m_BmiHeader;
        // Reported sizes override the real ones, but m_BiSizeImage below still uses the real size.
        h.m_BiWidth = reportedBitmapWidth ? reportedBitmapWidth : bmp.width;
        h.m_BiHeight = reportedBitmapHeight ? reportedBitmapHeight : bmp.height;
        h.m_BiPlanes = 1;
        h.m_BiBitCount = static_cast<uint16_t>(bmp.depth);
        // Compression is 3 (BI_BITFIELDS) for 16-bit bitmaps and 0 (BI_RGB) otherwise.
        h.m_BiCompression = bmp.depth == 16 ? 3u : 0u;
        // Rows are rounded up to 4 bytes: width 10 at depth 8 gives (80 + 31) / 32 * 4 = 12 bytes
        // per row.
        h.m_BiSizeImage = static_cast<uint32_t>(((bmp.width * bmp.depth + 31) / 32) * 4 * bmp.height);
        return 1;
    }
    if (failing(Op::GetDIBitsRead)) return 0;
    const BitmapInfoHeader& h = info->m_BmiHeader;
    // A negative height in the caller's header asks for top-down rows.
    const bool topDown = h.m_BiHeight < 0;
    const auto bpp = h.m_BiBitCount;
    if (bpp != 32 && bpp != 8) return 0;
    const size_t stride =
        bpp == 32 ? static_cast<size_t>(bmp.width) * 4 : (static_cast<size_t>(bmp.width) + 3) / 4 * 4;
    auto* out = static_cast<uint8_t*>(bits);
    for (unsigned line = 0; line < lines; ++line) {
        const unsigned dibRow = startLine + line;
        if (dibRow >= static_cast<unsigned>(bmp.height)) break;
        // For bottom-up output DIB row 0 is the bitmap's bottom row: with height 100 it reads row
        // 99.
        const int row = topDown ? static_cast<int>(dibRow) : bmp.height - 1 - static_cast<int>(dibRow);
        uint8_t* rowOut = out + line * stride;
        for (int c = 0; c < bmp.width; ++c) {
            // A bitmap that has never been drawn reads as black, or as palette index 0 at depth 8.
            const uint32_t v = bmp.pixels.empty() ? 0 : bmp.pixels[static_cast<size_t>(row) * bmp.width + c];
            if (bpp == 32) {
                // An undefined top byte, as GDI delivers it; the capture must clear it.
                uint32_t px =
                    bmp.depth == 8
                        ? (uint32_t{palette[v].red} << 16 | uint32_t{palette[v].green} << 8 | palette[v].blue)
                        : v;
                // With BI_BITFIELDS requested, the colour is repacked by the masks the caller
                // placed in m_BmiColors.
                if (h.m_BiCompression == 3) px = packBitfields(px, info->m_BmiColors);
                px |= 0xA5000000u;
                std::memcpy(rowOut + c * 4, &px, 4);
            } else {
                // Indexes into the colour table written below, not into the system palette.
                rowOut[c] = static_cast<uint8_t>(255 - (bmp.depth == 8 ? v : toDepth(v, 8)));
            }
        }
        // Bytes between the pixels and the stride get a fixed filler value.
        for (size_t p = static_cast<size_t>(bmp.width); bpp == 8 && p < stride; ++p)
            rowOut[p] = 0xEE;  // pad bytes
    }
    if (bpp == 8) {
        // As GDI, an 8-bit read returns its colour table (the DC's palette); here it holds the system
        // palette's colours in reverse order, so the table and the system palette disagree.
        for (int i = 0; i < 256; ++i) {
            // Each pixel was written as 255 - v and table entry 255 - v holds palette[v], so a
            // reader that looks colours up in this table gets the right colour, while one that
            // looks them up in palette gets palette[255 - v].
            const PaletteEntry& e = palette[255 - i];
            info->m_BmiColors[i] = uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
        }
    }
    return static_cast<int>(lines);
}

GdiObject FakeDesktop::stockObject(StockObject which) { return fake::StockHandle(which); }

void FakeDesktop::setDCPenColor(Hdc dc, uint32_t colorref) {
    // Colours set on an unknown DC are ignored.
    if (Dc* d = findDc(dc)) d->penColor = colorref;
}

void FakeDesktop::setDCBrushColor(Hdc dc, uint32_t colorref) {
    if (Dc* d = findDc(dc)) d->brushColor = colorref;
}

void FakeDesktop::draw(Hdc dc, const char* shape, int l, int t, int r, int b) {
    Dc* d = findDc(dc);
    if (!d) return;
    // Nothing is rendered to the screen. The shape is recorded with the DC's window and kind, and
    // it counts as filled only when the stock DC brush is selected.
    drawings.push_back(Drawing{shape, d->wnd, d->kind == DcKind::Client, Rect{l, t, r, b}, d->penColor,
                               d->brush == kStockDcBrush, d->brushColor});
}

bool FakeDesktop::rectangle(Hdc dc, int l, int t, int r, int b) {
    draw(dc, "rectangle", l, t, r, b);
    // draw already skipped unknown DCs, so the return value reports only whether the DC was live.
    return findDc(dc) != nullptr;
}

bool FakeDesktop::ellipse(Hdc dc, int l, int t, int r, int b) {
    draw(dc, "ellipse", l, t, r, b);
    return findDc(dc) != nullptr;
}

// --- SystemServices ---

void FakeDesktop::messageBox(const char* text, const char* caption) {
    // Null text or caption is stored as an empty string.
    messageBoxes.push_back(ShownBox{text ? text : "", caption ? caption : ""});
}

void FakeDesktop::consoleWrite(const char* text) { console += text; }

bool FakeDesktop::counterFrequency(uint64_t* out) {
    if (failing(Op::CounterFrequency)) {
        *out = 0;
        return false;
    }
    *out = frequency;
    return true;
}

uint64_t FakeDesktop::counterValue() {
    const uint64_t v = counter;
    // Each read returns the current value, then advances: with counter 1,000,000 and step 500,
    // successive reads give 1,000,000, then 1,000,500.
    counter += counterStep;
    return v;
}

int FakeDesktop::ansiToWide(const char* src, int srcLength, char16_t* dst, int dstCapacity) {
    // The failure check comes first, so it spends its budget even on calls with bad arguments. A
    // source longer than the destination returns 0 and writes nothing.
    if (failing(Op::AnsiToWide) || !src || !dst || srcLength < 0 || srcLength > dstCapacity) return 0;
    // Each byte is widened to one UTF-16 unit, byte 0xE9 becoming U+00E9. No terminator is added.
    for (int i = 0; i < srcLength; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    return srcLength;
}

}  // namespace vx
