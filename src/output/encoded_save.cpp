/*
 * EncodedSave runs one save in two steps. begin() checks the slot, the name and the encoder,
 * reserves a free numbered path by creating an empty file there, and traces where the slot goes.
 * encode() then has the platform's pictures write that path and records it as the last saved file.
 * fail() traces the failure and removes the reserved file. begin() must return true before slot(),
 * path() or encode() are used, since only it sets m_Slot and m_Path.
 */
#include "output/encoded_save.h"

#include <cstdio>

#include "output/free_name.h"

namespace vx {

bool EncodedSave::begin(SlotTable& table, const char* extension) {
    CTracer& tracer = m_Frame.m_Tracer;
    m_Slot = CheckSnapShot(tracer, table, m_NoSnapShot, m_Label);
    if (!m_Slot) {
        tracer.Trace(TRACE_ERROR, "%s(%d, %s) : failed as SnapShot is invalid\n", m_Label, m_NoSnapShot,
                     shownName(m_FileName));
        return false;
    }
    if (!m_FileName) {
        tracer.Trace(TRACE_ERROR, "%s(%d, %s) failed : no file name\n", m_Label, m_NoSnapShot,
                     shownName(m_FileName));
        return false;
    }
    // The encoder's refusal is checked before a name is chosen, so a call the encoder refuses
    // creates no file.
    if (const char* refusal = m_Frame.m_Os.m_Pictures.refusal()) {
        tracer.Trace(TRACE_ERROR, "%s(%d, %s) failed : %s\n", m_Label, m_NoSnapShot, m_FileName, refusal);
        return false;
    }
    std::string tooLong;
    if (!chooseFreeName(m_FileName, extension, m_Path, sizeof m_Path, &tooLong)) {
        tracer.Trace(TRACE_ERROR, "%s(%d, %s) failed : can't create %s\n", m_Label, m_NoSnapShot, m_FileName,
                     tooLong.c_str());
        return false;
    }
    // The name is taken at once, so that the next call chooses another one.
    std::FILE* file = std::fopen(m_Path, "wb");
    // Failures up to here return without fail(): no file has been created yet, so there is nothing
    // to remove.
    if (!file) {
        tracer.Trace(TRACE_ERROR, "%s(%d, %s) failed : can't create %s\n", m_Label, m_NoSnapShot, m_FileName,
                     m_Path);
        return false;
    }
    // Only the name is reserved; the encoder later reopens the path and writes the picture itself.
    std::fclose(file);
    tracer.Trace(TRACE_INFO, "%s(%d, %s) saved into %s (%s area : %d x %d)\n", m_Label, m_NoSnapShot,
                 m_FileName, m_Path, m_Slot->m_bClientOnly ? "Client" : "full", m_Slot->m_Width,
                 m_Slot->m_Height);
    return true;
}

bool EncodedSave::encode(OutputState& state, const uint32_t* pixels, PictureFormat format, int quality) {
    std::string why;
    if (!m_Frame.m_Os.m_Pictures.encode(pixels, m_Slot->m_Width, m_Slot->m_Height, format, quality, m_Path,
                                        &why))
        return fail(why);
    recordSavedFile(state, m_Path);
    return true;
}

bool EncodedSave::fail(const std::string& why) {
    m_Frame.m_Tracer.Trace(TRACE_ERROR, "%s(%d, %s) failed : %s\n", m_Label, m_NoSnapShot, m_FileName,
                           why.c_str());
    std::remove(m_Path);
    return false;
}

}  // namespace vx
