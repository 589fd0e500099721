// BMP export: a 54-byte header and the slot's rows bottom row first, each filled to a multiple of
// four pixels, written through a sink so that the bytes can be checked in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frame/frame.h"
#include "output/output_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// Where the bytes of a file go. write() returns how many bytes were taken (fewer on a short write).
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual size_t write(const void* data, size_t size) = 0;
};

// A sink over an open stdio stream.
class FileSink : public ByteSink {
  public:
    explicit FileSink(std::FILE* file) : m_File(file) {}
    size_t write(const void* data, size_t size) override { return std::fwrite(data, 1, size, m_File); }

  private:
    std::FILE* m_File;
};

inline constexpr size_t kBmpHeaderSize = 54;

// The sizes of a slot's BMP file: the width rounded up to four pixels and the pixel bytes.
struct BmpLayout {
    int64_t m_Width;      // W
    int64_t m_Height;     // H
    int64_t m_Rounded;    // P
    uint64_t m_DataSize;  // S = P * 4 * H
};
BmpLayout layoutOf(const CSnapShot& slot);

// The file header and information header, little-endian.
std::array<uint8_t, kBmpHeaderSize> bmpHeader(const BmpLayout& layout);

// Writes the headers (their counts are not kept) and the rows bottom row first, each followed by
// its zero fill. Returns the bytes of pixel data the sink took.
uint64_t writeBmp(ByteSink& sink, const CSnapShot& slot);

// writeBmp and the shortfall report of SaveBMP: true when every pixel byte was taken.
bool writeBmpReported(CTracer& tracer, int NoSnapShot, const char* path, const CSnapShot& slot,
                      ByteSink& sink);

// The SaveBMP operation.
bool writeBmpFile(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName);

}  // namespace vx
