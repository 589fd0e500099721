// The size a PNG, JPEG or GIF file declares in its header, read from the bytes without a codec, so
// that LoadSnapShot can refuse a picture too large before any decoder (GDI+, libpng, libjpeg-turbo,
// giflib) allocates for it: a few hundred bytes may declare billions of pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vx {

struct DeclaredSize {
    int64_t m_Width = 0;
    int64_t m_Height = 0;
};

// The logical size `file` declares: a PNG's IHDR, a GIF's logical screen, a JPEG's first frame
// header. `format` is "PNG", "JPEG" or "GIF"; `head` holds the file's first `headSize` bytes. False
// when the header can't be found (the decoder then tells what is wrong with the file); the file's
// position is left anywhere.
bool readDeclaredSize(std::FILE* file, const uint8_t* head, size_t headSize, const char* format,
                      DeclaredSize* size);

}  // namespace vx
