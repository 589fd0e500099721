// LoadSnapShot and SavePNG: picture files into and out of slots. BMP files are read by our own reader;
// PNG, JPEG and GIF files are read, and PNG files written, by the imaging services (GDI+ in
// Veskar.dll, the native codecs in libveskar.so), through 32-bit ARGB pixels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "output/free_name.h"
#include "output/image_output.h"
#include "snapshot/bmp_reader.h"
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
    return Pixels(static_cast<uint32_t*>(state.allocate(bytes)));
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
        InstallPicture(frame.os.display, snapshots, slot, pixels.release(), width, height);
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
        const std::string refusal =
            PictureSizeRefusal(format.width, format.height, snapshots.SnapShotTable.maxSlotBytes);
        if (!refusal.empty()) return fail(refusal);
        Pixels pixels = AllocatePixels(state, format.width, format.height);
        if (!pixels)
            return fail("not enough memory for " + std::to_string(format.width) + " x " +
                        std::to_string(format.height) + " pixels");
        if (!ReadBmpRows(file, format, pixels.get())) return fail("truncated BMP file: a row can't be read");
        return install(std::move(pixels), format.width, format.height, "BMP");
    }

    // PNG, JPEG and GIF through the imaging services.
    bool imaging(const char* format) {
        Imaging& imaging = frame.os.imaging;
        if (!imaging.available()) return fail("GDI+ can't be loaded from the system folder");
        if (!ToWidePath(frame.os.system, FileName, state.WidePathBuffer))
            return fail("can't convert the file name");
        StartGDIplus(imaging, state);
        ScopedImage image(imaging);
        int status = imaging.createBitmapFromFile(state.WidePathBuffer, &image.handle);
        if (status != kImagingOk || !image.handle)
            return fail(std::string("GDI+ can't read the ") + format + " file (status " +
                        std::to_string(status) + ")");
        uint32_t width = 0;
        uint32_t height = 0;
        status = imaging.imageWidth(image.handle, &width);
        if (status == kImagingOk) status = imaging.imageHeight(image.handle, &height);
        if (status != kImagingOk)
            return fail(std::string("GDI+ can't tell the size of the ") + format + " picture (status " +
                        std::to_string(status) + ")");
        const std::string refusal = PictureSizeRefusal(width, height, snapshots.SnapShotTable.maxSlotBytes);
        if (!refusal.empty()) return fail(refusal);
        const int w = static_cast<int>(width);
        const int h = static_cast<int>(height);
        Pixels pixels = AllocatePixels(state, w, h);
        if (!pixels)
            return fail("not enough memory for " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
        const ImagingRect whole{0, 0, w, h};
        BitmapData data{};
        status =
            imaging.bitmapLockBits(image.handle, &whole, kImageLockModeRead, kPixelFormat32bppARGB, &data);
        if (status != kImagingOk)
            return fail(std::string("GDI+ can't decode the ") + format + " file (status " +
                        std::to_string(status) + ")");
        const bool shaped = data.Scan0 && data.Width == width && data.Height == height &&
                            (data.Stride >= w * 4 || data.Stride <= -w * 4);
        if (shaped) {
            // Alpha below 128 is transparent; the colour channels are kept either way.
            const auto* base = static_cast<const uint8_t*>(data.Scan0);
            for (int r = 0; r < h; ++r) {
                const uint8_t* row = base + static_cast<std::ptrdiff_t>(data.Stride) * r;
                uint32_t* out = pixels.get() + static_cast<size_t>(r) * static_cast<size_t>(w);
                for (int c = 0; c < w; ++c) {
                    uint32_t v;
                    std::memcpy(&v, row + static_cast<size_t>(c) * 4, 4);
                    out[c] = (v & 0xFFFFFFu) | ((v >> 24) < 128 ? kTransparentTop : 0u);
                }
            }
        }
        imaging.bitmapUnlockBits(image.handle, &data);
        if (!shaped) return fail(std::string("GDI+ gave the ") + format + " pixels in an unexpected layout");
        return install(std::move(pixels), w, h, format);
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
        file.reset();
        return imaging(format);
    }
};

}  // namespace

bool LoadSnapShot(Frame frame, SnapshotState& snapshots, OutputState& state, const char* FileName,
                  int NoSnapShot) {
    Load load{frame, snapshots, state, FileName, NoSnapShot};
    return load.run();
}

bool SavePNG(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName) {
    CTracer& tracer = frame.tracer;
    Imaging& imaging = frame.os.imaging;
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
    if (!imaging.available()) {
        tracer.Trace(TRACE_ERROR, "SavePNG(%d, %s) failed : GDI+ can't be loaded from the system folder\n",
                     NoSnapShot, FileName);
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

    StartGDIplus(imaging, state);
    tracer.Trace(TRACE_INFO, "SavePNG(%d, %s) saved into %s (%s area : %d x %d)\n", NoSnapShot, FileName,
                 path, slot->m_bClientOnly ? "Client" : "full", slot->m_Width, slot->m_Height);

    // A failed encoding leaves no file behind under the chosen name.
    auto fail = [&](const char* why, int status) {
        tracer.Trace(TRACE_ERROR, "SavePNG(%d, %s) failed : %s %s (status %d)\n", NoSnapShot, FileName, why,
                     path, status);
        std::remove(path);
        return false;
    };
    // Declared first so that it is freed last: the image reads these pixels until it is disposed of.
    const size_t count = slot->PixelCount();
    Pixels argb(static_cast<uint32_t*>(state.allocate(count * 4)));
    if (!argb) return fail("not enough memory to encode", kImagingOutOfMemory);
    // Top byte 0x01 (transparent) is alpha 0; every other pixel is opaque and reads back as 0x00RRGGBB.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = slot->m_pPixels[i];
        argb.get()[i] = (v & 0xFFFFFFu) | ((v >> 24) == 1 ? 0u : 0xFF000000u);
    }
    ScopedImage image(imaging);
    int status = imaging.createBitmapFromScan0(slot->m_Width, slot->m_Height, slot->m_Width * 4,
                                               kPixelFormat32bppARGB, argb.get(), &image.handle);
    if (status != kImagingOk || !image.handle) return fail("no image to encode into", status);
    Guid encoder;
    if (FindEncoder(imaging, state, u"image/png", &encoder) < 0)
        return fail("GDI+ has no PNG encoder for", kImagingUnknownImageFormat);
    if (!ToWidePath(frame.os.system, path, state.WidePathBuffer))
        return fail("can't convert the name of", kImagingInvalidParameter);
    status = imaging.saveImageToFile(image.handle, state.WidePathBuffer, &encoder, nullptr);
    if (status != kImagingOk) return fail("can't encode", status);
    RecordSavedFile(state, path);
    return true;
}

}  // namespace vx
