#include "search/row_hash_scan.h"

#include <algorithm>

namespace vx {

namespace {

// Arithmetic modulo the prime 2^61 - 1.
constexpr uint64_t kMod = (uint64_t{1} << 61) - 1;

uint64_t mulMod(uint64_t a, uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    uint64_t r = (static_cast<uint64_t>(p) & kMod) + static_cast<uint64_t>(p >> 61);
    r = (r & kMod) + (r >> 61);
    return r >= kMod ? r - kMod : r;
}

// a + b for a, b below the modulus.
inline uint64_t addMod(uint64_t a, uint64_t b) { return a + b >= kMod ? a + b - kMod : a + b; }

// A pixel as the row hashes take it: 1 + its 32 bits, or 0 when excluded, which no picture pixel is.
inline uint64_t hashValue(uint32_t p, const uint8_t* blocked) {
    return blocked && *blocked ? 0 : uint64_t{p} + 1;
}

// The failure links of the Knuth-Morris-Pratt automaton over the picture rows' names.
void failureLinks(const Vector<int32_t>& name, Vector<int32_t>& fail) {
    for (size_t i = 1, k = 0; i < name.size(); ++i) {
        while (k > 0 && name[i] != name[k]) k = static_cast<size_t>(fail[k - 1]);
        if (name[i] == name[k]) ++k;
        fail[i] = static_cast<int32_t>(k);
    }
}

// The first base of the row hashes, and the next one taken when a base makes two different picture
// rows collide (or, for the nearest match, makes a winner that does not match).
constexpr uint64_t kFirstBase = 0x1F3D5B79A2C4E601u;
static_assert(kFirstBase < kMod, "a base is a residue");
uint64_t nextBase(uint64_t base) { return mulMod(base, base) | 3; }

// One scan with the polynomial hash of `base`: each window of w pixels of a snapshot row gets a hash
// (rolled along the row), which names the picture row it equals, if any; per column, a
// Knuth-Morris-Pratt automaton reads those names down the rows and calls found(x, y) for each
// placement whose h rows all agree, in row order. Picture rows are named by their pixels (the first
// row with the same pixels names each), so false, with nothing found, when this base gives two
// different picture rows one hash. With `check`, each window whose hash names a row is compared with
// that row pixel by pixel, so that every placement found matches whatever the hashes do; without,
// a collision may find a placement that does not match, which the caller checks.
template <class Found>
bool scanRowsAsUnits(const PixelView& snapshot, const ImageQuery& q, uint64_t base, const ImageKernels* check,
                     const uint32_t* care, Found&& found) {
    const PixelView& pic = q.m_Picture;
    const int32_t snapshotWidth = snapshot.m_Width, w = pic.m_Width, h = pic.m_Height;
    const size_t columns = static_cast<size_t>(snapshotWidth - w) + 1;
    // The picture rows' hashes and names, and the names' failure links.
    Vector<uint64_t> rowHash(static_cast<size_t>(h));
    Vector<int32_t> name(static_cast<size_t>(h)), fail(static_cast<size_t>(h), 0);
    for (int32_t r = 0; r < h; ++r) {
        uint64_t v = 0;
        for (int32_t c = 0; c < w; ++c) v = addMod(mulMod(v, base), uint64_t{pic.at(c, r)} + 1);
        rowHash[static_cast<size_t>(r)] = v;
        int32_t k = 0;
        while (rowHash[static_cast<size_t>(k)] != v) ++k;
        if (k != r && !std::equal(pic.row(r), pic.row(r) + w, pic.row(k))) return false;
        name[static_cast<size_t>(r)] = k;
    }
    failureLinks(name, fail);
    // Hash to name, open addressing over a power of two at least twice the rows.
    size_t slots = 1;
    while (slots < 2 * static_cast<size_t>(h)) slots <<= 1;
    Vector<uint64_t> keys(slots, 0);
    Vector<int32_t> names(slots, -1);
    auto home = [&](uint64_t v) { return static_cast<size_t>(v * 0x9E3779B97F4A7C15u >> 40) & (slots - 1); };
    for (int32_t r = 0; r < h; ++r) {
        const uint64_t v = rowHash[static_cast<size_t>(r)];
        size_t at = home(v);
        while (names[at] >= 0 && keys[at] != v) at = (at + 1) & (slots - 1);
        keys[at] = v;
        if (names[at] < 0) names[at] = name[static_cast<size_t>(r)];
    }
    auto nameOf = [&](uint64_t v) {
        for (size_t at = home(v); names[at] >= 0; at = (at + 1) & (slots - 1))
            if (keys[at] == v) return names[at];
        return int32_t{-1};
    };
    uint64_t top = 1;  // base^(w - 1): the weight of the pixel leaving the window
    for (int32_t c = 1; c < w; ++c) top = mulMod(top, base);

    Vector<int32_t> state(columns, 0);
    for (int32_t y = 0; y < snapshot.m_Height; ++y) {
        const uint32_t* row = snapshot.row(y);
        const uint8_t* blocked =
            q.m_Blocked ? q.m_Blocked + static_cast<size_t>(y) * static_cast<size_t>(snapshotWidth) : nullptr;
        auto value = [&](size_t c) { return hashValue(row[c], blocked ? blocked + c : nullptr); };
        uint64_t v = 0;
        for (int32_t c = 0; c < w; ++c) v = addMod(mulMod(v, base), value(static_cast<size_t>(c)));
        for (size_t x = 0; x < columns; ++x) {
            if (x > 0) {  // roll: the pixel x - 1 leaves, the pixel x + w - 1 enters
                v = addMod(v, kMod - mulMod(value(x - 1), top));
                v = addMod(mulMod(v, base), value(x + static_cast<size_t>(w) - 1));
            }
            int32_t id = nameOf(v);
            if (check && id >= 0 &&
                check->m_RowMisses(row + x, blocked ? blocked + x : nullptr, pic.row(id), care,
                                   static_cast<size_t>(w), 0) != 0)
                id = -1;
            int32_t& k = state[x];
            while (k > 0 && id != name[static_cast<size_t>(k)]) k = fail[static_cast<size_t>(k - 1)];
            if (id >= 0 && id == name[static_cast<size_t>(k)]) ++k;
            if (k == h) {
                found(static_cast<int32_t>(x), y - h + 1);
                k = fail[static_cast<size_t>(h - 1)];
            }
        }
    }
    return true;
}

}  // namespace

void rowHashNearest(const PixelView& snapshot, const ImageQuery& q, const ImageKernels& kernels,
                    const uint32_t* care, ImageMatch* out) {
    const PixelView& pic = q.m_Picture;
    const size_t w = static_cast<size_t>(pic.m_Width);
    const Distance distance{q.m_RefX, q.m_RefY, q.m_Isometric};
    for (uint64_t base = kFirstBase;; base = nextBase(base)) {
        *out = ImageMatch{};
        int64_t best = kNoDistance;
        // Placements end their last row in row order: only a strictly nearer one replaces the best.
        auto nearer = [&](int32_t x, int32_t y) {
            const int64_t d = distance(x, y);
            if (d >= best) return;
            best = d;
            *out = ImageMatch{true, x, y};
        };
        if (!scanRowsAsUnits(snapshot, q, base, nullptr, care, nearer)) continue;
        if (!out->m_Found) return;
        // Only the winner is checked pixel by pixel; one that a collision made is dropped by scanning
        // again with another hash.
        uint32_t missed = 0;
        for (int32_t r = 0; r < pic.m_Height; ++r) {
            const size_t at = static_cast<size_t>(out->m_Y + r) * static_cast<size_t>(snapshot.m_Width) +
                              static_cast<size_t>(out->m_X);
            missed += kernels.m_RowMisses(snapshot.m_Pixels + at, q.m_Blocked ? q.m_Blocked + at : nullptr,
                                          pic.row(r), care + static_cast<size_t>(r) * w, w, 0);
        }
        if (missed == 0) return;
    }
}

void rowHashEvery(const PixelView& snapshot, const ImageQuery& q, const ImageKernels& kernels,
                  const uint32_t* care, Vector<MatchedPlacement>* all) {
    all->clear();
    // This scan runs when matches are many: room for every placement at once, not by doubling.
    all->reserve((static_cast<size_t>(snapshot.m_Width - q.m_Picture.m_Width) + 1) *
                 (static_cast<size_t>(snapshot.m_Height - q.m_Picture.m_Height) + 1));
    auto keep = [&](int32_t x, int32_t y) { all->push_back(MatchedPlacement{x, y, 0}); };
    for (uint64_t base = kFirstBase;; base = nextBase(base))
        if (scanRowsAsUnits(snapshot, q, base, &kernels, care, keep)) return;
}

}  // namespace vx
