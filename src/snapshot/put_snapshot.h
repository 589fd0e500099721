// PutSnapShot: a host's own pixels (a video frame, another library's capture, an array) into a slot,
// which then serves the searches like a picture loaded from a file.
#pragma once

#include "frame/frame.h"
#include "snapshot/snapshot.h"

namespace vx {

// Copies `height` rows of `width` pixels, `stride` pixels apart, from `pixels` into slot `noSnapShot`,
// top bytes as given; the slot becomes a picture of the target window at (0, 0), as LoadSnapShot
// makes one. 1 on success; 0 with a traced error and the slot untouched on a refusal.
int putHostPixels(Frame frame, SnapShotState& state, const uint32_t* pixels, int width, int height,
                  int stride, int noSnapShot);

}  // namespace vx
