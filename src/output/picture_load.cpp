// LoadSnapShot and SetPictureLimit: picture files into slots. BMP files are read by our own reader;
// PNG, JPEG and GIF files by the platform's pictures (GDI+ in Veskar.dll, libpng, libjpeg-turbo and
// giflib in libveskar.so), through 32-bit ARGB pixels, once their declared size is accepted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "output/free_name.h"
#include "output/image_output.h"
#include "snapshot/bmp_reader.h"
#include "snapshot/picture_header.h"
#include "snapshot/picture_slot.h"

namespace vx {

namespace {

// The top byte of a transparent pixel: one no capture produces.
constexpr uint32_t kTransparentTop = 0x01000000u;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct FreePixels {
    void operator()(uint32_t* p) const { std::free(p); }
};
using Pixels = std::unique_ptr<uint32_t, FreePixels>;

// The format the first bytes of a file announce, by name; null when it is none LoadSnapShot reads.
const char* FormatName(const uint8_t* head, size_t size) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 2 && head[0] == 'B' && head[1] == 'M') return "BMP";
    if (size >= 8 && std::memcmp(head, kPng, 8) == 0) return "PNG";
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "JPEG";
    if (size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
        return "GIF";
    return nullptr;
}

// A buffer of width x height pixels, or null (the sizes were checked against the slot limit before).
Pixels AllocatePixels(OutputState& state, int width, int height) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    return Pixels(static_cast<uint32_t*>(state.hooks->allocate(bytes)));
}

// Why a picture of width x height pixels is not loaded: the slot's limits first, then the picture
// limit; empty when it is loaded.
std::string sizeRefusal(const OutputState& state, const SnapshotState& snapshots, int64_t width, int64_t height) {
    std::string refusal = PictureSizeRefusal(width, height, snapshots.SnapShotTable.hooks->maxSlotBytes);
    if (!refusal.empty()) return refusal;
    const int64_t pixels = width * height;
    if (pixels > state.m_PictureLimit)
        return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
               std::to_string(pixels) + "), more than the limit of " + std::to_string(state.m_PictureLimit) +
               " pixels that SetPictureLimit sets";
    return std::string();
}

// One call of LoadSnapShot: its failures traced with the call's arguments.
struct Load {
    Frame frame;
    SnapshotState& snapshots;
    OutputState& state;
    const char* FileName;
    int NoSnapShot;

    bool fail(const std::string& why) {
        frame.tracer.Trace(TRACE_ERROR, "LoadSnapShot(%s, %d) failed : %s\n", ShownName(FileName), NoSnapShot,
                           why.c_str());
        return false;
    }

    // The picture into the slot, and the call's result line.
    bool install(Pixels pixels, int width, int height, const char* format) {
        CSnapShot& slot = snapshots.SnapShotTable[NoSnapShot];
        size_t transparent = 0;
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < count; ++i) transparent += (pixels.get()[i] >> 24) != 0;
        InstallPicture(frame.os.screen, snapshots, slot, pixels.release(), width, height);
        frame.tracer.Trace(TRACE_RESULT,
                           "LoadSnapShot(%s, %d) => %s picture of %d x %d pixels (%lu transparent), hWnd = "
                           "%8X, %s area\n\nProcessing time: %s\n",
                           FileName, NoSnapShot, format, width, height,
                           static_cast<unsigned long>(transparent), handleBits(slot.m_hWnd),
                           slot.m_bClientOnly ? "Client" : "full", frame.ProcessChrono.GetText(false));
        return true;
    }

    bool bmp(std::FILE* file, const uint8_t* head, size_t headSize, uint64_t fileSize) {
        BmpFormat format;
        std::string why;
        if (!ParseBmpHeaders(head, headSize, fileSize, &format, &why)) return fail(why);
        const std::string refusal = sizeRefusal(state, snapshots, format.width, format.height);
        if (!refusal.empty()) return fail(refusal);
        Pixels pixels = AllocatePixels(state, format.width, format.height);
        if (!pixels)
            return fail("not enough memory for " + std::to_string(format.width) + " x " +
                        std::to_string(format.height) + " pixels");
        if (!ReadBmpRows(file, format, pixels.get())) return fail("truncated BMP file: a row can't be read");
        return install(std::move(pixels), format.width, format.height, "BMP");
    }

    // The decoder's buffer, once the picture's size is known and accepted.
    struct Sink : PixelSink {
        Load& load;
        Pixels pixels;
        std::string refusal;
        explicit Sink(Load& l) : load(l) {}
        uint32_t* take(int width, int height) override {
            refusal = sizeRefusal(load.state, load.snapshots, width, height);
            if (!refusal.empty()) return nullptr;
            pixels = AllocatePixels(load.state, width, height);
            if (!pixels)
                refusal = "not enough memory for " + std::to_string(width) + " x " + std::to_string(height) +
                          " pixels";
            this->width = width;
            this->height = height;
            return pixels.get();
        }
        int width = 0, height = 0;
    };

    // PNG, JPEG and GIF through the platform's pictures.
    bool decoded(const char* format) {
        Pictures& pictures = frame.os.pictures;
        if (const char* refusal = pictures.refusal()) return fail(refusal);
        Sink sink(*this);
        std::string why;
        if (!pictures.decode(FileName, format, sink, &why)) return fail(why.empty() ? sink.refusal : why);
        // Alpha below 128 is transparent; the colour channels are kept either way.
        const size_t count = static_cast<size_t>(sink.width) * static_cast<size_t>(sink.height);
        uint32_t* p = sink.pixels.get();
        for (size_t i = 0; i < count; ++i) p[i] = (p[i] & 0xFFFFFFu) | ((p[i] >> 24) < 128 ? kTransparentTop : 0u);
        return install(std::move(sink.pixels), sink.width, sink.height, format);
    }

    bool run() {
        frame.ProcessChrono.Restart();
        if (NoSnapShot < 0 || NoSnapShot >= MAX_SNAPSHOTS)
            return fail("NoSnapShot is not in proper range [0 - " + std::to_string(MAX_SNAPSHOTS - 1) + "]");
        if (!FileName || !*FileName) return fail("no file name");
        File file(std::fopen(FileName, "rb"));
        if (!file) return fail(PathExists(FileName) ? "can't open the file" : "the file does not exist");
        // The size first, so that no size field is believed beyond what the file holds.
        long size = -1;
        if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
        if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return fail("can't read the file");
        uint8_t head[kBmpHeadBytes];
        const size_t got = std::fread(head, 1, sizeof head, file.get());
        // A folder opens as a stream on some systems, and then cannot be read.
        if (std::ferror(file.get())) return fail("can't read the file");
        const char* format = FormatName(head, got);
        if (!format) return fail(got == 0 ? "the file is empty" : "unknown picture format");
        if (std::strcmp(format, "BMP") == 0) return bmp(file.get(), head, got, static_cast<uint64_t>(size));
        // A size the header declares that would take too much memory is refused before a decoder sees
        // the file: some decode the whole picture, or take its memory, as soon as they open it. Other
        // faults of the header (a size of nothing, a side too long for a slot, a broken checksum) are
        // the decoder's to find first, in its own words, as they always were.
        DeclaredSize declared;
        if (ReadDeclaredSize(file.get(), head, got, format, &declared) && declared.width > 0 &&
            declared.height > 0) {
            const int64_t pixels = declared.width * declared.height;
            if (pixels > state.m_PictureLimit ||
                static_cast<uint64_t>(pixels) * 4 > snapshots.SnapShotTable.hooks->maxSlotBytes)
                return fail(sizeRefusal(state, snapshots, declared.width, declared.height));
        }
        file.reset();
        return decoded(format);
    }
};

}  // namespace

bool LoadSnapShot(Frame frame, SnapshotState& snapshots, OutputState& state, const char* FileName,
                  int NoSnapShot) {
    Load load{frame, snapshots, state, FileName, NoSnapShot};
    return load.run();
}

int setPictureLimit(CTracer& tracer, OutputState& state, int maxPixels) {
    if (maxPixels < 0) {
        tracer.Trace(TRACE_ERROR, "SetPictureLimit(%d) : the limit is a number of pixels (0: the default, %d)\n",
                     maxPixels, kDefaultPictureLimit);
        return -1;
    }
    const int previous = state.m_PictureLimit;
    state.m_PictureLimit = maxPixels == 0 ? kDefaultPictureLimit : maxPixels;
    tracer.Trace(TRACE_INFO, "SetPictureLimit(%d) => %d pixels (previous limit %d)\n", maxPixels,
                 state.m_PictureLimit, previous);
    return previous;
}

}  // namespace vx
