// Change detection between two snapshots of one area, and the colour filter of one snapshot.
#pragma once

#include "frame/frame.h"
#include "match/excluded.h"
#include "match/match_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// 1 when the snapshots differ somewhere outside the excluded areas (the first such pixel is traced
// and, with overlays on, circled); 0 when they do not or on error.
int detectChange(Frame f, SlotTable& table, const ExcludedAreaTable& excluded, int NoSnapShot1,
                 int NoSnapShot2);

// The bounding rectangle (window coordinates) and the number of the pixels that differ outside the
// excluded areas; 1 when there is at least one. Outputs are untouched on error.
int boundChanges(Frame f, SlotTable& table, const ExcludedAreaTable& excluded, int NoSnapShot1,
                 int NoSnapShot2, int* left, int* top, int* right, int* bottom, int* NbChangedPixels);

// Rewrites the first snapshot as the image of the changes; returns how many pixels differ.
int keepOnlyChanges(Frame f, SlotTable& table, int NoSnapShot1, int NoSnapShot2);

// Keeps the pixels that match Color (-1: any listed colour) within ShadeVariation, zeroes the rest;
// returns how many were kept.
// A list goes through the same matcher and colour tables as the searches.
int keepOnlyColor(Frame f, SlotTable& table, const MatchState& match, int NoSnapShot, int Color,
                  int ShadeVariation);

}  // namespace vx
