// What SaveJPG and SavePNG share: the checks of the slot, the name and the encoder, the free numbered
// name taken at once, the traces, and a failed encoding that leaves no file behind.
#pragma once

#include <cstdint>
#include <string>

#include "frame/frame.h"
#include "output/output_state.h"
#include "snapshot/snapshot.h"

namespace vx {

class EncodedSave {
  public:
    // One call of the saver `label` ("SaveJPG", "SavePNG"), its arguments as the traces show them.
    EncodedSave(Frame frame, const char* label, int noSnapShot, const char* fileName)
        : m_Frame(frame), m_Label(label), m_NoSnapShot(noSnapShot), m_FileName(fileName) {}

    // Checks the slot, the name and the encoder, then takes a free name ending with `extension` (the
    // file is created empty, so that the next call chooses another) and traces where the slot goes.
    // False after a traced failure.
    bool begin(SlotTable& table, const char* extension);

    const CSnapShot& slot() const { return *m_Slot; }
    const char* path() const { return m_Path; }

    // Encodes the slot's width x height `pixels` into the file and records its name; false after fail().
    bool encode(OutputState& state, const uint32_t* pixels, PictureFormat format, int quality);

    // Traces the failure and removes the file begin() took; false.
    bool fail(const std::string& why);

  private:
    Frame m_Frame;
    const char* m_Label;
    int m_NoSnapShot;
    const char* m_FileName;
    const CSnapShot* m_Slot = nullptr;
    char m_Path[kPathCapacity] = {};
};

}  // namespace vx
