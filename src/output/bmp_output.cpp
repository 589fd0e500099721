#include "output/bmp_output.h"

#include <string>

#include "output/free_name.h"
#include "output/output_state.h"

namespace vx {

namespace {

void put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
}

// The largest fill a row can need: three pixels.
constexpr uint8_t kZeroFill[12] = {};

}  // namespace

BmpLayout layoutOf(const CSnapShot& slot) {
    BmpLayout l;
    l.m_Width = slot.m_Width;
    l.m_Height = slot.m_Height;
    l.m_Rounded = (l.m_Width + 3) & ~int64_t{3};
    l.m_DataSize = static_cast<uint64_t>(l.m_Rounded) * 4 * static_cast<uint64_t>(l.m_Height);
    return l;
}

std::array<uint8_t, kBmpHeaderSize> bmpHeader(const BmpLayout& l) {
    std::array<uint8_t, kBmpHeaderSize> h{};
    h[0] = 'B';
    h[1] = 'M';
    put32(&h[2], static_cast<uint32_t>(kBmpHeaderSize + l.m_DataSize));
    put32(&h[10], kBmpHeaderSize);
    put32(&h[14], 40);
    put32(&h[18], static_cast<uint32_t>(l.m_Rounded));
    put32(&h[22], static_cast<uint32_t>(l.m_Height));
    put16(&h[26], 1);
    put16(&h[28], 32);
    put32(&h[34], static_cast<uint32_t>(l.m_DataSize));
    return h;
}

uint64_t writeBmp(ByteSink& sink, const CSnapShot& slot) {
    const BmpLayout l = layoutOf(slot);
    const auto header = bmpHeader(l);
    sink.write(header.data(), header.size());
    const size_t rowBytes = static_cast<size_t>(l.m_Width) * 4;
    const size_t fillBytes = static_cast<size_t>(l.m_Rounded - l.m_Width) * 4;
    uint64_t total = 0;
    for (int64_t r = l.m_Height - 1; r >= 0; --r) {
        total +=
            sink.write(slot.m_pPixels + static_cast<size_t>(r) * static_cast<size_t>(l.m_Width), rowBytes);
        if (fillBytes) total += sink.write(kZeroFill, fillBytes);
    }
    return total;
}

bool writeBmpReported(CTracer& tracer, int NoSnapShot, const char* path, const CSnapShot& slot,
                      ByteSink& sink) {
    const uint64_t expected = layoutOf(slot).m_DataSize;
    const uint64_t total = writeBmp(sink, slot);
    if (total == expected) return true;
    tracer.Trace(TRACE_ERROR, "SaveBMP(%d, %s) : %d bytes saved instead of %d\n", NoSnapShot, path,
                 static_cast<int>(total), static_cast<int>(expected));
    return false;
}

bool writeBmpFile(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName) {
    CTracer& tracer = frame.m_Tracer;
    const CSnapShot* slot = CheckSnapShot(tracer, table, NoSnapShot, "SaveBMP");
    if (!slot) {
        tracer.Trace(TRACE_ERROR, "SaveBMP(%d, %s) : failed as SnapShot is invalid\n", NoSnapShot,
                     shownName(FileName));
        return false;
    }
    if (!FileName) {
        tracer.Trace(TRACE_ERROR, "SaveBMP(%d, %s) failed : no file name\n", NoSnapShot, shownName(FileName));
        return false;
    }
    // The size fields of a BMP file are 32 bits wide.
    if (kBmpHeaderSize + layoutOf(*slot).m_DataSize > UINT32_MAX) {
        tracer.Trace(TRACE_ERROR, "SaveBMP(%d, %s) failed : the SnapShot is too large for a BMP file\n",
                     NoSnapShot, FileName);
        return false;
    }
    char path[kPathCapacity];
    std::string tooLong;
    if (!chooseFreeName(FileName, ".bmp", path, sizeof path, &tooLong)) {
        tracer.Trace(TRACE_ERROR, "SaveBMP(%d, %s) failed : can't create %s\n", NoSnapShot, FileName,
                     tooLong.c_str());
        return false;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        tracer.Trace(TRACE_ERROR, "SaveBMP(%d, %s) failed : can't create %s\n", NoSnapShot, FileName, path);
        return false;
    }
    tracer.Trace(TRACE_INFO, "SaveBMP(%d, %s) saved into %s (%s area : %d x %d)\n", NoSnapShot, FileName,
                 path, slot->m_bClientOnly ? "Client" : "full", slot->m_Width, slot->m_Height);
    // One write per row is slow on a file system (each write is a trip to the kernel and dirties
    // pages piecemeal); a 64 KiB stream buffer turns the rows into a few large writes.
    char buffer[64 * 1024];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
    FileSink sink(file);
    bool complete = writeBmpReported(tracer, NoSnapShot, path, *slot, sink);
    // The stream's buffer may still hold the last rows: a failure to write them shows only here.
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (complete && !(flushed && closed)) {
        tracer.Trace(TRACE_ERROR, "SaveBMP(%d, %s) failed : can't finish writing %s\n", NoSnapShot, FileName,
                     path);
        complete = false;
    }
    // A file shorter than its header says is no picture: like the other savers, leave none behind.
    if (complete)
        recordSavedFile(state, path);
    else
        std::remove(path);
    return complete;
}

}  // namespace vx
