// LoadSnapShot and SavePNG: picture files into and out of slots. BMP files are read by our own reader;
// PNG, JPEG and GIF files are read, and PNG files written, by the platform's pictures (GDI+ in
// Veskar.dll, libpng, libjpeg-turbo and giflib in libveskar.so), through 32-bit ARGB pixels.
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
        // The size the header declares is judged before a decoder sees the file: some decode the
        // whole picture, or take its memory, as soon as they open it. A size of nothing is the
        // decoder's to tell, in its own words.
        DeclaredSize declared;
        if (ReadDeclaredSize(file.get(), head, got, format, &declared) && declared.width > 0 && declared.height > 0) {
            const std::string refusal = sizeRefusal(state, snapshots, declared.width, declared.height);
            if (!refusal.empty()) return fail(refusal);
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

bool SavePNG(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName) {
    CTracer& tracer = frame.tracer;
    Pictures& pictures = frame.os.pictures;
    const CSnapShot* slot = CheckSnapShot(tracer, table, NoSnapShot, "SavePNG");
    if (!slot) {
        tracer.Trace(TRACE_ERROR, "SavePNG(%d, %s) : failed as SnapShot is invalid\n", NoSnapShot,
                     ShownName(FileName));
        return false;
    }
    if (!FileName) {
        tracer.Trace(TRACE_ERROR, "SavePNG(%d, %s) failed : no file name\n", NoSnapShot, ShownName(FileName));
        return false;
    }
    if (const char* refusal = pictures.refusal()) {
        tracer.Trace(TRACE_ERROR, "SavePNG(%d, %s) failed : %s\n", NoSnapShot, FileName, refusal);
        return false;
    }
    char path[kPathCapacity];
    std::string tooLong;
    if (!ChooseFreeName(FileName, ".png", path, sizeof path, &tooLong)) {
        tracer.Trace(TRACE_ERROR, "SavePNG(%d, %s) failed : can't create %s\n", NoSnapShot, FileName,
                     tooLong.c_str());
        return false;
    }
    // The name is taken at once, so that the next call chooses another one.
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        tracer.Trace(TRACE_ERROR, "SavePNG(%d, %s) failed : can't create %s\n", NoSnapShot, FileName, path);
        return false;
    }
    std::fclose(file);

    tracer.Trace(TRACE_INFO, "SavePNG(%d, %s) saved into %s (%s area : %d x %d)\n", NoSnapShot, FileName,
                 path, slot->m_bClientOnly ? "Client" : "full", slot->m_Width, slot->m_Height);

    // A failed encoding leaves no file behind under the chosen name.
    auto fail = [&](const std::string& why) {
        tracer.Trace(TRACE_ERROR, "SavePNG(%d, %s) failed : %s\n", NoSnapShot, FileName, why.c_str());
        std::remove(path);
        return false;
    };
    const size_t count = slot->PixelCount();
    Pixels argb(static_cast<uint32_t*>(state.hooks->allocate(count * 4)));
    // The status is the one GDI+ gives when it runs out of memory, as the encoder's own failures show theirs.
    if (!argb) return fail(std::string("not enough memory to encode ") + path + " (status 3)");
    // Top byte 0x01 (transparent) is alpha 0; every other pixel is opaque and reads back as 0x00RRGGBB.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = slot->m_pPixels[i];
        argb.get()[i] = (v & 0xFFFFFFu) | ((v >> 24) == 1 ? 0u : 0xFF000000u);
    }
    std::string why;
    if (!pictures.encode(argb.get(), slot->m_Width, slot->m_Height, PictureFormat::Png, 0, path, &why))
        return fail(why);
    RecordSavedFile(state, path);
    return true;
}

}  // namespace vx
