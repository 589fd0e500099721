// JPEG and PNG export, picture loading and drawing a snapshot back, through the platform's pictures
// and screen.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "output/output_state.h"
#include "snapshot/snapshot.h"

namespace vx {

bool writeJpegFile(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName,
                   int Quality);
bool paintSnapShot(Frame frame, SlotTable& table, int NoSnapShot);

// LoadSnapShot: a BMP, PNG, JPEG or GIF file into slot NoSnapShot (see picture_load.cpp).
bool loadPictureFile(Frame frame, SnapShotState& snapshots, OutputState& state, const char* FileName,
                     int NoSnapShot);
// SetPictureLimit: the most pixels LoadSnapShot takes, 0 for the default; the previous limit, or -1
// (traced) for a negative one, which changes nothing.
int choosePictureLimit(CTracer& tracer, OutputState& state, int maxPixels);
// SavePNG: the slot as an RGBA PNG under a free numbered name; top byte 0x01 is alpha 0.
bool writePngFile(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName);

}  // namespace vx
