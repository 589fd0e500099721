// What the core asks of the system's picture codecs: PNG, JPEG and GIF files decoded into pixels,
// and pixels encoded into JPEG or PNG files.
#pragma once

#include <string>

#include "platform/screen.h"

namespace vx {

enum class PictureFormat { kJpeg, kPng };

class Pictures {
  public:
    virtual ~Pictures() = default;

    // Why pictures cannot be had at all (a system component that cannot be loaded); null when they can.
    virtual const char* refusal() { return nullptr; }
    // The codec session, for systems that have one: opened when none is, closed, or forgotten without
    // a call at process exit (the system's module may already be gone).
    virtual void startSession() {}
    virtual void stopSession() {}
    virtual void abandonSession() {}

    // Decodes the picture file `path` (its `format`, by name, for the messages: "PNG", "JPEG" or
    // "GIF"; a GIF's first frame) into the sink's buffer as pixels 0xAARRGGBB. False with the reason in
    // `why`, which stays empty when the sink refused the size.
    virtual bool decode(const char* path, const char* format, PixelSink& sink, std::string* why) = 0;
    // Encodes width x height pixels 0xAARRGGBB (top row first; JPEG ignores alpha) into the file
    // `path`, which exists and is empty; `quality` (JPEG) goes to the encoder unchanged. False with the
    // reason in `why`, naming the file.
    virtual bool encode(const uint32_t* pixels, int width, int height, PictureFormat format, int quality,
                        const char* path, std::string* why) = 0;
};

}  // namespace vx
