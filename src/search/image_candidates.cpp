#include "search/image_candidates.h"

#include <cstring>

namespace vx {

CandidatePass::CandidatePass(const PixelView& snapshot, const ImageQuery& q)
    : m_Snapshot(snapshot), m_Query(q), m_Kernels(imageKernelsFor(q.m_Cpu)) {
    const PixelView& pic = q.m_Picture;
    const size_t picturePixels = static_cast<size_t>(pic.m_Width) * static_cast<size_t>(pic.m_Height);
    // Which picture pixels count, as lanes the row kernel masks with.
    m_Care = allocateZeroed<uint32_t>(picturePixels);
    for (size_t i = 0; i < picturePixels; ++i) {
        const bool cares = pictureCares(q, pic.m_Pixels[i]);
        m_Care[i] = cares ? 0xFFFFFFFFu : 0;
        m_Counted += cares;
    }
    m_EveryPlacement = q.m_MaxMisses >= m_Counted;
    m_Anchored = !m_EveryPlacement && q.m_MaxMisses + 2 <= kMaxAnchors;
    // Exact searches with misses first let the rarest picture pixels vote (see castVotes), with
    // m + 2 + 3m/4 voters for m misses allowed; the anchors are the rarest of them. Each voter beyond
    // m + 2 sharpens the cut and costs its colour's count in votes: on a flat picture whose colours
    // are all common, 3m/4 more cost least in all (bench/README.md).
    const int64_t voters = q.m_MaxMisses + 2 + 3 * q.m_MaxMisses / 4;
    const bool voting = m_Anchored && q.m_Shade == 0 && q.m_MaxMisses > 0 && voters <= kMaxAnchors;
    if (m_Anchored)
        pickAnchors(snapshot, q, m_Care.get(), static_cast<size_t>(voting ? voters : q.m_MaxMisses + 2),
                    m_Anchors);

    m_LastX = int64_t{snapshot.m_Width} - pic.m_Width;
    m_LastY = int64_t{snapshot.m_Height} - pic.m_Height;
    m_Columns = static_cast<size_t>(m_LastX) + 1;
    const size_t rows = static_cast<size_t>(m_LastY) + 1;
    m_Misses = allocateZeroed<uint8_t>(m_Columns);
    m_Index = allocateZeroed<uint32_t>(m_Columns);
    if (voting) {
        // The votes expected from the sample: when they would outnumber the placements, the counts are
        // cheaper (an unjudged colour counts as common).
        double expected = 0;
        for (const Anchor& a : m_Anchors) expected += a.m_Share;
        if (expected * static_cast<double>(snapshot.m_Width) * snapshot.m_Height <=
            2.0 * static_cast<double>(m_Columns) * rows)
            castVotes(snapshot, q, m_Anchors, m_Votes);
    }
    if (m_Anchors.size() > static_cast<size_t>(q.m_MaxMisses) + 2)
        m_Anchors.resize(static_cast<size_t>(q.m_MaxMisses) + 2);
    m_Bounded = q.m_Shade == 0 && q.m_MaxMisses == 0 && m_Counted == static_cast<int64_t>(picturePixels);
    m_Slack = 64 * static_cast<uint64_t>(picturePixels);
}

size_t CandidatePass::candidates(int64_t y, int64_t lo, size_t n) {
    const ImageQuery& q = m_Query;
    if (m_Anchored && q.m_MaxMisses == 0 && !q.m_Blocked && m_Anchors.size() == 2) {
        const Anchor &a = m_Anchors[0], &b = m_Anchors[1];
        return m_Kernels.m_BothPass(m_Snapshot.row(static_cast<int32_t>(y + a.m_R)) + lo + a.m_C,
                                    m_Snapshot.row(static_cast<int32_t>(y + b.m_R)) + lo + b.m_C, n,
                                    a.m_Color, b.m_Color, q.m_Shade, m_Index.get());
    }
    if (m_Votes)
        return m_Kernels.m_AtMost(
            m_Votes.get() + static_cast<size_t>(y) * m_Columns + static_cast<size_t>(lo), n,
            static_cast<uint8_t>(q.m_MaxMisses), m_Index.get());
    if (m_Anchored) {
        std::memset(m_Misses.get(), 0, n);
        for (const Anchor& a : m_Anchors)
            m_Kernels.m_AddMisses(m_Snapshot.row(static_cast<int32_t>(y + a.m_R)) + lo + a.m_C,
                                  blockedAt(lo + a.m_C, y + a.m_R), n, a.m_Color, q.m_Shade, m_Misses.get());
        return m_Kernels.m_AtMost(m_Misses.get(), n, static_cast<uint8_t>(q.m_MaxMisses), m_Index.get());
    }
    return n;
}

int64_t CandidatePass::missesOf(int64_t x, int64_t y, int64_t limit) {
    const PixelView& pic = m_Query.m_Picture;
    const size_t w = static_cast<size_t>(pic.m_Width);
    int64_t missed = 0;
    for (int32_t r = 0; r < pic.m_Height; ++r) {
        m_Verified += w;
        missed +=
            m_Kernels.m_RowMisses(m_Snapshot.row(static_cast<int32_t>(y + r)) + x, blockedAt(x, y + r),
                                  pic.row(r), m_Care.get() + static_cast<size_t>(r) * w, w, m_Query.m_Shade);
        if (missed > limit) break;
    }
    return missed;
}

}  // namespace vx
