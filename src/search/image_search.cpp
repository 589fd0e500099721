/*
 * Runs the ImageSearch export: it checks the arguments and both slots, turns the excluded areas
 * into a per-pixel byte map with blockedPixels, builds an ImageQuery whose reference is shifted to
 * the picture's centre, and hands it to imageScan. A found placement is mapped back to window
 * coordinates, optionally outlined through drawMatch, traced, and written to *X and *Y. The map
 * lives until the function returns, so the query's pointer stays valid throughout.
 */
#include "search/image_search.h"

#include <algorithm>
#include <memory>
#include <new>

#include "frame/int_math.h"
#include "frame/overlay.h"
#include "match/excluded.h"
#include "search/image_scan.h"

namespace vx {

Buffer<uint8_t> blockedPixels(const MatchState& state, const CSnapShot& slot, CpuLevel cpu) {
    ExcludedRows rows;
    const int32_t W = slot.m_Width, H = slot.m_Height;
    rows.init(state.ExcludedAreaList, slot, 0, W - 1, 0, H - 1, cpu);
    if (rows.empty()) return nullptr;
    Buffer<uint8_t> out = allocateZeroed<uint8_t>(slot.pixelCount());
    for (int32_t r = 0; r < H; ++r) {
        uint8_t* row = out.get() + static_cast<size_t>(r) * static_cast<size_t>(W);
        // ExcludedRows::apply clears excluded bytes, so each row starts at 1 and is flipped
        // afterwards: a row of 4 with columns 1 and 2 excluded goes 1111, then 1001, then 0110,
        // the 1-for-excluded form the kernels expect.
        std::fill(row, row + W, uint8_t{1});
        rows.apply(r, 0, static_cast<size_t>(W), row);  // clears the excluded ones
        for (int32_t c = 0; c < W; ++c) row[c] ^= 1;
    }
    return out;
}

void drawMatch(Frame& f, const CSnapShot& slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t refX,
               int32_t refY) {
    // Saturating keeps the outline coordinates at the int32 limits instead of wrapping when a
    // match or reference sits at the edge of the range.
    auto at = [](int64_t base, int64_t offset) { return saturate32(base + offset); };
    // Just outside the match (the right and bottom edges are exclusive), so that the outline covers
    // none of the pixels found and a capture taken meanwhile still finds them.
    const Shape shapes[] = {
        outlineShape(Shape::kRectangle, kOverlayRed, at(x, -1), at(y, -1), at(x, int64_t{w} + 1),
                     at(y, int64_t{h} + 1)),
        outlineShape(Shape::kEllipse, kOverlayBlue, at(refX, -3), at(refY, -3), at(refX, 3), at(refY, 3)),
    };
    f.m_Os.m_Screen.outline(slot.m_hWnd, slot.m_bClientOnly, shapes, 2);
}

int searchPicture(Frame f, SlotTable& slots, const MatchState& match, int32_t NoImage, int32_t* X, int32_t* Y,
                  int32_t ShadeVariation, int32_t TransColor, int32_t MaxMisses, int32_t NoSnapShot) {
    CTracer& tracer = f.m_Tracer;
    f.ProcessChrono.Restart();
    // Checked before the first trace, which reads *X and *Y.
    if (!X || !Y) {
        tracer.Trace(TRACE_ERROR, "ImageSearch : the argument %s is a null pointer\n", X ? "Y" : "X");
        return 0;
    }
    tracer.Trace(TRACE_INFO,
                 "ImageSearch(NoImage:%d, X:%d, Y:%d, ShadeVariation:%d, TransColor:%08X, MaxMisses:%d, "
                 "N\xB0SS:%d) - %d Excluded areas\n",
                 NoImage, *X, *Y, ShadeVariation, static_cast<unsigned>(TransColor), MaxMisses, NoSnapShot,
                 match.ExcludedAreaList.m_Count);
    const CSnapShot* image = CheckSnapShot(tracer, slots, NoImage, "ImageSearch (image)");
    if (!image) return 0;
    const CSnapShot* slot = CheckSnapShot(tracer, slots, NoSnapShot, "ImageSearch");
    if (!slot) return 0;
    if (ShadeVariation < 0 || MaxMisses < 0) {
        tracer.Trace(TRACE_ERROR,
                     "ImageSearch : ShadeVariation (%d) and MaxMisses (%d) must not be negative\n",
                     ShadeVariation, MaxMisses);
        return 0;
    }
    // A larger picture has no placement, and imageScan expects one that fits.
    if (image->m_Width > slot->m_Width || image->m_Height > slot->m_Height) {
        tracer.Trace(TRACE_ERROR,
                     "ImageSearch : the image N\xB0%d (%dx%d) is larger than the SnapShot N\xB0%d (%dx%d)\n",
                     NoImage, image->m_Width, image->m_Height, NoSnapShot, slot->m_Width, slot->m_Height);
        return 0;
    }

    const Buffer<uint8_t> blocked = blockedPixels(match, *slot, f.m_Cpu);

    ImageQuery q;
    q.m_Picture = PixelView{image->m_pPixels, image->m_Width, image->m_Height};
    q.m_Blocked = blocked.get();
    // Channels differ by 255 at most: a larger variation passes as 255 does.
    q.m_Shade = static_cast<uint32_t>(ShadeVariation > 255 ? 255 : ShadeVariation);
    q.m_MaxMisses = MaxMisses;
    // A TransColor of -1 turns the ignored colour off; any other value, cast to 32 bits, names the
    // picture pixels to skip.
    q.m_IgnoresColor = TransColor != -1;
    q.m_TransColor = static_cast<uint32_t>(TransColor);
    // A placement's centre is its top-left corner plus (w / 2, h / 2); in 64 bits, nothing wraps.
    q.m_RefX = int64_t{*X} - slot->m_Left - image->m_Width / 2;
    q.m_RefY = int64_t{*Y} - slot->m_Top - image->m_Height / 2;
    q.m_Isometric = match.bDofusDistanceMode;
    q.m_Cpu = f.m_Cpu;
    q.m_RowsAsUnits = match.m_Hooks->m_ImageRowsAsUnits;
    q.m_Tables = &match.m_ImageTables;
    ImageMatch placement;
    imageScan(PixelView{slot->m_pPixels, slot->m_Width, slot->m_Height}, q, &placement);

    if (!placement.m_Found) {
        tracer.Trace(TRACE_RESULT, "ImageSearch : Image NOT found\n\nTotal processing time: %s\n",
                     f.ProcessChrono.GetText(false));
        return 0;
    }
    // Inside the slot, so within its window rectangle: no overflow.
    const int32_t foundX = slot->m_Left + placement.m_X, foundY = slot->m_Top + placement.m_Y;
    // Drawn before *X and *Y are overwritten, so the circle marks the caller's reference and not
    // the match.
    if (tracer.m_bDebugGraphique)
        drawMatch(f, *slot, foundX, foundY, image->m_Width, image->m_Height, *X, *Y);
    tracer.Trace(TRACE_RESULT, "ImageSearch : Image found\n\t\t(X,Y)=(%d,%d)\n\nTotal processing time: %s\n",
                 foundX, foundY, f.ProcessChrono.GetText(false));
    *X = foundX;
    *Y = foundY;
    return 1;
}

}  // namespace vx
