// SaveJPG: the snapshot encoded by the platform's JPEG encoder under a free numbered name.
#include "output/encoded_save.h"
#include "output/image_output.h"

namespace vx {

bool writeJpegFile(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName,
                   int Quality) {
    EncodedSave save(frame, "SaveJPG", NoSnapShot, FileName);
    if (!save.begin(table, ".jpg")) return false;
    // The quality goes to the encoder unchanged; JPEG ignores the top bytes.
    return save.encode(state, save.slot().m_pPixels, PictureFormat::kJpeg, Quality);
}

}  // namespace vx
