#include "search/image_candidates.h"

#include <cstring>

namespace vx {

CandidatePass::CandidatePass(const PixelView& snapshot, const ImageQuery& q)
    : m_Snapshot(snapshot), m_Query(q), m_Kernels(ImageKernelsFor(q.cpu)) {
    const PixelView& pic = q.picture;
    const size_t picturePixels = static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height);
    // Which picture pixels count, as lanes the row kernel masks with.
    m_Care = allocateZeroed<uint32_t>(picturePixels);
    for (size_t i = 0; i < picturePixels; ++i) {
        const bool cares = PictureCares(q, pic.pixels[i]);
        m_Care[i] = cares ? 0xFFFFFFFFu : 0;
        m_Counted += cares;
    }
    m_EveryPlacement = q.maxMisses >= m_Counted;
    m_Anchored = !m_EveryPlacement && q.maxMisses + 2 <= kMaxAnchors;
    // Exact searches with misses first let the rarest picture pixels vote (see CastVotes), with
    // m + 2 + 3m/4 voters for m misses allowed; the anchors are the rarest of them. Each voter beyond
    // m + 2 sharpens the cut and costs its colour's count in votes: on a flat picture whose colours
    // are all common, 3m/4 more cost least in all (bench/README.md).
    const int64_t voters = q.maxMisses + 2 + 3 * q.maxMisses / 4;
    const bool voting = m_Anchored && q.shade == 0 && q.maxMisses > 0 && voters <= kMaxAnchors;
    if (m_Anchored)
        PickAnchors(snapshot, q, m_Care.get(), static_cast<size_t>(voting ? voters : q.maxMisses + 2),
                    m_Anchors);

    m_LastX = int64_t{snapshot.width} - pic.width;
    m_LastY = int64_t{snapshot.height} - pic.height;
    m_Columns = static_cast<size_t>(m_LastX) + 1;
    const size_t rows = static_cast<size_t>(m_LastY) + 1;
    m_Misses = allocateZeroed<uint8_t>(m_Columns);
    m_Index = allocateZeroed<uint32_t>(m_Columns);
    if (voting) {
        // The votes expected from the sample: when they would outnumber the placements, the counts are
        // cheaper (an unjudged colour counts as common).
        double expected = 0;
        for (const Anchor& a : m_Anchors) expected += a.share;
        if (expected * static_cast<double>(snapshot.width) * snapshot.height <=
            2.0 * static_cast<double>(m_Columns) * rows)
            CastVotes(snapshot, q, m_Anchors, m_Votes);
    }
    if (m_Anchors.size() > static_cast<size_t>(q.maxMisses) + 2)
        m_Anchors.resize(static_cast<size_t>(q.maxMisses) + 2);
    m_Bounded = q.shade == 0 && q.maxMisses == 0 && m_Counted == static_cast<int64_t>(picturePixels);
    m_Slack = 64 * static_cast<uint64_t>(picturePixels);
}

size_t CandidatePass::candidates(int64_t y, int64_t lo, size_t n) {
    const ImageQuery& q = m_Query;
    if (m_Anchored && q.maxMisses == 0 && !q.blocked && m_Anchors.size() == 2) {
        const Anchor &a = m_Anchors[0], &b = m_Anchors[1];
        return m_Kernels.bothPass(m_Snapshot.row(static_cast<int32_t>(y + a.r)) + lo + a.c,
                                  m_Snapshot.row(static_cast<int32_t>(y + b.r)) + lo + b.c, n, a.color,
                                  b.color, q.shade, m_Index.get());
    }
    if (m_Votes)
        return m_Kernels.atMost(m_Votes.get() + static_cast<size_t>(y) * m_Columns + static_cast<size_t>(lo),
                                n, static_cast<uint8_t>(q.maxMisses), m_Index.get());
    if (m_Anchored) {
        std::memset(m_Misses.get(), 0, n);
        for (const Anchor& a : m_Anchors)
            m_Kernels.addMisses(m_Snapshot.row(static_cast<int32_t>(y + a.r)) + lo + a.c,
                                blockedAt(lo + a.c, y + a.r), n, a.color, q.shade, m_Misses.get());
        return m_Kernels.atMost(m_Misses.get(), n, static_cast<uint8_t>(q.maxMisses), m_Index.get());
    }
    return n;
}

int64_t CandidatePass::missesOf(int64_t x, int64_t y, int64_t limit) {
    const PixelView& pic = m_Query.picture;
    const size_t w = static_cast<size_t>(pic.width);
    int64_t missed = 0;
    for (int32_t r = 0; r < pic.height; ++r) {
        m_Verified += w;
        missed +=
            m_Kernels.rowMisses(m_Snapshot.row(static_cast<int32_t>(y + r)) + x, blockedAt(x, y + r),
                                pic.row(r), m_Care.get() + static_cast<size_t>(r) * w, w, m_Query.shade);
        if (missed > limit) break;
    }
    return missed;
}

}  // namespace vx
