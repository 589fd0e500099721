// JPEG export and drawing through the imaging services (GDI+), and the session they share.
#pragma once

#include <cstdint>
#include <memory>

#include "frame/frame.h"
#include "output/output_state.h"
#include "snapshot/snapshot.h"

namespace vx {

// Opens a session when none is open; the status is not examined (a failed start leaves the token 0).
void StartGDIplus(Imaging& imaging, OutputState& state);
// Ends the open session, if any, and forgets its token.
void StopGDIplus(Imaging& imaging, OutputState& state);
// At process exit the imaging module may already be gone: the token is forgotten without a call.
void AbandonGDIplus(OutputState& state);
// The index of the first encoder whose MIME type is exactly "image/jpeg", its class id kept in
// state.JpegEncoderClsid; -1 (the class id unchanged) when there is none or the list can't be had.
int FindJpegEncoder(Imaging& imaging, OutputState& state);
// The index of the first encoder whose MIME type is exactly `mime`, its class id put in `clsid`; -1
// (clsid unchanged) when there is none or the list can't be had. The list comes from state.allocate.
int FindEncoder(Imaging& imaging, OutputState& state, const char16_t* mime, Guid* clsid);

// The slot as a bottom-up 32-bit DIB: W x H, rows copied in reverse order.
class SnapshotBitmap {
  public:
    // False when the copy cannot be allocated.
    bool Build(const CSnapShot& slot, void* (*allocate)(size_t));
    BitmapInfoHeader header;
    uint32_t* bits() const { return m_Bits.get(); }

  private:
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t, Free> m_Bits;
};

// An image of the imaging services, disposed of when it goes out of scope.
class ScopedImage {
  public:
    explicit ScopedImage(Imaging& imaging) : m_Imaging(imaging) {}
    ~ScopedImage() {
        if (handle) m_Imaging.disposeImage(handle);
    }
    ScopedImage(const ScopedImage&) = delete;
    ScopedImage& operator=(const ScopedImage&) = delete;
    GpImage handle = nullptr;

  private:
    Imaging& m_Imaging;
};

// A graphics object, deleted when it goes out of scope.
class ScopedGraphics {
  public:
    explicit ScopedGraphics(Imaging& imaging) : m_Imaging(imaging) {}
    ~ScopedGraphics() {
        if (handle) m_Imaging.deleteGraphics(handle);
    }
    ScopedGraphics(const ScopedGraphics&) = delete;
    ScopedGraphics& operator=(const ScopedGraphics&) = delete;
    GpGraphics handle = nullptr;

  private:
    Imaging& m_Imaging;
};

// Puts `path` into WidePathBuffer: the previous name is cleared and the conversion may fill at most
// kWidePathCapacity - 1 units, so the name always ends with a 0. False when it cannot be converted.
bool ToWidePath(SystemServices& system, const char* path, char16_t (&buffer)[kWidePathCapacity]);

bool SaveJPG(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName,
             int Quality);
bool DrawSnapShot(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot);

// LoadSnapShot: a BMP, PNG, JPEG or GIF file into slot NoSnapShot (see picture_files.cpp).
bool LoadSnapShot(Frame frame, SnapshotState& snapshots, OutputState& state, const char* FileName,
                  int NoSnapShot);
// SavePNG: the slot as an RGBA PNG under a free numbered name; top byte 0x01 is alpha 0.
bool SavePNG(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName);

}  // namespace vx
