// The image output's process-wide state: what it keeps between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/test_hooks.h"


namespace vx {

// Capacity of a composed file name, terminator included: names of up to 1023 bytes are accepted.
inline constexpr size_t kPathCapacity = 1024;

// The most pixels LoadSnapShot takes from a file unless SetPictureLimit says otherwise: 8192 x 8192,
// 256 MiB of pixels. A picture file of a few hundred bytes may declare a thousand times that.
inline constexpr int kDefaultPictureLimit = 64 * 1024 * 1024;

struct OutputState {
    // Where pixel copies come from (tests swap in one that runs dry).
    const TestHooks* m_Hooks = &defaultTestHooks();
    // The name of the last file a saver wrote completely, as composed (base, number, extension);
    // "" until one is. A failed save leaves it as it was.
    char m_LastFileName[kPathCapacity] = {};
    // The most pixels a loaded picture may declare (SetPictureLimit).
    int m_PictureLimit = kDefaultPictureLimit;
};

// Records `path` as the last file written; names longer than the capacity never reach here.
void recordSavedFile(OutputState& state, const char* path);

}  // namespace vx
