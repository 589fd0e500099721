// Reads a byte string as a sequence of export calls with their arguments and runs them on a fresh
// library over the lean in-memory desktop, a small scene painted in its top-left corner. Most inputs
// work on small snapshots; a capture of the whole screen is a rare choice, and the harness bounds list
// lengths and area counts, so that an input costs about a millisecond. Used by libFuzzer
// (scripts/fuzz.sh exports) and by the replay test.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exports/library.h"
#include "fuzz/fuzz_input.h"
#include "platform/memory/memory_desktop.h"

namespace {

constexpr int kSceneWidth = 320, kSceneHeight = 240;

// Paints one row of 32-bit pixels (bytes blue, green, red, x) on the screen, clipped, as a drawing
// call of the library would.
void paintRow(vx::MemoryDesktop& desk, int x, int y, const uint8_t* pixels, int width) {
    std::string why;
    desk.paint(desk.desktopWindow(), true, x, y, reinterpret_cast<const uint32_t*>(pixels), width, 1, &why);
}

// Stripes, colours the searches look for, a red block and a black line, in the screen's corner.
void paintScene(vx::MemoryDesktop& desk) {
    uint8_t row[kSceneWidth * 4];
    for (int y = 0; y < kSceneHeight; ++y) {
        for (int x = 0; x < kSceneWidth; ++x) {
            uint32_t c = ((x / 7 + y / 5) % 3 == 0) ? 0x00102030u
                                                     : static_cast<uint32_t>((x * 2654435761u) ^ y) & 0x00F0F0F0u;
            if (x >= 60 && x <= 66 && y >= 40 && y <= 46) c = 0x00FF0000;
            if (y == 100 && x >= 130 && x <= 170) c = 0;
            std::memcpy(row + 4 * x, &c, 4);
        }
        paintRow(desk, 0, y, row, kSceneWidth);
    }
}

// The parts of the screen an input may have drawn on, so that the next input can start from the same
// screen without clearing all 8 MB of it.
struct Box {
    int64_t left, top, right, bottom;
};
std::vector<Box> g_Drawn;

// Where slot n lies on the screen (the desktop is the only window), with a margin for the outlines
// and squares drawn around what a search finds.
void drawnOver(vx::Library& lib, int32_t n, int margin) {
    if (n < 0 || n >= vx::MAX_SNAPSHOTS) return;
    const vx::CSnapShot& s = lib.m_Snapshots.SnapShotTable[n];
    if (s.m_pPixels)
        g_Drawn.push_back({int64_t{s.m_Left} - margin, int64_t{s.m_Top} - margin, int64_t{s.m_Right} + margin,
                           int64_t{s.m_Bottom} + margin});
}

// A capture with the debug graphics on outlines its window: here, the screen's edges.
void screenOutlined() {
    constexpr int64_t w = vx::MemoryDesktop::kWidth, h = vx::MemoryDesktop::kHeight;
    g_Drawn.push_back({0, 0, w - 1, 1});
    g_Drawn.push_back({0, h - 2, w - 1, h - 1});
    g_Drawn.push_back({0, 0, 1, h - 1});
    g_Drawn.push_back({w - 2, 0, w - 1, h - 1});
}

// The desktop outlives the libraries; what the last input drew is cleared and the scene painted again.
vx::MemoryDesktop& cleanDesktop() {
    static std::unique_ptr<vx::MemoryDesktop> desk;
    if (!desk) {
        desk = std::make_unique<vx::MemoryDesktop>();
        paintScene(*desk);
    }
    if (!g_Drawn.empty()) {
        static const uint8_t black[vx::MemoryDesktop::kWidth * 4] = {};
        for (const Box& box : g_Drawn) {
            const int64_t l = std::max<int64_t>(box.left, 0), r = std::min<int64_t>(box.right, vx::MemoryDesktop::kWidth - 1);
            const int64_t t = std::max<int64_t>(box.top, 0), b = std::min<int64_t>(box.bottom, vx::MemoryDesktop::kHeight - 1);
            for (int64_t y = t; y <= b && l <= r; ++y) paintRow(*desk, static_cast<int>(l), static_cast<int>(y), black, static_cast<int>(r - l + 1));
        }
        paintScene(*desk);
        g_Drawn.clear();
    }
    return *desk;
}

// A debug mode: mostly the usual ones, sometimes anything.
int32_t debugMode(vxfuzz::Reader& in) {
    static const int32_t kModes[] = {0, 1, 2, 3, 0x04, 0x06, 0x80, 0x81, 0x82, 0x83, 0x08, 0x0B, 0x10, 0x12};
    const uint8_t k = in.byte();
    return k < 224 ? kModes[k % (sizeof kModes / sizeof kModes[0])] : in.integer();
}

int* maybe(vxfuzz::Reader& in, int* valid) { return in.byte() % 8 == 0 ? nullptr : valid; }

// The number of operations an input byte chooses among: one per export or setting.
constexpr int kOps = 56;

// Room for the records of the every-match searches (5 ints each at most).
constexpr int kRecords = 16;

// A MaxResults that fits the records' room: mostly within it, sometimes 0 or negative.
int maxResults(vxfuzz::Reader& in) {
    const uint8_t k = in.byte();
    return k < 200 ? k % (kRecords + 1) : -static_cast<int>(k % 4);
}

}  // namespace

// Every argument is read into a variable of its own first: the order in which a call's arguments are
// evaluated differs between compilers, and an input must mean the same under the fuzzer (clang) and
// the replay test (g++).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vxfuzz::Reader in(data, size);
    const vxfuzz::Scratch& scratch = vxfuzz::Scratch::get();
    vx::MemoryDesktop& desk = cleanDesktop();
    // One input in 128 may capture large rectangles (FNV-1a of the input: no mutation keeps it). Such an
    // input costs 30 times a small one (a search over the whole 8 MB screen), and a rarer choice keeps
    // the fuzzer at its thousand inputs a second while it still captures the whole screen every second.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    const bool large = hash % 128 == 0;
    const vx::Hwnd windows[4] = {desk.desktopWindow(), nullptr, reinterpret_cast<vx::Hwnd>(0x1234),
                                 reinterpret_cast<vx::Hwnd>(~uintptr_t{0})};
    {
        vx::Library lib(desk.platform(), scratch.file("TRACER.TXT"));
        vxfuzz::BoundSlots(lib);
        bool graphics = false;  // the debug outlines draw on the screen
        int values[8] = {};
        for (int ops = 0; ops < 64 && !in.done(); ++ops) {
            for (int& v : values) v = in.integer();
            int* p = values;
            const uint8_t op = in.byte();
            switch (op % kOps) {
                case 0: {
                    const int32_t mode = debugMode(in);
                    graphics = (mode & 0x04) != 0;
                    lib.setDebugMode(mode);
                    break;
                }
                case 1:
                    lib.debugTrace(in.byte() % 4 ? "fuzz %d %s %n trace\n" : nullptr);
                    break;
                case 2:
                    lib.debugError(in.byte() % 4 ? "fuzz error %s\n" : nullptr);
                    break;
                case 3:
                    (void)lib.getLastErrorMsg();
                    (void)lib.vxVersion();
                    (void)lib.getLastFileSuffix();
                    (void)lib.getLastFileName();
                    break;
                case 4:
                    std::free(lib.vxTest());
                    break;
                case 5: {
                    const vx::Hwnd wnd = windows[in.byte() % 4];
                    const bool clientOnly = in.byte() & 1;
                    lib.setHWnd(wnd, clientOnly);
                    break;
                }
                case 6:
                case 7: {
                    // Captures: small rectangles of the scene, or any rectangle. Those of more than
                    // 100 x 100 pixels, the whole screen's (8 MB) among them, only in the inputs whose
                    // hash allows them: a byte the fuzzer could set (its comparisons guide it) would
                    // soon make most inputs slow.
                    const int32_t s = in.slot();
                    const uint8_t k = in.byte();
                    int32_t r[4] = {};
                    for (int32_t& v : r) v = k == 255 ? 0 : k < 224 ? in.below(0, 90) : in.integer();
                    if (!large) {
                        if (!(r[0] | r[1] | r[2] | r[3])) r[2] = r[3] = 1;  // the whole area: a corner
                        r[2] = static_cast<int32_t>(std::min<int64_t>(r[2], int64_t{r[0]} + 99));
                        r[3] = static_cast<int32_t>(std::min<int64_t>(r[3], int64_t{r[1]} + 99));
                    }
                    if (graphics) screenOutlined();
                    lib.snapShot(r[0], r[1], r[2], r[3], s);
                    break;
                }
                case 8: {
                    const int32_t s = in.slot();
                    lib.getRawData(s, maybe(in, &p[0]));
                    break;
                }
                case 9: {
                    const int32_t x = in.integer(), y = in.integer(), s = in.slot();
                    lib.vxGetPixel(x, y, s);
                    break;
                }
                case 10: {
                    const int32_t x = in.integer(), y = in.integer(), c = in.color(), s = in.slot();
                    lib.vxSetPixel(x, y, c, s);
                    break;
                }
                case 11: {
                    const int32_t from = in.slot(), to = in.slot();
                    lib.duplicateSnapShot(from, to);
                    break;
                }
                case 12: {
                    // Mostly short lists; now and then one past the capacity.
                    const int n = in.byte() == 255 ? 1100 : in.below(1, 20);
                    for (int i = 0; i < n; ++i) lib.addColor(in.color());
                    break;
                }
                case 13:
                    lib.removeColor(in.color());
                    break;
                case 14:
                    lib.resetColors();
                    break;
                case 15: {
                    // The two modes of the searches and captures share a byte.
                    const uint8_t b = in.byte();
                    lib.setDofusDistanceMode(b & 1);
                    if (b & 0x80) lib.setCaptureMode((b >> 1) % 3);  // 2 is refused
                    break;
                }
                case 16: {
                    const int n = in.byte() == 255 ? 1100 : in.below(1, 8);
                    for (int i = 0; i < n; ++i) {
                        const int32_t l = in.integer(), t = in.integer(), r = in.integer(), b = in.integer();
                        lib.addExcludedArea(l, t, r, b);
                    }
                    break;
                }
                case 17:
                    lib.resetExcludedAreas();
                    break;
                case 18: {
                    const int32_t x = in.integer(), y = in.integer();
                    lib.isExcluded(x, y, windows[in.byte() % 4]);
                    break;
                }
                case 19:
                case 20:
                case 23: {
                    const int32_t size = in.integer();
                    int* n = maybe(in, &p[0]);
                    int* x = maybe(in, &p[1]);
                    int* y = maybe(in, &p[2]);
                    const int32_t color = in.color(), shade = in.shade(), s = in.slot();
                    if (graphics) drawnOver(lib, s, 8);
                    if (op % kOps == 23)
                        lib.colorsSearch(size, n, x, y, s);
                    else
                        lib.genericColorSearch(size, n, x, y, color, shade, s);
                    break;
                }
                case 21:
                case 22: {
                    int* x = maybe(in, &p[0]);
                    int* y = maybe(in, &p[1]);
                    const int32_t color = in.color(), s = in.slot();
                    if (graphics) drawnOver(lib, s, 8);
                    if (op % kOps == 21)
                        lib.colorPixelSearch(x, y, color, s);
                    else
                        lib.colorsPixelSearch(x, y, s);
                    break;
                }
                case 24: {
                    const int32_t size = in.integer();
                    int* min = maybe(in, &p[0]);
                    const int32_t opt = in.integer();
                    int* x = maybe(in, &p[1]);
                    int* y = maybe(in, &p[2]);
                    const int32_t color = in.color(), shade = in.shade(), s = in.slot();
                    if (graphics) drawnOver(lib, s, 8);
                    lib.progressiveSearch(size, min, opt, x, y, color, shade, s);
                    break;
                }
                case 25: {
                    const int32_t color = in.color(), s = in.slot(), shade = in.shade();
                    lib.colorCount(color, s, shade);
                    break;
                }
                case 26:
                case 27: {
                    int* x = maybe(in, &p[0]);
                    int* y = maybe(in, &p[1]);
                    const int32_t s = in.slot();
                    const bool strict = in.byte() & 1;
                    if (graphics) drawnOver(lib, s, 12);
                    if (op % kOps == 26)
                        lib.findRedCircle(x, y, s, strict);
                    else
                        lib.findBlueCircle(x, y, s, strict);
                    break;
                }
                case 28: {
                    const int32_t a = in.slot(), b = in.slot();
                    if (graphics) drawnOver(lib, a, 8);
                    lib.hasChanged(a, b);
                    break;
                }
                case 29: {
                    const int32_t a = in.slot(), b = in.slot();
                    int* out[5];
                    for (int i = 0; i < 5; ++i) out[i] = maybe(in, &p[i]);
                    if (graphics) drawnOver(lib, a, 8);
                    lib.localizeChanges(a, b, out[0], out[1], out[2], out[3], out[4]);
                    break;
                }
                case 30: {
                    const int32_t a = in.slot(), b = in.slot();
                    lib.keepChanges(a, b);
                    break;
                }
                case 31: {
                    const int32_t s = in.slot(), color = in.color(), shade = in.shade();
                    lib.keepColor(s, color, shade);
                    break;
                }
                case 32:
                case 33: {
                    // Short, long and missing file names, always inside the scratch folder.
                    const uint8_t k = in.byte();
                    std::string name = scratch.file("shot");
                    if (k % 3 == 1) name += std::string(200 + in.byte() * 8, 'n');
                    const char* file = k % 5 == 4 ? nullptr : name.c_str();
                    const int32_t s = in.slot();
                    if (op % kOps == 32) {
                        lib.saveBmp(s, file);
                    } else {
                        const int32_t quality = in.integer();
                        lib.saveJpg(s, file, quality);
                    }
                    break;
                }
                case 34: {
                    const int32_t s = in.slot();
                    drawnOver(lib, s, 0);
                    lib.drawSnapShot(s);
                    break;
                }
                case 35:
                    lib.startGdiplus();
                    break;
                case 36:
                    lib.stopGdiplus();
                    break;
                case 37: {
                    // Paints a few pixels of the scene, so that captures differ from each other.
                    uint8_t row[16 * 4];
                    const int n = in.below(1, 16);
                    for (uint8_t& b : row) b = in.byte();
                    const int x = in.below(-8, 100), y = in.below(-2, 100);
                    g_Drawn.push_back({x, y, int64_t{x} + n - 1, y});
                    paintRow(desk, x, y, row, n);
                    break;
                }
                case 38: {
                    const int32_t from = in.slot(), l = in.integer(), t = in.integer(), r = in.integer(),
                                  b = in.integer(), to = in.slot();
                    lib.cropSnapShot(from, l, t, r, b, to);
                    break;
                }
                case 39: {
                    const int32_t image = in.slot();
                    int* x = maybe(in, &p[0]);
                    int* y = maybe(in, &p[1]);
                    const int32_t shade = in.shade(), trans = in.color(), misses = in.integer(), s = in.slot();
                    if (graphics) drawnOver(lib, s, 8);
                    lib.imageSearch(image, x, y, shade, trans, misses, s);
                    break;
                }
                case 40: {
                    // LoadSnapShot of a file made of the next bytes of the input (a one-byte length
                    // first), or of a file the library wrote; the picture harness covers the readers.
                    const int32_t s = in.slot();
                    const std::string content = in.bytes(in.byte());
                    const std::string file = scratch.file("picture");
                    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
                        std::fwrite(content.data(), 1, content.size(), f);
                        std::fclose(f);
                    }
                    static const char* const kOthers[] = {"shot.png", "shot.bmp", "shot.jpg", "missing"};
                    const uint8_t k = in.byte();
                    const std::string other = scratch.file(kOthers[k % 4]);
                    lib.loadSnapShot(k < 128 ? file.c_str() : k < 250 ? other.c_str() : nullptr, s);
                    break;
                }
                case 41: {
                    const uint8_t k = in.byte();
                    const std::string name = scratch.file("shot");
                    const int32_t s = in.slot();
                    lib.savePng(s, k % 5 == 4 ? nullptr : name.c_str());
                    break;
                }
                case 42:
                    // A slot filled directly, as large as the search kernels' vector loops need.
                    if (in.byte() < 64) {
                        uint32_t pixels[48 * 12];
                        const int w = in.below(1, 48), h = in.below(1, 12);
                        const uint32_t a = static_cast<uint32_t>(in.color()), b = static_cast<uint32_t>(in.color());
                        for (int i = 0; i < w * h; ++i) pixels[i] = (in.byte() & 1) ? a : b;
                        // Where a capture could put it: at or past (0, 0), ending at INT_MAX at most.
                        const int32_t left = vxfuzz::Origin(in.integer(), w);
                        const int32_t top = vxfuzz::Origin(in.integer(), h);
                        const int n = in.below(0, 7);
                        vxfuzz::FillSlot(lib, n, left, top, w, h, pixels, windows[in.byte() % 4]);
                    }
                    break;
                case 44:
                    lib.setMessageBoxes(in.integer());
                    break;
                case 45:
                    lib.clearLastError();
                    break;
                case 46:
                case 47:
                case 48:
                case 49: {
                    // Every match at once, into a room that fits MaxResults (or none, only counting).
                    int records[5 * kRecords];
                    const int max = maxResults(in);
                    int* out = in.byte() % 8 == 0 ? nullptr : records;
                    const int32_t s = in.slot(), t = in.slot(), shade = in.shade(), color = in.color();
                    const int32_t other = in.color(), count = in.integer();
                    const uint8_t k = in.byte();
                    const int32_t small = k % 8 ? 1 + in.byte() % 12 : in.integer();  // a size or a gap
                    if (graphics) drawnOver(lib, s, 8);
                    if (op % kOps == 46)
                        lib.imageSearchAll(t, p[0], p[1], shade, other, count, s, max, out);
                    else if (op % kOps == 47)
                        lib.genericColorSearchAll(small, count, p[0], p[1], color, shade, s, max, out);
                    else if (op % kOps == 48)
                        lib.colorRegions(color, shade, count, s, max, out);
                    else
                        lib.changedRegions(s, t, k % 8 ? small - 1 : small, count, max, out);
                    break;
                }
                case 50: {
                    const int32_t t = in.slot(), s = in.slot(), shade = in.shade(), trans = in.color();
                    lib.imageMisses(t, p[0], p[1], shade, trans, s);
                    break;
                }
                case 51: {
                    // A host's pixels: sizes that fit the buffer, or refused ones (0 or negative).
                    uint32_t pixels[64 * 64] = {};
                    const uint8_t at = in.byte();
                    for (int i = 0; i < 64; ++i) pixels[(at * 67 + i) % (64 * 64)] = static_cast<uint32_t>(in.integer());
                    const uint8_t k = in.byte();
                    const uint8_t wb = in.byte(), hb = in.byte(), sb = in.byte();
                    const int w = k % 16 == 0 ? -static_cast<int>(wb % 3) : 1 + wb % 64;
                    const int h = k % 16 == 1 ? -static_cast<int>(hb % 3) : 1 + hb % 64;
                    int stride = (w > 0 ? w : 0) + sb % 4;
                    if (stride > 64) stride = 64;
                    if (k % 16 == 2) stride = w - 1;  // shorter than a row: refused
                    const int32_t s = in.slot();
                    lib.putSnapShot(k % 16 == 3 ? nullptr : pixels, w, h, stride, s);
                    break;
                }
                case 52: {
                    const int32_t s = in.slot();
                    int* out[4];
                    for (int i = 0; i < 4; ++i) out[i] = maybe(in, &p[i]);
                    lib.getSnapShotRect(s, out[0], out[1], out[2], out[3]);
                    break;
                }
                case 53:
                {
                    int* out[4];
                    for (int i = 0; i < 4; ++i) out[i] = maybe(in, &p[i]);
                    lib.getTargetRect(out[0], out[1], out[2], out[3]);
                }
                    break;
                case 54: {
                    // A set of pictures: up to 6 slots (any numbers, repeats), or a bad list.
                    int records[4 * kRecords];
                    int list[6];
                    const int n = in.below(0, 7);
                    for (int i = 0; i < 6; ++i) list[i] = in.slot();
                    const int max = maxResults(in);
                    int* out = in.byte() % 8 == 0 ? nullptr : records;
                    const int32_t s = in.slot(), shade = in.shade(), trans = in.color(), misses = in.integer();
                    const uint8_t k = in.byte();
                    const int32_t count = k % 16 == 0 ? in.integer() : n;
                    const int32_t flags = k % 16 == 1 ? in.integer() : k & 1;
                    if (graphics) drawnOver(lib, s, 8);
                    lib.imageSetSearchAll(k % 32 == 2 ? nullptr : list, k % 16 == 0 ? std::min(count, 6) : count, p[0],
                                          p[1], shade, trans, misses, flags, s, max, out);
                    break;
                }
                case 55: {
                    // A mask into a room of 64 x 64 bytes: the stride fits it, unless refused.
                    static uint8_t mask[64 * 64];
                    const int32_t s = in.slot(), shade = in.shade(), color = in.color();
                    const uint8_t k = in.byte();
                    int32_t stride = k % 16 == 0 ? in.integer() : 64;
                    const vx::CSnapShot* slot = s >= 0 && s < vx::MAX_SNAPSHOTS ? &lib.m_Snapshots.SnapShotTable[s] : nullptr;
                    // A slot too large for the room is only asked with a null mask (refused).
                    const bool fits = slot && slot->m_Width <= 64 && slot->m_Height <= 64 && stride <= 64;
                    lib.colorMask(color, shade, s, fits && k % 8 ? mask : nullptr, stride);
                    break;
                }
                case 43:
                    // Another kernel body for what follows.
                    lib.m_Cpu =
                        vx::kCpuLevels[in.byte() % (sizeof vx::kCpuLevels / sizeof vx::kCpuLevels[0])];
                    if (lib.m_Cpu > vx::detectCpuLevel()) lib.m_Cpu = vx::detectCpuLevel();
                    break;
            }
        }
    }
    scratch.clear();
    return 0;
}
