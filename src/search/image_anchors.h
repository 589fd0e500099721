// The cheap first pass of the picture search with misses: anchors, picture pixels of the colours
// rarest in the snapshot, whose misses rule placements out, and the votes the rarest of them cast for
// the placements that put them on a pixel of their colour.
#pragma once

#include <cstdint>

#include "frame/memory.h"
#include "search/image_scan.h"

namespace vx {

// The miss counts of the anchor pass are bytes: at most this many anchors.
inline constexpr int64_t kMaxAnchors = 250;

struct Anchor {
    int32_t m_C, m_R;
    uint32_t m_Color;
    double m_Share = 0;  // the share of the snapshot's sample that passes against the colour
};

// Picks k anchors among the picture pixels that count (`care`, one lane per pixel), rarest colours
// first, spread over the picture among equals. A placement that misses more of them than allowed
// misses more pixels than allowed.
void pickAnchors(const PixelView& snapshot, const ImageQuery& q, const uint32_t* care, size_t k,
                 Vector<Anchor>& anchors);

// Casts the votes of `voters` into `votes` (one byte per placement, row-major): each starts at the
// number of voters and loses one per voter it puts on a pixel of that voter's colour. Stays empty
// when the memory for the votes cannot be had or the colours prove common.
void castVotes(const PixelView& snapshot, const ImageQuery& q, const Vector<Anchor>& voters,
               Buffer<uint8_t>& votes);

}  // namespace vx
