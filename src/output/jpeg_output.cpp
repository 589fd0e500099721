// SaveJPG: the snapshot encoded by the platform's JPEG encoder under a free numbered name.
#include <cstdio>
#include <string>

#include "output/free_name.h"
#include "output/image_output.h"

namespace vx {

bool SaveJPG(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName,
             int Quality) {
    CTracer& tracer = frame.tracer;
    Pictures& pictures = frame.os.pictures;
    const CSnapShot* slot = CheckSnapShot(tracer, table, NoSnapShot, "SaveJPG");
    if (!slot) {
        tracer.Trace(TRACE_ERROR, "SaveJPG(%d, %s) : failed as SnapShot is invalid\n", NoSnapShot,
                     ShownName(FileName));
        return false;
    }
    if (!FileName) {
        tracer.Trace(TRACE_ERROR, "SaveJPG(%d, %s) failed : no file name\n", NoSnapShot, ShownName(FileName));
        return false;
    }
    if (const char* refusal = pictures.refusal()) {
        tracer.Trace(TRACE_ERROR, "SaveJPG(%d, %s) failed : %s\n", NoSnapShot, FileName, refusal);
        return false;
    }
    char path[kPathCapacity];
    std::string tooLong;
    if (!ChooseFreeName(FileName, ".jpg", path, sizeof path, &tooLong)) {
        tracer.Trace(TRACE_ERROR, "SaveJPG(%d, %s) failed : can't create %s\n", NoSnapShot, FileName,
                     tooLong.c_str());
        return false;
    }
    // The name is taken at once, so that the next call chooses another one.
    std::FILE* file = std::fopen(path, "wb");
    if (!file) {
        tracer.Trace(TRACE_ERROR, "SaveJPG(%d, %s) failed : can't create %s\n", NoSnapShot, FileName, path);
        return false;
    }
    std::fclose(file);

    tracer.Trace(TRACE_INFO, "SaveJPG(%d, %s) saved into %s (%s area : %d x %d)\n", NoSnapShot, FileName,
                 path, slot->m_bClientOnly ? "Client" : "full", slot->m_Width, slot->m_Height);

    // A failed encoding leaves no empty file behind under the chosen name.
    std::string why;
    if (!pictures.encode(slot->m_pPixels, slot->m_Width, slot->m_Height, PictureFormat::Jpeg, Quality, path,
                         &why)) {
        tracer.Trace(TRACE_ERROR, "SaveJPG(%d, %s) failed : %s\n", NoSnapShot, FileName, why.c_str());
        std::remove(path);
        return false;
    }
    RecordSavedFile(state, path);
    return true;
}

}  // namespace vx
