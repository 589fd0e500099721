// The library against the plain references of tests/support/, on worlds the input describes: a
// snapshot (a scene of a small palette, flat blocks and noise), a colour list, excluded areas of this
// and another window, the distance mode, the kernel body and the colour table policy, then one
// operation with its arguments (each value read in a statement of its own, so that an input means the
// same whatever order a compiler evaluates a call's arguments in). Any difference in a result, an out-argument or a slot's pixels is a
// finding: the target prints both answers and aborts.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exports/library.h"
#include "frame/cpu_level.h"
#include "fuzz/fuzz_input.h"
#include "match/match_state.h"
#include "platform/memory/memory_desktop.h"
#include "support/reference_all.h"
#include "support/reference_compare.h"
#include "support/reference_image_search.h"
#include "support/reference_markers.h"
#include "support/reference_search.h"
#include "support/reference_set.h"

namespace {

using vxfuzz::Reader;

// Bulk pixels come from a small generator seeded by the input, the rest from its bytes directly.
struct Mix {
    // Advanced by a fixed step on every call and seeded once per input from in.raw(), so one input
    // always replays the same pixels, colours and picks.
    uint64_t state;
    // Adds a constant increment to the state, then scrambles a copy with two
    // xor-shift-and-multiply rounds and a last xor-shift, returning the low 32 bits. The state
    // itself only moves by the increment, so the sequence depends on the seed and the number of
    // calls alone.
    uint32_t next() {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>(z ^ (z >> 31));
    }
};

// Each operation overwrites it, and some append to it, before their checks. A finding therefore
// names the last case set up; SAME prints it after the two values.
std::string g_What;  // the case, printed with a finding

// Each side is evaluated once: `got` is often the library call itself.
template <class A, class B>
void SAME(const char* what, A got, B want) {
    // Both sides are widened to long long, so bools, uint32_t pixels, size_t counts and int
    // results all compare by value. A pixel with its top bit set stays positive instead of turning
    // negative.
    if (static_cast<long long>(got) == static_cast<long long>(want)) return;
    std::fprintf(stderr, "finding: %s: library %lld, reference %lld\n%s\n", what, static_cast<long long>(got),
                 static_cast<long long>(want), g_What.c_str());
    // Aborting makes the fuzzer keep the input as a crash, so the printed case can be replayed.
    std::abort();
}

// Moves each of the three low channels by a random amount in [-amount, amount] and clamps the
// result to 0..255. The top byte of c is dropped. Example: channel 0x05 with amount 3 and a draw
// of 0 gives 5 + 0 - 3 = 2.
uint32_t jitter(Mix& m, uint32_t c, int amount) {
    uint32_t out = 0;
    // Shifts 0, 8 and 16 only: out starts at 0, so the top byte never reaches it.
    for (int shift = 0; shift <= 16; shift += 8) {
        // m.next() % (2 * amount + 1) lies in 0..2 * amount; subtracting amount centres it on the
        // channel's value.
        const int v = static_cast<int>((c >> shift) & 0xFF) + static_cast<int>(m.next() % (2 * amount + 1)) - amount;
        out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
    }
    return out;
}

// The palette that scenes, lists and colour arguments draw from, the snapshot's size and origin,
// and two window handles: the one slot 0 belongs to, and another one that areas and slots can be
// tagged with instead.
struct World {
    std::vector<uint32_t> palette;
    // These defaults are all overwritten in LLVMFuzzerTestOneInput before any use.
    int32_t w = 1, h = 1, left = 0, top = 0;
    vx::Hwnd slotWindow = nullptr, otherWindow = nullptr;
};

// w x h pixels: flat blocks and strokes of the palette over a background, or palette noise, with
// jittered and random pixels and now and then a top byte.
std::vector<uint32_t> makePixels(Reader& in, Mix& m, const World& world) {
    const std::vector<uint32_t>& pal = world.palette;
    auto any = [&] { return pal[m.next() % pal.size()]; };
    std::vector<uint32_t> px(static_cast<size_t>(world.w) * world.h);
    // Three input bytes. The first is a threshold out of 256 for palette colours against random
    // ones in noise. The second is a jitter rate below 64 out of 256. The third is a top-byte rate
    // below 16 out of 256.
    const uint8_t fromPalette = in.byte(), jittered = in.byte() % 64, tops = in.byte() % 16;
    // Two kinds of scene: per-pixel noise, or one flat palette background with rectangles drawn
    // over it.
    if (in.flag()) {
        // With fromPalette 255 every pixel is a palette colour; with 0, about one in 256 is. The
        // generator is drawn again for the random colour, so later draws depend on the branch
        // taken. Random colours have a zero top byte.
        for (uint32_t& p : px) p = (m.next() & 0xFF) <= fromPalette ? any() : m.next() & 0xFFFFFF;
    } else {
        std::fill(px.begin(), px.end(), any());
        // Up to a few rectangles. Each one starts at an input corner and reaches at most half the
        // world further. min clips it to the last column and row, e.g. w 10, x0 8 and a reach of 5
        // gives x1 = min(9, 13) = 9.
        for (int n = in.below(0, 8); n > 0; --n) {
            const int x0 = in.below(0, world.w - 1), y0 = in.below(0, world.h - 1);
            const int x1 = std::min(world.w - 1, x0 + in.below(0, world.w / 2)),
                      y1 = std::min(world.h - 1, y0 + in.below(0, world.h / 2));
            const uint32_t c = any();
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) px[static_cast<size_t>(y) * world.w + x] = c;
        }
    }
    // A second pass over every pixel, whichever scene kind was drawn.
    for (uint32_t& p : px) {
        // The chance is jittered / 256, below a quarter. The amount is 1 to 6 per channel.
        if ((m.next() & 0xFF) < jittered) p = jitter(m, p, 1 + static_cast<int>(m.next() % 6));
        // A top byte from 1 to 255 is OR-ed in, so both the transparent mark 1 and other top bytes
        // reach the library.
        if ((m.next() & 0xFF) < tops) p |= (1 + m.next() % 255) << 24;
    }
    // A few pixels the input sets itself.
    for (int n = in.below(0, 4); n > 0; --n) {
        // Placed last, so no generated noise overwrites these exact input colours.
        const int y = in.below(0, world.h - 1), x = in.below(0, world.w - 1);
        px[static_cast<size_t>(y) * world.w + x] = static_cast<uint32_t>(in.color());
    }
    return px;
}

// Builds the reference's view from the library's own state: slot geometry, colour list, excluded
// areas, distance mode and 16-bit flag. Pixels are taken through the slot's pointer, not copied,
// so this has to run after the slot is filled.
vxref::RefWorld refWorld(vx::Library& lib, int slot) {
    vxref::RefWorld world;
    // An out-of-range slot number, or a slot without pixels, leaves world.slot empty, so the
    // reference sees the same empty or bad slot as the library.
    if (slot >= 0 && slot < vx::MAX_SNAPSHOTS && lib.m_Snapshots.SnapShotTable[slot].m_pPixels) {
        const vx::CSnapShot& s = lib.m_Snapshots.SnapShotTable[slot];
        world.slot = {s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
    }
    const vx::ListedColors& list = lib.m_Match.ColorList;
    // Copies exactly m_Count colours, duplicates included.
    world.colors.assign(list.m_Colors, list.m_Colors + list.m_Count);
    const vx::ExcludedAreaTable& areas = lib.m_Match.ExcludedAreaList;
    for (int i = 0; i < areas.m_Count; ++i) {
        const vx::ExcludedArea& a = areas.m_Areas[i];
        world.areas.push_back({a.m_Wnd, a.m_Left, a.m_Top, a.m_Right, a.m_Bottom});
    }
    world.isometric = lib.m_Match.bDofusDistanceMode;
    world.b16Bits = lib.m_Snapshots.b16Bits;
    return world;
}

// A deep copy of pixels and geometry. It gives the reference its own buffer to change in place, or
// makes a library slot a copy of another.
void copySlot(vx::CSnapShot& c, const vx::CSnapShot& s) {
    // resize gets a byte count, four per 32-bit pixel. If it fails the run aborts rather than
    // compare against an unfilled buffer.
    if (!c.resize(s.pixelCount() * 4)) std::abort();
    std::copy(s.m_pPixels, s.m_pPixels + s.pixelCount(), c.m_pPixels);
    c.m_Width = s.m_Width;
    c.m_Height = s.m_Height;
    c.m_Left = s.m_Left;
    c.m_Top = s.m_Top;
    c.m_Right = s.m_Right;
    c.m_Bottom = s.m_Bottom;
    c.m_bClientOnly = s.m_bClientOnly;
    c.m_hWnd = s.m_hWnd;
}

// Width and height are compared first, so the loop bounded by want's count runs only once both
// slots hold the same number of pixels.
void samePixels(const char* what, const vx::CSnapShot& got, const vx::CSnapShot& want) {
    SAME(what, got.m_Width, want.m_Width);
    SAME(what, got.m_Height, want.m_Height);
    for (size_t i = 0; i < want.pixelCount(); ++i) SAME(what, got.m_pPixels[i], want.m_pPixels[i]);
}

// A coordinate around a slot's extent, now and then an extreme.
int32_t coordinate(Reader& in, int32_t origin, int32_t extent) {
    const uint8_t k = in.byte();
    // 255 and 254 give the extremes, to probe overflow in the library's arithmetic.
    if (k == 255) return INT_MAX;
    if (k == 254) return INT_MIN;
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{origin} + k % (3 * extent + 20) - extent - 10,
                                                    INT_MIN, INT_MAX));
}

int32_t slotNumber(Reader& in) {
    const uint8_t k = in.byte();
    // Bytes 0 to 239 choose slot 0, which holds the scene. 240 to 247 choose slot 5, which no
    // operation here fills. 248 to 251 choose 1024, and 252 to 255 choose -1.
    return k < 240 ? 0 : k < 248 ? 5 : k < 252 ? 1024 : -1;  // mostly the snapshot; else empty or bad
}

// One of ops 0 to 5. All arguments are read in a fixed order, then the library and the reference
// run on the same world, and the return value and all three out-arguments are compared. Where a
// reference leaves an out-argument alone, the input value stands as the answer, so the library
// must leave it unchanged.
void searches(Reader& in, vx::Library& lib, const World& world, int op) {
    const int slot = slotNumber(in);
    // Taken before the arguments are read; nothing below changes the slot's pixels.
    const vxref::RefWorld ref = refWorld(lib, slot);
    // One time in 40 Size is any integer (zero, negative or huge); otherwise it is small.
    const int32_t Size = in.below(0, 40) == 0 ? in.integer() : in.below(1, 12);
    const int32_t Color = in.flag() ? -1 : in.flag() ? static_cast<int32_t>(world.palette[in.byte() % world.palette.size()]) : in.color();
    const int32_t Shade = in.shade();
    const int32_t X = coordinate(in, world.left, world.w), Y = coordinate(in, world.top, world.h);
    // A bound of Size * Size + 2 lets NbPixel exceed what a Size x Size window can hold. For
    // example, Size 5 allows up to 27 against 25 pixels, which must give a miss.
    const int32_t NbPixel = in.below(0, 30) == 0 ? in.integer() : in.below(1, Size > 0 && Size < 12 ? Size * Size + 2 : 40);
    g_What = "op " + std::to_string(op) + " slot " + std::to_string(slot) + " " + std::to_string(world.w) +
             "x" + std::to_string(world.h) + "@" + std::to_string(world.left) + "," +
             std::to_string(world.top) + " colors " + std::to_string(ref.colors.size()) + " areas " +
             std::to_string(ref.areas.size()) + " isometric " + std::to_string(ref.isometric) + " Size " +
             std::to_string(Size) + " NbPixel " + std::to_string(NbPixel) + " Color " +
             std::to_string(Color) + " Shade " + std::to_string(Shade) + " X " + std::to_string(X) + " Y " +
             std::to_string(Y) + " cpu " + vx::cpuLevelName(lib.m_Cpu) + " tables " +
             std::to_string(static_cast<int>(lib.m_Hooks.m_TablePolicy));
    // The library writes into these copies, while the reference gets the original values by
    // argument.
    int n = NbPixel, x = X, y = Y;
    vxref::RefSearch want;
    int got = 0;
    switch (op) {
        case 0:
            got = lib.genericColorSearch(Size, &n, &x, &y, Color, Shade, slot);
            want = vxref::GenericColorSearch(ref, Size, NbPixel, X, Y, Color, Shade);
            break;
        case 1:
            got = lib.colorsSearch(Size, &n, &x, &y, slot);
            want = vxref::ColorsSearch(ref, Size, NbPixel, X, Y);
            break;
        case 2:
            got = lib.colorPixelSearch(&x, &y, Color, slot);
            want = vxref::ColorPixelSearch(ref, X, Y, Color);
            // ColorPixelSearch has no pixel count, so NbPixel must come back untouched.
            want.NbPixel = NbPixel;
            break;
        case 3:
            got = lib.colorsPixelSearch(&x, &y, slot);
            want = vxref::ColorsPixelSearch(ref, X, Y);
            want.NbPixel = NbPixel;
            break;
        case 4: {
            // Read only for op 4, so how the rest of the input is read depends on the op.
            const int32_t Opt = in.below(1, 40);
            got = lib.progressiveSearch(Size, &n, Opt, &x, &y, Color, Shade, slot);
            const vxref::RefProgressive p = vxref::ProgressiveSearch(ref, Size, NbPixel, Opt, X, Y, Color, Shade);
            // The progressive reference names its answers differently: MinPixels stands for
            // NbPixel, and XRef and YRef for the coordinates.
            want.result = p.result;
            want.NbPixel = p.MinPixels;
            want.X = p.XRef;
            want.Y = p.YRef;
            break;
        }
        // Op 5, ColorCount: only the result may change, and all three out-arguments must keep
        // their input values.
        default:
            got = lib.colorCount(Color, slot, Shade);
            want.result = vxref::ColorCount(ref, Color, Shade);
            want.NbPixel = NbPixel;
            want.X = X;
            want.Y = Y;
            break;
    }
    SAME("result", got, want.result);
    SAME("NbPixel", n, want.NbPixel);
    SAME("X", x, want.X);
    SAME("Y", y, want.Y);
}

// Slot 2: the snapshot with some pixels changed; then the comparisons and the colour filter.
void comparisons(Reader& in, vx::Library& lib, Mix& m, const World& world, const std::vector<uint32_t>& px) {
    // Slot 2 starts as a copy of slot 0's pixels.
    std::vector<uint32_t> changed = px;
    // Kind 0 leaves the copy equal. Kind 1 changes about one pixel in 97, kind 2 three in four,
    // and kind 3 whichever pixels an input flag picks.
    const int kind = in.below(0, 3);
    for (size_t i = 0; i < changed.size(); ++i) {
        // r is drawn for every pixel whatever the kind; a second draw happens only for a pixel
        // that changes.
        const uint32_t r = m.next();
        // One random bit of 32 is flipped, so the change can fall in the top byte alone.
        if ((kind == 1 && r % 97 == 0) || (kind == 2 && r % 4 != 0) || (kind == 3 && in.flag()))
            changed[i] ^= 1u << (m.next() % 32);
    }
    // Mostly tagged with slot 0's window; when below returns 0 it gets the other window, which the
    // comparisons have to handle the same way as the reference.
    vxfuzz::FillSlot(lib, 2, world.left, world.top, world.w, world.h, changed.data(),
                     in.below(0, 15) ? world.slotWindow : world.otherWindow);
    vx::CSnapShot& s0 = lib.m_Snapshots.SnapShotTable[0];
    vx::CSnapShot& s2 = lib.m_Snapshots.SnapShotTable[2];
    const vx::ExcludedAreaTable& areas = lib.m_Match.ExcludedAreaList;
    g_What = "comparisons " + std::to_string(world.w) + "x" + std::to_string(world.h) + " kind " +
             std::to_string(kind) + " cpu " + vx::cpuLevelName(lib.m_Cpu);

    // Both references are computed before the library's KeepChanges below changes slot 0 in place.
    const vxref::compare::FirstChange first = vxref::compare::HasChanged(s0, s2, areas);
    SAME("HasChanged", lib.hasChanged(0, 2), first.result);
    const vxref::compare::ChangedArea area = vxref::compare::LocalizeChanges(s0, s2, areas);
    int l = -1, t = -1, r = -1, b = -1, count = -1;
    SAME("LocalizeChanges", lib.localizeChanges(0, 2, &l, &t, &r, &b, &count), area.result);
    // A refused call's out-arguments are not compared; the library may leave or write them.
    if (!area.refused) {
        SAME("left", l, area.left);
        SAME("top", t, area.top);
        SAME("right", r, area.right);
        SAME("bottom", b, area.bottom);
        SAME("NbChangedPixels", count, area.NbChangedPixels);
    }
    const int32_t color = in.flag() ? -1 : static_cast<int32_t>(world.palette[in.byte() % world.palette.size()]);
    const int32_t shade = in.shade();
    // The reference filters its own copy of slot 2 while the library filters slot 3, a duplicate.
    // Slot 2 therefore stays as it was for KeepChanges.
    vx::CSnapShot expected;
    copySlot(expected, s2);
    const int kept = vxref::compare::KeepColor(expected, lib.m_Match.ColorList, color, shade);
    if (!lib.duplicateSnapShot(2, 3)) std::abort();
    g_What += " KeepColor " + std::to_string(color) + " shade " + std::to_string(shade);
    SAME("KeepColor", lib.keepColor(3, color, shade), kept);
    samePixels("KeepColor pixels", lib.m_Snapshots.SnapShotTable[3], expected);
    vx::CSnapShot image;
    copySlot(image, s0);
    // A negative answer is the reference's refusal. The library then returns 0, and slot 0's
    // pixels are not compared.
    const int differing = vxref::compare::KeepChanges(image, s2);
    SAME("KeepChanges", lib.keepChanges(0, 2), differing < 0 ? 0 : differing);  // refused: 0
    // The library changed slot 0 in place; image is the reference's copy of it after the same
    // work.
    if (differing >= 0) samePixels("KeepChanges pixels", s0, image);
}

// Rings planted in the snapshot, then both markers from one reference point.
void markers(Reader& in, vx::Library& lib, const World& world, std::vector<uint32_t>& px) {
    // A few rings of one of two colours, matching the red and blue searches below. Each ring is
    // nine offsets around (x, y), and each point is set unless its input byte is 240 or more, so
    // some rings come out incomplete.
    for (int k = in.below(0, 3); k > 0; --k) {
        const int x = in.below(0, world.w - 1), y = in.below(0, world.h - 1);
        const uint32_t c = in.flag() ? 0xE01010 : 0x1010E0;
        const int ring[9][2] = {{-19, 0}, {20, 0}, {-18, 0}, {19, 0}, {-17, 0}, {18, 0}, {0, -9}, {0, 9}, {0, 8}};
        for (const auto& s : ring) {
            const int cx = x + s[0], cy = y + s[1];
            // The bounds test comes first, so offsets that fall outside the slot read no input
            // byte.
            if (cx >= 0 && cy >= 0 && cx < world.w && cy < world.h && in.byte() < 240)
                px[static_cast<size_t>(cy) * world.w + cx] = c;
        }
    }
    // px belongs to the caller, so the rings stay in it too; slot 1 gets the marked scene.
    vxfuzz::FillSlot(lib, 1, world.left, world.top, world.w, world.h, px.data(), world.slotWindow);
    const vx::CSnapShot& slot = lib.m_Snapshots.SnapShotTable[1];
    const int32_t X = coordinate(in, world.left, world.w), Y = coordinate(in, world.top, world.h);
    // The distance mode set at the start is passed to the reference, since the library reads it
    // from its own state.
    const bool strict = in.flag(), isometric = lib.m_Match.bDofusDistanceMode;
    g_What = "markers " + std::to_string(world.w) + "x" + std::to_string(world.h) + " X " +
             std::to_string(X) + " Y " + std::to_string(Y) + " strict " + std::to_string(strict) + " cpu " +
             vx::cpuLevelName(lib.m_Cpu);
    // Both colours are searched from the same reference point; x and y are reset for each.
    for (bool red : {true, false}) {
        const vxref::markers::Found want = vxref::markers::FindCircle(slot, red, X, Y, strict, isometric);
        int x = X, y = Y;
        // The third argument, 1, is the slot filled above.
        const bool got = red ? lib.findRedCircle(&x, &y, 1, strict) : lib.findBlueCircle(&x, &y, 1, strict);
        SAME(red ? "FindRedCircle" : "FindBlueCircle", got, want.found);
        SAME("marker X", x, want.X);
        SAME("marker Y", y, want.Y);
    }
}

// A piece cut with CropSnapShot (checked against the reference crop) or a picture of the input's,
// then ImageSearch.
void pictures(Reader& in, vx::Library& lib, const World& world) {
    const vx::CSnapShot& s = lib.m_Snapshots.SnapShotTable[0];
    const vxref::RefSlot whole{s.m_pPixels, s.m_Width, s.m_Height, s.m_Left, s.m_Top, s.m_hWnd};
    // The right and bottom edges are either independent coordinates, so they may lie before left
    // or top, or left plus 0 to 10, capped at INT_MAX in 64 bits.
    const int32_t cl = coordinate(in, world.left, world.w), ct = coordinate(in, world.top, world.h);
    const int32_t cr = in.flag() ? coordinate(in, world.left, world.w)
                                 : static_cast<int32_t>(std::min<int64_t>(int64_t{cl} + in.below(0, 11), INT_MAX));
    const int32_t cb = in.flag() ? coordinate(in, world.top, world.h)
                                 : static_cast<int32_t>(std::min<int64_t>(int64_t{ct} + in.below(0, 11), INT_MAX));
    g_What = "crop " + std::to_string(cl) + "," + std::to_string(ct) + "," + std::to_string(cr) + "," +
             std::to_string(cb) + " of " + std::to_string(world.w) + "x" + std::to_string(world.h) + "@" +
             std::to_string(world.left) + "," + std::to_string(world.top);
    // An empty piece means the reference refuses the crop, and then the library must return 0.
    const std::vector<uint32_t> piece = vxref::CropPixels(whole, cl, ct, cr, cb);
    const int cropped = lib.cropSnapShot(0, cl, ct, cr, cb, 1);
    SAME("CropSnapShot", cropped, piece.empty() ? 0 : 1);
    // On success slot 1 holds the crop. On refusal it gets a small picture from the input instead,
    // so ImageSearch always has a picture.
    if (cropped) {
        const vx::CSnapShot& p = lib.m_Snapshots.SnapShotTable[1];
        SAME("crop size", p.pixelCount(), piece.size());
        for (size_t i = 0; i < piece.size(); ++i) SAME("crop pixel", p.m_pPixels[i], piece[i]);
    } else {
        // w and h are each at most 4 here, so w * h never exceeds these 16 pixels.
        uint32_t own[16];
        const int w = in.below(1, 4), h = in.below(1, 4);
        for (int i = 0; i < w * h; ++i) own[i] = in.flag() ? world.palette[in.byte() % world.palette.size()] : static_cast<uint32_t>(in.color());
        vxfuzz::FillSlot(lib, 1, 0, 0, w, h, own, world.slotWindow);
    }
    vx::CSnapShot& pic = lib.m_Snapshots.SnapShotTable[1];
    // Up to a few pixels of slot 1 are altered. Bytes below 128 give the transparent mark (top
    // byte 1), bytes below 200 flip some of the low four bits, and the rest set an input colour.
    for (int k = in.below(0, 3); k > 0; --k) {  // stray, shaded or transparent pixels
        uint32_t& q = pic.m_pPixels[in.below(0, static_cast<int>(pic.pixelCount()) - 1)];
        const uint8_t how = in.byte();
        q = how < 128 ? (q & 0xFFFFFF) | 0x01000000u : how < 200 ? q ^ (how & 0x0F) : static_cast<uint32_t>(in.color());
    }
    // One time in 30 the picture is slot 7, which nothing here fills, so an empty picture is
    // tried.
    const int image = in.below(0, 30) == 0 ? 7 : 1, snap = slotNumber(in);
    const vxref::RefWorld ref = refWorld(lib, snap);
    vxref::RefSlot picture;
    const vx::CSnapShot& p = lib.m_Snapshots.SnapShotTable[image];
    if (p.m_pPixels) picture = {p.m_pPixels, p.m_Width, p.m_Height, p.m_Left, p.m_Top, p.m_hWnd};
    // Either -1 or the picture's first pixel, top byte included.
    const int32_t shade = in.shade(), trans = in.flag() ? -1 : static_cast<int32_t>(pic.m_pPixels[0]);
    // Mostly 0; one time in three a value from -1 upward.
    const int32_t misses = in.below(0, 3) ? 0 : in.below(-1, 5);
    // The reference takes no such setting, so the library must give the same answer with the hook
    // on or off.
    lib.m_Hooks.m_ImageRowsAsUnits = in.flag();
    const int32_t X = coordinate(in, world.left, world.w), Y = coordinate(in, world.top, world.h);
    g_What += " ImageSearch " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
              " shade " + std::to_string(shade) + " trans " + std::to_string(trans) + " misses " +
              std::to_string(misses) + " rows " + std::to_string(lib.m_Hooks.m_ImageRowsAsUnits) + " X " +
              std::to_string(X) + " Y " + std::to_string(Y) + " cpu " + vx::cpuLevelName(lib.m_Cpu);
    const vxref::RefImageSearch want = vxref::ImageSearch(ref, picture, X, Y, shade, trans, misses);
    int x = X, y = Y;
    SAME("ImageSearch", lib.imageSearch(image, &x, &y, shade, trans, misses, snap), want.result);
    SAME("ImageSearch X", x, want.X);
    SAME("ImageSearch Y", y, want.Y);
}

// The searches that answer with every match at once (and ImageMisses), on the world as the operation
// before left it: every record written, nothing past MaxResults records, nothing at all on a refusal.
void everyMatch(Reader& in, vx::Library& lib, const World& world, Mix& m) {
    // Fills the whole output array, so any field written past the expected records shows up as a
    // change.
    constexpr int32_t kSentinel = 0x5EE5EE5E;
    const int which = in.byte() % 5, snap = slotNumber(in);
    const vx::CSnapShot& s = lib.m_Snapshots.SnapShotTable[0];
    const int32_t X = coordinate(in, world.left, world.w), Y = coordinate(in, world.top, world.h);
    const int32_t shade = in.shade();
    const int32_t color = in.flag() ? -1 : in.flag() ? static_cast<int32_t>(world.palette[in.byte() % world.palette.size()]) : in.color();
    const uint8_t k = in.byte();
    // Bytes below 200 give 0 to 5, 200 to 249 give 100000, and 250 gives INT_MAX. Bytes 251 to 255
    // give -(k % 3) - 1, e.g. 253 gives -2.
    const int32_t maxResults = k < 200 ? k % 6 : k < 250 ? 100000 : k == 250 ? INT_MAX : -static_cast<int32_t>(k % 3) - 1;
    // ColorRegions and ChangedRegions write five fields per record, the others three.
    const int fields = which == 2 || which == 3 ? 5 : 3;
    // Room for min(maxResults, 50) records plus two spare ones (at least two), e.g. 52 for 100000.
    const size_t room = static_cast<size_t>(std::clamp(maxResults, 0, 50)) + 2;
    std::vector<int32_t> results(room * static_cast<size_t>(fields), kSentinel);
    // A huge MaxResults with a small array would be the caller's fault: it is only ever passed to count.
    const int32_t passed = maxResults > 50 ? 0 : maxResults;
    // With nothing to write, the output pointer is sometimes null, which a count-only call must
    // accept.
    int32_t* out = passed == 0 && in.flag() ? nullptr : results.data();
    // A picture: a piece of the snapshot, some pixels transparent, or the snapshot itself.
    if (which == 0 || which == 4) {
        const int w = in.below(1, 5), h = in.below(1, 5);
        const int x0 = in.below(0, std::max(0, world.w - w)), y0 = in.below(0, std::max(0, world.h - h));
        // The slot's far edge is at INT_MAX at most, so its own coordinates fit; the sums are made
        // in 64 bits all the same, since a slot may sit right against that edge.
        const auto at = [](int32_t origin, int offset) { return static_cast<int32_t>(int64_t{origin} + offset); };
        // min(x0 + w, world.w) - 1 keeps the far edge inside the snapshot, e.g. w 4 at x0 8 in a
        // width 10 gives column 9.
        if (lib.cropSnapShot(0, at(s.m_Left, x0), at(s.m_Top, y0),
                             at(s.m_Left, std::min(x0 + w, world.w) - 1),
                             at(s.m_Top, std::min(y0 + h, world.h) - 1), 1) != 1)
            copySlot(lib.m_Snapshots.SnapShotTable[1], s);
        vx::CSnapShot& pic = lib.m_Snapshots.SnapShotTable[1];
        // One or two pixels may get the transparent mark; OR keeps the pixel's colour.
        for (int n = in.below(0, 2); n > 0; --n) pic.m_pPixels[m.next() % pic.pixelCount()] |= 0x01000000u;
    }
    // Built after slot 1 is rewritten. slotNumber never returns 1, so the searched slot is not the
    // picture.
    const vxref::RefWorld ref = refWorld(lib, snap);
    vxref::RefRecords want;
    int got = 0;
    g_What = "every-match " + std::to_string(which) + " slot " + std::to_string(snap) + " " +
             std::to_string(world.w) + "x" + std::to_string(world.h) + " X " + std::to_string(X) + " Y " +
             std::to_string(Y) + " shade " + std::to_string(shade) + " color " + std::to_string(color) +
             " max " + std::to_string(passed) + " cpu " + vx::cpuLevelName(lib.m_Cpu);
    if (which == 0 || which == 4) {
        const vx::CSnapShot& pic = lib.m_Snapshots.SnapShotTable[1];
        const vxref::RefSlot picture{pic.m_pPixels, pic.m_Width, pic.m_Height, pic.m_Left, pic.m_Top, pic.m_hWnd};
        const int32_t trans = in.flag() ? -1 : static_cast<int32_t>(pic.m_pPixels[0]);
        // ImageMisses answers with one number and writes no records.
        if (which == 4) {
            SAME("ImageMisses", lib.imageMisses(1, X, Y, shade, trans, snap),
                 vxref::ImageMisses(ref, picture, X, Y, shade, trans));
            return;
        }
        const int32_t misses = in.below(0, 2) ? 0 : in.below(-1, 6);
        lib.m_Hooks.m_ImageRowsAsUnits = in.flag();
        want = vxref::ImageSearchAll(ref, picture, X, Y, shade, trans, misses);
        got = lib.imageSearchAll(1, X, Y, shade, trans, misses, snap, passed, out);
    } else if (which == 1) {
        const int32_t size = in.below(0, 20) == 0 ? in.integer() : in.below(1, 5);
        const int32_t nb = in.below(0, 10) == 0 ? in.integer() : in.below(-1, 26);
        want = vxref::GenericColorSearchAll(ref, size, nb, X, Y, color, shade);
        got = lib.genericColorSearchAll(size, nb, X, Y, color, shade, snap, passed, out);
    } else if (which == 2) {
        const int32_t minPixels = in.below(0, 10) == 0 ? in.integer() : in.below(-1, 20);
        want = vxref::ColorRegions(ref, color, shade, minPixels);
        got = lib.colorRegions(color, shade, minPixels, snap, passed, out);
    } else {
        // The second snapshot: the first with some pixels changed.
        copySlot(lib.m_Snapshots.SnapShotTable[2], s);
        vx::CSnapShot& two = lib.m_Snapshots.SnapShotTable[2];
        const uint8_t share = in.byte();
        for (size_t i = 0; i < two.pixelCount(); ++i)
            if ((m.next() & 0xFF) < share / 8u) two.m_pPixels[i] ^= 1 + (m.next() & 0x0F);
        const int32_t gap = in.below(0, 10) == 0 ? in.integer() : in.below(0, 5);
        const int32_t minPixels = in.below(-1, 6);
        // Only slot 0 has a reference answer; any other slot number must be refused with -1.
        want = snap == 0 ? vxref::ChangedRegions(ref, two.m_pPixels, gap, minPixels) : vxref::RefRecords{-1, {}};
        got = lib.changedRegions(snap, 2, gap, minPixels, passed, out);
    }
    // A negative maximum, or a null array with a positive one, must be refused whatever the
    // reference found.
    if (passed < 0 || (!out && passed > 0)) want = vxref::RefRecords{-1, {}};
    SAME("records", got, want.result);
    // The records the library may write: min(result, passed), or none on a refusal. For example, 7
    // found with passed 3 gives 3.
    const size_t written = want.result < 0 ? 0 : std::min<size_t>(static_cast<size_t>(want.result), static_cast<size_t>(std::max(passed, 0)));
    // Every field is checked, spare records included: those past the written records must still
    // hold the sentinel.
    for (size_t i = 0; i < results.size(); ++i)
        SAME("record field", results[i], i < written * static_cast<size_t>(fields) ? want.records[i] : kSentinel);
}

// The board reads: a set of pictures (pieces of the snapshot in slots 1 to 3, some transparent pixels,
// now and then one larger than the snapshot, listed in any order and repeated) with Flags both ways,
// or the colour mask with rows apart; every record or byte, and nothing past them.
void boardReads(Reader& in, vx::Library& lib, const World& world, Mix& m) {
    constexpr int32_t kSentinel = 0x5EE5EE5E;
    const int snap = slotNumber(in);
    const vx::CSnapShot& s = lib.m_Snapshots.SnapShotTable[0];
    const int32_t shade = in.shade();
    const vxref::RefWorld ref = refWorld(lib, snap);
    // The colour mask branch, or otherwise the set-of-pictures search.
    if (in.flag()) {
        const int32_t color = in.flag() ? -1 : in.flag() ? static_cast<int32_t>(world.palette[in.byte() % world.palette.size()]) : in.color();
        // Mostly the width plus 0 to 2 bytes of padding. One time in 20 it is one byte too narrow,
        // which must be refused.
        const int32_t stride = in.below(0, 20) == 0 ? world.w - 1 : world.w + in.below(0, 3);
        // Sized stride * h plus 4 spare bytes, all 0xA5. max(stride, 1) keeps the size positive
        // when a width of 1 gives stride 0.
        std::vector<uint8_t> mask(static_cast<size_t>(std::max(stride, 1)) * static_cast<size_t>(world.h) + 4, 0xA5);
        g_What = "ColorMask slot " + std::to_string(snap) + " " + std::to_string(world.w) + "x" + std::to_string(world.h) +
                 " color " + std::to_string(color) + " shade " + std::to_string(shade) + " stride " + std::to_string(stride) +
                 " cpu " + vx::cpuLevelName(lib.m_Cpu);
        std::vector<uint8_t> want;
        int count = vxref::colorMask(ref, color, shade, &want);
        // A stride narrower than a row must be refused with -1, whatever the reference counted.
        if (stride < world.w) count = -1;
        SAME("mask count", lib.colorMask(color, shade, snap, mask.data(), stride), count);
        for (size_t i = 0; i < mask.size(); ++i) {
            // Row and column come from the flat index by stride. With w 3 and stride 5, index 7 is
            // row 1 column 2, inside; index 8 is column 3, padding, which must keep 0xA5.
            const size_t r = i / static_cast<size_t>(std::max(stride, 1)), c = i % static_cast<size_t>(std::max(stride, 1));
            const bool inside = count >= 0 && r < static_cast<size_t>(world.h) && c < static_cast<size_t>(world.w);
            SAME("mask byte", mask[i], inside ? want[r * static_cast<size_t>(world.w) + c] : uint8_t{0xA5});
        }
        return;
    }
    const auto at = [](int32_t origin, int offset) { return static_cast<int32_t>(int64_t{origin} + offset); };
    for (int n = 1; n <= 3; ++n) {
        const int w = in.below(1, 5), h = in.below(1, 5);
        const int x0 = in.below(0, std::max(0, world.w - w)), y0 = in.below(0, std::max(0, world.h - h));
        // One time in ten, or when the crop is refused, the slot is instead one column wider than
        // the snapshot.
        if (in.below(0, 10) == 0 ||
            lib.cropSnapShot(0, at(s.m_Left, x0), at(s.m_Top, y0), at(s.m_Left, std::min(x0 + w, world.w) - 1),
                             at(s.m_Top, std::min(y0 + h, world.h) - 1), n) != 1) {
            // Larger than the snapshot by a column: it has no placement.
            std::vector<uint32_t> px(static_cast<size_t>(world.w + 1) * static_cast<size_t>(h));
            for (uint32_t& p : px) p = world.palette[m.next() % world.palette.size()];
            vxfuzz::FillSlot(lib, n, 0, 0, world.w + 1, h, px.data(), world.slotWindow);
        }
        vx::CSnapShot& pic = lib.m_Snapshots.SnapShotTable[n];
        // One or two transparent marks, as in everyMatch.
        for (int k = in.below(0, 2); k > 0; --k) pic.m_pPixels[m.next() % pic.pixelCount()] |= 0x01000000u;
    }
    std::vector<int32_t> list;
    // Slot numbers may repeat and appear in any order. Slot 5 is never filled, so it stands for an
    // empty picture.
    for (int k = in.below(1, 6); k > 0; --k) list.push_back(in.below(0, 30) == 0 ? 5 : in.below(1, 3));  // 5: empty
    std::vector<vxref::RefSlot> images;
    for (int n : list) {
        const vx::CSnapShot& p = lib.m_Snapshots.SnapShotTable[n];
        // An unfilled slot becomes an empty RefSlot, as the library sees it.
        images.push_back(p.m_pPixels ? vxref::RefSlot{p.m_pPixels, p.m_Width, p.m_Height, p.m_Left, p.m_Top, p.m_hWnd}
                                     : vxref::RefSlot{});
    }
    const int32_t X = coordinate(in, world.left, world.w), Y = coordinate(in, world.top, world.h);
    const int32_t trans = in.flag() ? -1 : static_cast<int32_t>(lib.m_Snapshots.SnapShotTable[1].m_pPixels[0]);
    const int32_t misses = in.below(0, 2) ? 0 : in.below(-1, 6);
    // Flags is mostly 0 or 1, and one time in 30 it is 2.
    const int32_t flags = in.below(0, 30) == 0 ? 2 : in.flag() ? 1 : 0;
    const uint8_t k = in.byte();
    // 0 to 5, 40, or -1, which must be refused.
    const int32_t maxResults = k < 200 ? k % 6 : k < 250 ? 40 : -1;
    // Four fields per record, with room for two spare records past the maximum.
    std::vector<int32_t> results(static_cast<size_t>(std::max(maxResults, 0) + 2) * 4, kSentinel);
    lib.m_Hooks.m_ImageRowsAsUnits = in.flag();
    g_What = "ImageSetSearchAll slot " + std::to_string(snap) + " " + std::to_string(world.w) + "x" +
             std::to_string(world.h) + " pictures " + std::to_string(list.size()) + " shade " + std::to_string(shade) +
             " misses " + std::to_string(misses) + " flags " + std::to_string(flags) + " max " +
             std::to_string(maxResults) + " cpu " + vx::cpuLevelName(lib.m_Cpu);
    vxref::RefRecords want = vxref::imageSetSearchAll(ref, images, X, Y, shade, trans, misses, flags);
    if (maxResults < 0) want = vxref::RefRecords{-1, {}};
    SAME("set records", lib.imageSetSearchAll(list.data(), static_cast<int>(list.size()), X, Y, shade, trans, misses,
                                              flags, snap, maxResults, results.data()),
         want.result);
    const size_t written = want.result < 0 ? 0 : std::min<size_t>(static_cast<size_t>(want.result), static_cast<size_t>(std::max(maxResults, 0)));
    for (size_t i = 0; i < results.size(); ++i)
        SAME("set record field", results[i], i < written * 4 ? want.records[i] : kSentinel);
}

// SaveBMP or SavePNG, then LoadSnapShot of the file written: the same pixels (a PNG keeps the
// transparent mark 0x01 and drops any other top byte; a BMP file keeps none, and its rows are padded).
void roundTrip(Reader& in, vx::Library& lib) {
    const vxfuzz::Scratch& scratch = vxfuzz::Scratch::get();
    const bool png = in.flag();
    const std::string base = scratch.file("round");
    g_What = png ? "SavePNG round trip" : "SaveBMP round trip";
    // savePng answers with an int and saveBmp with a bool; both are brought to bool before
    // comparing.
    const bool saved = png ? lib.savePng(0, base.c_str()) != 0 : lib.saveBmp(0, base.c_str());
    SAME("saved", saved, true);
    const std::string file = base + (png ? ".png" : ".bmp");
    // Slot 4 is used only for the loaded file.
    SAME("loaded", lib.loadSnapShot(file.c_str(), 4), 1);
    const vx::CSnapShot& s = lib.m_Snapshots.SnapShotTable[0];
    const vx::CSnapShot& back = lib.m_Snapshots.SnapShotTable[4];
    // A BMP file's rows are a multiple of 4 pixels wide, the added columns black.
    const int32_t width = png ? s.m_Width : (s.m_Width + 3) & ~3;
    SAME("width", back.m_Width, width);
    SAME("height", back.m_Height, s.m_Height);
    for (int32_t r = 0; r < s.m_Height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            // The padded columns must load as 0.
            const uint32_t p = c < s.m_Width ? s.m_pPixels[static_cast<size_t>(r) * s.m_Width + c] : 0;
            // A PNG keeps a pixel whole when its top byte is 1 and drops any other top byte; a BMP
            // always drops it. For example, 0x02123456 comes back as 0x123456 either way.
            const uint32_t want = png && (p >> 24) == 1 ? p : p & 0xFFFFFF;
            // The loaded rows are width pixels long, so they are indexed by width, not by the
            // source's width.
            SAME("pixel", back.m_pPixels[static_cast<size_t>(r) * width + c], want);
        }
    // The scratch files are removed so the next input starts without them.
    scratch.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so one desktop serves every input, while each input gets a new Library.
    static vx::MemoryDesktop desk;  // never drawn on: the slots are filled directly
    const vxfuzz::Scratch& scratch = vxfuzz::Scratch::get();
    Reader in(data, size);
    // A new library per input keeps colour lists, areas and slots from carrying over between
    // inputs; its tracer file goes to the scratch directory.
    vx::Library lib(desk.platform(), scratch.file("TRACER.TXT"));
    vxfuzz::BoundSlots(lib);
    lib.setDebugMode(0);
    // The input picks a CPU level, which is then capped at the detected one, so no path the
    // machine cannot run is chosen.
    lib.m_Cpu = vx::kCpuLevels[in.byte() % vx::kCpuLevelCount];
    if (lib.m_Cpu > vx::detectCpuLevel()) lib.m_Cpu = vx::detectCpuLevel();
    // Tables for any list (Always) cost a 2 MiB table built per input, a third of all the time when
    // one input in three asked for them: one in eight still reaches every path of their building.
    const uint8_t policy = in.byte();
    // A multiple of 8 gives kAlways (one in eight), odd gives kAutomatic (one in two), and 2, 4 or
    // 6 mod 8 give kNever (three in eight).
    lib.m_Hooks.m_TablePolicy = policy % 8 == 0 ? vx::TablePolicy::kAlways
                                : policy % 2    ? vx::TablePolicy::kAutomatic
                                                : vx::TablePolicy::kNever;

    World world;
    world.slotWindow = desk.desktopWindow();
    // A second handle value, used to tag areas and slot 2 as another window's.
    world.otherWindow = reinterpret_cast<vx::Hwnd>(0x4321);
    // Read before the palette; this fixed order of reads sets how every input is laid out.
    Mix m{static_cast<uint64_t>(static_cast<uint32_t>(in.raw()))};
    // Palette colours are masked to 24 bits; top bytes come only from makePixels and the list.
    for (int i = in.below(1, 6); i > 0; --i) world.palette.push_back(static_cast<uint32_t>(in.raw()) & 0xFFFFFF);
    // Ops 0 to 5 are searches, 6 comparisons, 7 markers, 8 pictures and 9 the file round trip.
    const int op = in.byte() % 10;
    // Markers need room for a ring (about 40 x 19); the rest stay small so that the references,
    // which test every pixel plainly (the regions' reference every pair of pixels), keep an input
    // cheap: rows as wide as before, for every vector width and tail, but 1,600 pixels at most.
    world.w = op == 7 ? in.below(40, 120) : in.below(0, 3) ? in.below(1, 40) : in.below(40, 200);
    // h is capped so that w * h stays within 1,600, e.g. w 200 gives h below 8, while w 30 allows
    // up to 40.
    world.h = op == 7 ? in.below(20, 40) : in.below(1, std::max(1, std::min(40, 1600 / world.w)));
    world.left = vxfuzz::Origin(in.below(0, 30) ? in.below(0, 300) : in.integer(), world.w);
    world.top = vxfuzz::Origin(in.below(0, 30) ? in.below(0, 300) : in.integer(), world.h);
    std::vector<uint32_t> px = makePixels(in, m, world);
    vxfuzz::FillSlot(lib, 0, world.left, world.top, world.w, world.h, px.data(), world.slotWindow);

    // The list: mostly short, now and then long enough for the tables; palette colours, near ones,
    // random ones and duplicates.
    vx::ListedColors& list = lib.m_Match.ColorList;
    // One time in 15 the list is long, from 17 up to MAX_COLORS; otherwise short.
    const int listLength = in.below(0, 15) == 0 ? in.below(17, vx::MAX_COLORS) : in.below(0, 16);
    for (int i = 0; i < listLength; ++i) {
        // Only the first 24 entries take their choice from the input, the rest from the generator,
        // so a long list does not use up the input.
        const uint8_t k = i < 24 ? in.byte() : static_cast<uint8_t>(m.next());
        // Below 100 a palette colour, below 160 a near one, below 240 a random colour. Otherwise
        // an earlier entry is repeated, or, for the first entry, any 32 bits including a top byte.
        uint32_t c = k < 100   ? world.palette[k % world.palette.size()]
                     : k < 160 ? jitter(m, world.palette[k % world.palette.size()], 1 + k % 8)
                     : k < 240 ? m.next() & 0xFFFFFF
                     : i > 0   ? list.m_Colors[m.next() % i]
                               : m.next();
        // m_Count grows with each entry written, so it always equals the number of colours stored.
        list.m_Colors[list.m_Count++] = c;
    }
    vx::ExcludedAreaTable& areas = lib.m_Match.ExcludedAreaList;
    // Half the inputs have no areas; the rest have one to a few.
    for (int i = in.below(0, 2) ? 0 : in.below(1, 6); i > 0; --i) {
        vx::ExcludedArea a;
        // Mostly slot 0's window; one time in three the other one, whose areas must not hide
        // anything in slot 0.
        a.m_Wnd = in.below(0, 3) ? world.slotWindow : world.otherWindow;
        // Corners from 3 before to 2 past the slot. The extents go from -1, a reversed area, up to
        // a third of the slot, summed in 64 bits and clamped.
        const int64_t x0 = int64_t{world.left} + in.below(-3, world.w + 2), y0 = int64_t{world.top} + in.below(-3, world.h + 2);
        a.m_Left = static_cast<int32_t>(std::clamp<int64_t>(x0, INT_MIN, INT_MAX));
        a.m_Top = static_cast<int32_t>(std::clamp<int64_t>(y0, INT_MIN, INT_MAX));
        a.m_Right = static_cast<int32_t>(
            std::clamp<int64_t>(x0 + in.below(-1, std::max(1, world.w / 3)), INT_MIN, INT_MAX));
        a.m_Bottom = static_cast<int32_t>(
            std::clamp<int64_t>(y0 + in.below(-1, std::max(1, world.h / 3)), INT_MIN, INT_MAX));
        areas.m_Areas[areas.m_Count++] = a;
    }
    // Both flags are set after slot 0 is filled; the 16-bit one is set one time in four.
    lib.m_Match.bDofusDistanceMode = in.flag();
    lib.m_Snapshots.b16Bits = in.below(0, 4) == 0;

    if (op < 6)
        searches(in, lib, world, op);
    else if (op == 6)
        comparisons(in, lib, m, world, px);
    else if (op == 7)
        markers(in, lib, world, px);
    else if (op == 8)
        pictures(in, lib, world);
    else
        roundTrip(in, lib);
    // Inputs that go on after their operation also ask one of the every-match searches.
    if (in.flag()) everyMatch(in, lib, world, m);
    if (in.flag()) boardReads(in, lib, world, m);
    return 0;
}
