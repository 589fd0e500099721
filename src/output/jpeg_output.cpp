// SaveJPG: the snapshot encoded by the imaging services' JPEG encoder under a free numbered name.
#include <cstdio>
#include <string>

#include "output/free_name.h"
#include "output/image_output.h"

namespace vx {

bool SaveJPG(Frame frame, SlotTable& table, OutputState& state, int NoSnapShot, const char* FileName,
             int Quality) {
    CTracer& tracer = frame.tracer;
    Imaging& imaging = frame.os.imaging;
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
    if (!imaging.available()) {
        tracer.Trace(TRACE_ERROR, "SaveJPG(%d, %s) failed : GDI+ can't be loaded from the system folder\n",
                     NoSnapShot, FileName);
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

    StartGDIplus(imaging, state);
    tracer.Trace(TRACE_INFO, "SaveJPG(%d, %s) saved into %s (%s area : %d x %d)\n", NoSnapShot, FileName,
                 path, slot->m_bClientOnly ? "Client" : "full", slot->m_Width, slot->m_Height);

    // A failed encoding leaves no empty file behind under the chosen name.
    auto fail = [&](const char* why, int status) {
        tracer.Trace(TRACE_ERROR, "SaveJPG(%d, %s) failed : %s %s (status %d)\n", NoSnapShot, FileName, why,
                     path, status);
        std::remove(path);
        return false;
    };
    // Declared first so that it is freed last: the image reads these bits until it is disposed of.
    SnapshotBitmap bitmap;
    if (!bitmap.Build(*slot, state.allocate)) return fail("not enough memory to encode", kImagingOutOfMemory);
    ScopedImage image(imaging);
    int status = imaging.createBitmapFromGdiDib(&bitmap.header, bitmap.bits(), &image.handle);
    if (status != kImagingOk || !image.handle) return fail("no image to encode into", status);

    // The quality is the only encoder parameter and goes to the encoder unchanged.
    EncoderParameters params{};
    params.Count = 1;
    params.Parameter[0].Guid = kEncoderQuality;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Type = kEncoderValueTypeLong;
    params.Parameter[0].Value = &Quality;
    FindJpegEncoder(imaging, state);
    if (!ToWidePath(frame.os.system, path, state.WidePathBuffer))
        return fail("can't convert the name of", kImagingInvalidParameter);
    status = imaging.saveImageToFile(image.handle, state.WidePathBuffer, &state.JpegEncoderClsid, &params);
    if (status != kImagingOk) return fail("can't encode", status);
    RecordSavedFile(state, path);
    return true;
}

}  // namespace vx
