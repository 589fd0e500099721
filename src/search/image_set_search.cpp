#include "search/image_set_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "frame/memory.h"
#include "match/pixel_matcher.h"
#include "match/regions.h"
#include "search/image_scan.h"
#include "search/image_search.h"

namespace vx {

namespace {

// The most pictures one set may list: a slot may appear more than once, but not without bound.
constexpr int32_t kMaxSetPictures = 4096;

// One matching placement of one picture of the set.
struct SetPlacement {
    int64_t m_Distance;  // of the placement's centre to the reference point
    int32_t m_X, m_Y;    // snapshot-relative top-left corner
    int32_t m_Misses;
    int32_t m_Index;  // in the caller's list
};

// Rank of the one-object rule: fewest misses, the earlier picture, nearest, then row order.
bool ranksBefore(const SetPlacement& a, const SetPlacement& b) {
    return std::tie(a.m_Misses, a.m_Index, a.m_Distance, a.m_Y, a.m_X) <
           std::tie(b.m_Misses, b.m_Index, b.m_Distance, b.m_Y, b.m_X);
}

// Order of the records: nearest first, then row order, then the list's order.
bool answersBefore(const SetPlacement& a, const SetPlacement& b) {
    return std::tie(a.m_Distance, a.m_Y, a.m_X, a.m_Index) < std::tie(b.m_Distance, b.m_Y, b.m_X, b.m_Index);
}

// Keeps, in rank order, each placement whose rectangle overlaps none kept before it. A grid of cells
// as large as the largest picture holds the kept corners: a rectangle can only overlap those kept in
// the 3 x 3 cells around its own corner's. Memory failures surface as std::bad_alloc.
Vector<SetPlacement> keepApartAcrossSet(Vector<SetPlacement>& all, const Vector<const CSnapShot*>& pictures, int32_t W,
                                        int32_t H) {
    std::sort(all.begin(), all.end(), ranksBefore);
    int32_t cellW = 1, cellH = 1;
    for (const CSnapShot* p : pictures) {
        cellW = std::max(cellW, p->m_Width);
        cellH = std::max(cellH, p->m_Height);
    }
    const int64_t cols = W / cellW + 1, rows = H / cellH + 1;
    Vector<Vector<int32_t>> cells(static_cast<size_t>(cols * rows));
    Vector<SetPlacement> kept;
    for (const SetPlacement& p : all) {
        const CSnapShot& pic = *pictures[static_cast<size_t>(p.m_Index)];
        const int64_t cx = p.m_X / cellW, cy = p.m_Y / cellH;
        bool overlaps = false;
        for (int64_t j = std::max<int64_t>(cy - 1, 0); j <= std::min(cy + 1, rows - 1) && !overlaps; ++j)
            for (int64_t i = std::max<int64_t>(cx - 1, 0); i <= std::min(cx + 1, cols - 1) && !overlaps; ++i)
                for (int32_t k : cells[static_cast<size_t>(j * cols + i)]) {
                    const SetPlacement& q = kept[static_cast<size_t>(k)];
                    const CSnapShot& other = *pictures[static_cast<size_t>(q.m_Index)];
                    if (int64_t{p.m_X} < int64_t{q.m_X} + other.m_Width && int64_t{q.m_X} < int64_t{p.m_X} + pic.m_Width &&
                        int64_t{p.m_Y} < int64_t{q.m_Y} + other.m_Height && int64_t{q.m_Y} < int64_t{p.m_Y} + pic.m_Height) {
                        overlaps = true;
                        break;
                    }
                }
        if (overlaps) continue;
        cells[static_cast<size_t>(cy * cols + cx)].push_back(static_cast<int32_t>(kept.size()));
        kept.push_back(p);
    }
    return kept;
}

// How many of n bytes, each 0 or 1, are 1: eight at a time, their sum gathered in the top byte of a
// multiplication (at most 8, so no byte carries into the next).
size_t countOnes(const uint8_t* m, size_t n) {
    size_t ones = 0, i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t v;
        std::memcpy(&v, m + i, 8);
        ones += static_cast<size_t>((v * 0x0101010101010101ull) >> 56);
    }
    for (; i < n; ++i) ones += m[i];
    return ones;
}

// The query of one picture with ImageSearch's rules (the shade and misses already checked).
ImageQuery makeQuery(const MatchState& match, CpuLevel cpu, const CSnapShot& image, const uint8_t* blocked,
                     int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses) {
    ImageQuery q;
    q.m_Picture = PixelView{image.m_pPixels, image.m_Width, image.m_Height};
    q.m_Blocked = blocked;
    q.m_Shade = static_cast<uint32_t>(std::min(ShadeVariation, 255));  // channels differ by 255 at most
    q.m_MaxMisses = MaxMisses;
    q.m_IgnoresColor = TransColor != -1;
    q.m_TransColor = static_cast<uint32_t>(TransColor);
    q.m_Isometric = match.bDofusDistanceMode;
    q.m_Cpu = cpu;
    q.m_RowsAsUnits = match.m_Hooks->m_ImageRowsAsUnits;
    q.m_Tables = &match.m_ImageTables;
    return q;
}

// The checks before any work: the records, the list, each picture's slot, the snapshot, the shade,
// misses and flags. False after a traced refusal.
bool checkSetArgs(CTracer& tracer, SlotTable& slots, const int32_t* NoImages, int32_t NbImages, int32_t ShadeVariation,
                  int32_t MaxMisses, int32_t Flags, int32_t NoSnapShot, int32_t MaxResults, const int32_t* Results,
                  Vector<const CSnapShot*>* pictures, const CSnapShot** slot) {
    if (!checkRecordArray(tracer, "ImageSetSearchAll", MaxResults, Results)) return false;
    if (!NoImages || NbImages < 1 || NbImages > kMaxSetPictures) {
        tracer.Trace(TRACE_ERROR, "ImageSetSearchAll : NoImages must list 1 to %d slots (NbImages %d%s)\n",
                     kMaxSetPictures, NbImages, NoImages ? "" : ", NoImages null");
        return false;
    }
    for (int32_t i = 0; i < NbImages; ++i) {
        char label[64];
        std::snprintf(label, sizeof label, "ImageSetSearchAll (image %d)", i);
        const CSnapShot* image = CheckSnapShot(tracer, slots, NoImages[i], label);
        if (!image) return false;
        pictures->push_back(image);
    }
    *slot = CheckSnapShot(tracer, slots, NoSnapShot, "ImageSetSearchAll");
    if (!*slot) return false;
    if (ShadeVariation < 0 || MaxMisses < 0) {
        tracer.Trace(TRACE_ERROR, "ImageSetSearchAll : ShadeVariation (%d) and MaxMisses (%d) must not be negative\n",
                     ShadeVariation, MaxMisses);
        return false;
    }
    if ((Flags & ~1) != 0) {
        tracer.Trace(TRACE_ERROR, "ImageSetSearchAll : unknown Flags bits (%08X): only bit 0 (every placement) is known\n",
                     static_cast<unsigned>(Flags));
        return false;
    }
    return true;
}

}  // namespace

int searchImageSet(Frame f, SlotTable& slots, const MatchState& match, const int32_t* NoImages, int32_t NbImages,
                   int32_t XRef, int32_t YRef, int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses,
                   int32_t Flags, int32_t NoSnapShot, int32_t MaxResults, int32_t* Results) {
    CTracer& tracer = f.m_Tracer;
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO,
                 "ImageSetSearchAll(NbImages:%d, XRef:%d, YRef:%d, ShadeVariation:%d, TransColor:%08X, MaxMisses:%d, "
                 "Flags:%d, N\xB0SS:%d, MaxResults:%d) - %d Excluded areas\n",
                 NbImages, XRef, YRef, ShadeVariation, static_cast<unsigned>(TransColor), MaxMisses, Flags, NoSnapShot,
                 MaxResults, match.ExcludedAreaList.m_Count);
    Vector<const CSnapShot*> pictures;
    const CSnapShot* slot = nullptr;
    if (!checkSetArgs(tracer, slots, NoImages, NbImages, ShadeVariation, MaxMisses, Flags, NoSnapShot, MaxResults,
                      Results, &pictures, &slot))
        return -1;
    const int32_t W = slot->m_Width, H = slot->m_Height;
    Vector<SetPlacement> kept;
    {
        const Buffer<uint8_t> blocked = blockedPixels(match, *slot, f.m_Cpu);
        Vector<SetPlacement> all;
        Vector<MatchedPlacement> matches;
        const PixelView view{slot->m_pPixels, W, H};
        for (int32_t i = 0; i < NbImages; ++i) {
            const CSnapShot& image = *pictures[static_cast<size_t>(i)];
            const int32_t w = image.m_Width, h = image.m_Height;
            if (w > W || h > H) continue;  // no placement: one picture of a set may outgrow a small snapshot
            // A list that names one slot twice scans it once: the later entries copy its placements.
            const int32_t first = static_cast<int32_t>(std::find(NoImages, NoImages + i, NoImages[i]) - NoImages);
            if (first < i) {
                const size_t before = all.size();
                for (size_t k = 0; k < before; ++k)
                    if (all[k].m_Index == first) {
                        SetPlacement copy = all[k];
                        copy.m_Index = i;
                        all.push_back(copy);
                    }
                continue;
            }
            const ImageQuery q = makeQuery(match, f.m_Cpu, image, blocked.get(), ShadeVariation, TransColor, MaxMisses);
            matches.clear();
            imageScanAll(view, q, &matches);
            // A placement's centre is its top-left corner plus (w / 2, h / 2); in 64 bits, nothing wraps.
            const int64_t refX = int64_t{XRef} - slot->m_Left - w / 2, refY = int64_t{YRef} - slot->m_Top - h / 2;
            for (const MatchedPlacement& m : matches)
                all.push_back(SetPlacement{PointDistance(refX - m.m_X, refY - m.m_Y, match.bDofusDistanceMode), m.m_X, m.m_Y,
                                           m.m_Misses, i});
        }
        matches = Vector<MatchedPlacement>();
        kept = (Flags & 1) != 0 ? std::move(all) : keepApartAcrossSet(all, pictures, W, H);
        std::sort(kept.begin(), kept.end(), answersBefore);
    }
    const size_t written = recordsToWrite(kept.size(), MaxResults);
    for (size_t i = 0; i < written; ++i) {
        // Inside the slot, so within its window rectangle: no overflow.
        Results[4 * i] = slot->m_Left + kept[i].m_X;
        Results[4 * i + 1] = slot->m_Top + kept[i].m_Y;
        Results[4 * i + 2] = kept[i].m_Misses;
        Results[4 * i + 3] = kept[i].m_Index;
    }
    if (tracer.m_bDebugGraphique)
        for (size_t i = 0; i < written; ++i) {
            const CSnapShot& image = *pictures[static_cast<size_t>(kept[i].m_Index)];
            drawMatch(f, *slot, Results[4 * i], Results[4 * i + 1], image.m_Width, image.m_Height, XRef, YRef);
        }
    tracer.Trace(TRACE_RESULT, "ImageSetSearchAll : %d matches found, %d written\n\nTotal processing time: %s\n",
                 recordCount(kept.size()), recordCount(written), f.ProcessChrono.GetText(false));
    return recordCount(kept.size());
}

int maskColor(Frame f, SlotTable& slots, const MatchState& match, int32_t Color, int32_t ShadeVariation,
              int32_t NoSnapShot, uint8_t* Mask, int32_t Stride) {
    CTracer& tracer = f.m_Tracer;
    f.ProcessChrono.Restart();
    tracer.Trace(TRACE_INFO, "ColorMask(Color:%08X, ShadeVariation:%d, N\xB0SS:%d, Stride:%d) - %d Excluded areas\n",
                 static_cast<unsigned>(Color), ShadeVariation, NoSnapShot, Stride, match.ExcludedAreaList.m_Count);
    const CSnapShot* slot = CheckSnapShot(tracer, slots, NoSnapShot, "ColorMask");
    if (!slot) return -1;
    const int32_t W = slot->m_Width, H = slot->m_Height;
    if (!Mask || Stride < W) {
        tracer.Trace(TRACE_ERROR, "ColorMask : Mask needs %d rows of at least %d bytes (Mask %s, Stride %d)\n", H, W,
                     Mask ? "given" : "null", Stride);
        return -1;
    }
    int64_t count = 0;
    {
        // Everything that can fail is had before the first byte is written.
        const MatchRule rule = makeMatchRule(match, Color, ShadeVariation, f.m_Cpu, slot);
        Owned<PixelMatcher> matcher = makeOwned<PixelMatcher>(rule, slot->pixelCount());
        ExcludedRows excluded;
        if (rule.excluding()) excluded.init(*rule.m_Areas, *slot, 0, W - 1, 0, H - 1, f.m_Cpu);
        const PixelView view{slot->m_pPixels, W, H};
        for (int32_t r = 0; r < H; ++r) {
            uint8_t* m = Mask + static_cast<size_t>(r) * static_cast<size_t>(Stride);
            // The row above's bytes are untouched since the matcher gave them, unless areas cleared some.
            const bool reuse = r > 0 && excluded.empty();
            const uint8_t* aboveOut = reuse ? m - Stride : nullptr;
            if (!matcher->matchRow(view.row(r), static_cast<size_t>(W), m, reuse ? view.row(r - 1) : nullptr, aboveOut))
                continue;  // all zero
            if (!excluded.empty()) excluded.apply(r, 0, static_cast<size_t>(W), m);
            count += static_cast<int64_t>(countOnes(m, static_cast<size_t>(W)));
        }
    }
    tracer.Trace(TRACE_RESULT, "ColorMask : %d pixels match\n\nTotal processing time: %s\n",
                 recordCount(static_cast<size_t>(count)), f.ProcessChrono.GetText(false));
    return recordCount(static_cast<size_t>(count));
}

}  // namespace vx
