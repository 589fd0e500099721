// SavePNG: the snapshot as an RGBA PNG, through the platform's PNG encoder, under a free numbered name.
#include <cstdlib>
#include <memory>
#include <string>

#include "output/encoded_save.h"
#include "output/image_output.h"

namespace vx {

namespace {

struct FreePixels {
    void operator()(uint32_t* p) const { std::free(p); }
};

}  // namespace

bool writePngFile(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName) {
    EncodedSave save(frame, "SavePNG", NoSnapShot, FileName);
    if (!save.begin(table, ".png")) return false;
    const CSnapShot& slot = save.slot();
    const size_t count = slot.pixelCount();
    std::unique_ptr<uint32_t, FreePixels> argb(static_cast<uint32_t*>(state.m_Hooks->m_Allocate(count * 4)));
    // The status is the one GDI+ gives when it runs out of memory, as the encoder's own failures show theirs.
    if (!argb) return save.fail(std::string("not enough memory to encode ") + save.path() + " (status 3)");
    // Top byte 0x01 (transparent) is alpha 0; every other pixel is opaque and reads back as 0x00RRGGBB.
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = slot.m_pPixels[i];
        argb.get()[i] = (v & 0xFFFFFFu) | ((v >> 24) == 1 ? 0u : 0xFF000000u);
    }
    return save.encode(state, argb.get(), PictureFormat::kPng, 0);
}

}  // namespace vx
