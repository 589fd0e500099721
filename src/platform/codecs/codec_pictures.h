// The pictures of both Linux desktops: PNG, JPEG and GIF files decoded, JPEG and PNG files encoded,
// through libpng, libjpeg-turbo and giflib. File names stay bytes; failures are told in the codec's
// own terms ("libpng: ...").
#pragma once

#include "platform/pictures.h"

namespace vx {

class CodecPictures : public Pictures {
  public:
    bool decode(const char* path, const char* format, PixelSink& sink, std::string* why) override;
    bool encode(const uint32_t* pixels, int width, int height, PictureFormat format, int quality,
                const char* path, std::string* why) override;
};

}  // namespace vx
