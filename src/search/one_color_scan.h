// The picture search when the picture is one colour and no miss is allowed: a run-length question,
// not a hash or anchor one. A placement matches when each of its columns lies in a column of at least
// h passing pixels and w such columns stand side by side; the heights are kept one row at a time, so
// the cost is one pass over the snapshot plus the matches written, whatever the content.
#pragma once

#include "frame/memory.h"
#include "search/image_kernels.h"
#include "search/image_scan.h"

namespace vx {

// Whether the query is one that the runs answer: every picture pixel counts and they are all one
// colour (for a shade, one in red, green and blue), no miss is allowed, and the picture is at most
// 255 rows tall. The colour into *color.
bool isOneColorQuery(const ImageQuery& q, uint32_t* color);

// The nearest match (the first in row order among equals) into `out`, for a query isOneColorQuery
// accepted. False, with `out` untouched, when the memory for the rows cannot be had.
bool oneColorNearest(const PixelView& snapshot, const ImageQuery& q, uint32_t color, ImageMatch* out);

// Every match, in row order, into `all` (emptied first). False when the memory cannot be had.
bool oneColorEvery(const PixelView& snapshot, const ImageQuery& q, uint32_t color, Vector<MatchedPlacement>* all);

}  // namespace vx
