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
const char* formatName(const uint8_t* head, size_t size) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 2 && head[0] == 'B' && head[1] == 'M') return "BMP";
    if (size >= 8 && std::memcmp(head, kPng, 8) == 0) return "PNG";
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return "JPEG";
    if (size >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0))
        return "GIF";
    return nullptr;
}

// A buffer of width x height pixels, or null (the sizes were checked against the slot limit before).
Pixels allocatePixels(OutputState& state, int width, int height) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    return Pixels(static_cast<uint32_t*>(state.m_Hooks->m_Allocate(bytes)));
}

// Why a picture of width x height pixels is not loaded: the slot's limits first, then the picture
// limit; empty when it is loaded.
std::string sizeRefusal(const OutputState& state, const SnapShotState& snapshots, int64_t width,
                        int64_t height) {
    std::string refusal = pictureSizeRefusal(width, height, snapshots.SnapShotTable.m_Hooks->m_MaxSlotBytes);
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
    Frame m_Frame;
    SnapShotState& m_Snapshots;
    OutputState& m_State;
    const char* m_FileName;
    int m_NoSnapShot;

    bool fail(const std::string& why) {
        m_Frame.m_Tracer.Trace(TRACE_ERROR, "LoadSnapShot(%s, %d) failed : %s\n", shownName(m_FileName),
                               m_NoSnapShot, why.c_str());
        return false;
    }

    // The picture into the slot, and the call's result line.
    bool install(Pixels pixels, int width, int height, const char* format) {
        CSnapShot& slot = m_Snapshots.SnapShotTable[m_NoSnapShot];
        size_t transparent = 0;
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t i = 0; i < count; ++i) transparent += (pixels.get()[i] >> 24) != 0;
        installPicture(m_Frame.m_Os.m_Screen, m_Snapshots, slot, pixels.release(), width, height);
        m_Frame.m_Tracer.Trace(
            TRACE_RESULT,
            "LoadSnapShot(%s, %d) => %s picture of %d x %d pixels (%lu transparent), hWnd = "
            "%8X, %s area\n\nProcessing time: %s\n",
            m_FileName, m_NoSnapShot, format, width, height, static_cast<unsigned long>(transparent),
            handleBits(slot.m_hWnd), slot.m_bClientOnly ? "Client" : "full",
            m_Frame.ProcessChrono.GetText(false));
        return true;
    }

    bool bmp(std::FILE* file, const uint8_t* head, size_t headSize, uint64_t fileSize) {
        BmpFormat format;
        std::string why;
        if (!parseBmpHeaders(head, headSize, fileSize, &format, &why)) return fail(why);
        const std::string refusal = sizeRefusal(m_State, m_Snapshots, format.m_Width, format.m_Height);
        if (!refusal.empty()) return fail(refusal);
        Pixels pixels = allocatePixels(m_State, format.m_Width, format.m_Height);
        if (!pixels)
            return fail("not enough memory for " + std::to_string(format.m_Width) + " x " +
                        std::to_string(format.m_Height) + " pixels");
        if (!readBmpRows(file, format, pixels.get())) return fail("truncated BMP file: a row can't be read");
        return install(std::move(pixels), format.m_Width, format.m_Height, "BMP");
    }

    // The decoder's buffer, once the picture's size is known and accepted.
    struct Sink : PixelSink {
        Load& m_Load;
        Pixels m_Pixels;
        std::string m_Refusal;
        explicit Sink(Load& l) : m_Load(l) {}
        uint32_t* take(int width, int height) override {
            m_Refusal = sizeRefusal(m_Load.m_State, m_Load.m_Snapshots, width, height);
            if (!m_Refusal.empty()) return nullptr;
            m_Pixels = allocatePixels(m_Load.m_State, width, height);
            if (!m_Pixels)
                m_Refusal = "not enough memory for " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels";
            this->m_Width = width;
            this->m_Height = height;
            return m_Pixels.get();
        }
        int m_Width = 0, m_Height = 0;
    };

    // PNG, JPEG and GIF through the platform's pictures.
    bool decoded(const char* format) {
        Pictures& pictures = m_Frame.m_Os.m_Pictures;
        if (const char* refusal = pictures.refusal()) return fail(refusal);
        Sink sink(*this);
        std::string why;
        if (!pictures.decode(m_FileName, format, sink, &why)) return fail(why.empty() ? sink.m_Refusal : why);
        // Alpha below 128 is transparent; the colour channels are kept either way.
        const size_t count = static_cast<size_t>(sink.m_Width) * static_cast<size_t>(sink.m_Height);
        uint32_t* p = sink.m_Pixels.get();
        for (size_t i = 0; i < count; ++i) p[i] = (p[i] & 0xFFFFFFu) | ((p[i] >> 24) < 128 ? kTransparentTop : 0u);
        return install(std::move(sink.m_Pixels), sink.m_Width, sink.m_Height, format);
    }

    bool run() {
        m_Frame.ProcessChrono.Restart();
        if (m_NoSnapShot < 0 || m_NoSnapShot >= MAX_SNAPSHOTS)
            return fail("NoSnapShot is not in proper range [0 - " + std::to_string(MAX_SNAPSHOTS - 1) + "]");
        if (!m_FileName || !*m_FileName) return fail("no file name");
        File file(std::fopen(m_FileName, "rb"));
        if (!file) return fail(pathExists(m_FileName) ? "can't open the file" : "the file does not exist");
        // The size first, so that no size field is believed beyond what the file holds.
        long size = -1;
        if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
        if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return fail("can't read the file");
        uint8_t head[kBmpHeadBytes];
        const size_t got = std::fread(head, 1, sizeof head, file.get());
        // A folder opens as a stream on some systems, and then cannot be read.
        if (std::ferror(file.get())) return fail("can't read the file");
        const char* format = formatName(head, got);
        if (!format) return fail(got == 0 ? "the file is empty" : "unknown picture format");
        if (std::strcmp(format, "BMP") == 0) return bmp(file.get(), head, got, static_cast<uint64_t>(size));
        // A size the header declares that would take too much memory is refused before a decoder sees
        // the file: some decode the whole picture, or take its memory, as soon as they open it. Other
        // faults of the header (a size of nothing, a side too long for a slot, a broken checksum) are
        // the decoder's to find first, in its own words, as they always were.
        DeclaredSize declared;
        if (readDeclaredSize(file.get(), head, got, format, &declared) && declared.m_Width > 0 &&
            declared.m_Height > 0) {
            const int64_t pixels = declared.m_Width * declared.m_Height;
            if (pixels > m_State.m_PictureLimit ||
                static_cast<uint64_t>(pixels) * 4 > m_Snapshots.SnapShotTable.m_Hooks->m_MaxSlotBytes)
                return fail(sizeRefusal(m_State, m_Snapshots, declared.m_Width, declared.m_Height));
        }
        file.reset();
        return decoded(format);
    }
};

}  // namespace

bool loadPictureFile(Frame frame, SnapShotState& snapshots, OutputState& state, const char* FileName,
                     int NoSnapShot) {
    Load load{frame, snapshots, state, FileName, NoSnapShot};
    return load.run();
}

int choosePictureLimit(CTracer& tracer, OutputState& state, int maxPixels) {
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
