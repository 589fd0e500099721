// The imaging session, the JPEG encoder lookup and the snapshot bitmap that SaveJPG and DrawSnapShot share.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/image_output.h"

namespace vx {

namespace {

// GDI+ version 1, no debug callback, background thread and external codecs not suppressed.
constexpr ImagingStartupInput kStartupInput{};

// Compares two terminated UTF-16 strings unit by unit; a null mime never matches, and a mime that
// merely starts with wanted fails the final terminator check.
bool SameMime(const char16_t* mime, const char16_t* wanted) {
    if (!mime) return false;
    size_t i = 0;
    for (; wanted[i]; ++i)
        if (mime[i] != wanted[i]) return false;
    return mime[i] == 0;
}

}  // namespace

void StartGDIplus(Imaging& imaging, OutputState& state) {
    // A nonzero token marks a running session, so repeated calls start it only once.
    if (!state.GdiplusToken) imaging.startup(&state.GdiplusToken, &kStartupInput);
}

void StopGDIplus(Imaging& imaging, OutputState& state) {
    if (state.GdiplusToken) imaging.shutdown(state.GdiplusToken);
    // The token is cleared even when none was held, so the next StartGDIplus starts a new session.
    state.GdiplusToken = 0;
}

// Forgets the token without a shutdown call.
void AbandonGDIplus(OutputState& state) { state.GdiplusToken = 0; }

int FindJpegEncoder(Imaging& imaging, OutputState& state) {
    return FindEncoder(imaging, state, u"image/jpeg", &state.JpegEncoderClsid);
}

int FindEncoder(Imaging& imaging, OutputState& state, const char16_t* mime, Guid* clsid) {
    uint32_t count = 0;
    uint32_t size = 0;
    // First the size of the encoder list, then a buffer of that size to fill; a size of 0 means no
    // list to read.
    imaging.imageEncodersSize(&count, &size);
    if (size == 0) return -1;
    std::unique_ptr<void, void (*)(void*)> buffer(state.allocate(size), std::free);
    if (!buffer) return -1;
    // An unfilled buffer holds no records to read, whatever the count says.
    auto* records = static_cast<ImageCodecInfo*>(buffer.get());
    if (imaging.imageEncoders(count, size, records) != kImagingOk) return -1;
    // The loop is bounded by the records that fit in the buffer as well as by count, so a count
    // larger than the buffer cannot read past it.
    const uint32_t fits = size / static_cast<uint32_t>(sizeof(ImageCodecInfo));
    for (uint32_t i = 0; i < count && i < fits; ++i) {
        if (SameMime(records[i].MimeType, mime)) {
            *clsid = records[i].Clsid;
            // The index of the first matching record is returned; clsid is written only on a
            // match.
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool SnapshotBitmap::Build(const CSnapShot& slot, void* (*allocate)(size_t)) {
    const size_t w = static_cast<size_t>(slot.m_Width);
    const size_t h = static_cast<size_t>(slot.m_Height);
    m_Bits.reset(static_cast<uint32_t*>(allocate(w * h * 4)));
    if (!m_Bits) return false;
    // Rows are copied in reverse, slot row 0 last, giving the bottom-up order that a positive
    // biHeight declares.
    for (size_t r = 0; r < h; ++r) std::memcpy(m_Bits.get() + (h - 1 - r) * w, slot.m_pPixels + r * w, w * 4);
    header = BitmapInfoHeader{};
    header.biSize = 40;
    header.biWidth = slot.m_Width;
    header.biHeight = slot.m_Height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = 0;
    // The row stride, rounded up to 4 bytes. At 32 bits per pixel it is exactly w*4, e.g. w = 3:
    // (96 + 31) / 8 = 15, rounded down to 12.
    header.biSizeImage = static_cast<uint32_t>((((w * 32 + 31) / 8) & ~size_t{3}) * h);
    return true;
}

void* SystemAllocate(size_t bytes) { return std::malloc(bytes); }

void RecordSavedFile(OutputState& state, const char* path) {
    std::snprintf(state.LastFileName, sizeof state.LastFileName, "%s", path);
}

bool ToWidePath(SystemServices& system, const char* path, char16_t (&buffer)[kWidePathCapacity]) {
    // Clears the buffer up to its first zero unit, so a failed or empty conversion leaves it
    // empty.
    for (int i = 0; i < kWidePathCapacity && buffer[i]; ++i) buffer[i] = 0;
    const size_t length = std::strlen(path);
    if (length == 0) return true;
    if (length >= static_cast<size_t>(kWidePathCapacity)) return false;
    // At most kWidePathCapacity - 1 units are converted, leaving room for the terminator.
    const int units = system.ansiToWide(path, static_cast<int>(length), buffer, kWidePathCapacity - 1);
    if (units <= 0 || units >= kWidePathCapacity) return false;
    buffer[units] = 0;
    return true;
}

}  // namespace vx
