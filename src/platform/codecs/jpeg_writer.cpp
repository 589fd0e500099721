#include "platform/codecs/jpeg_writer.h"

#include <csetjmp>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace vx {

namespace {

// libjpeg's default error handler ends the process; this one keeps the message and jumps back to
// writeJpeg instead.
struct ErrorManager {
    jpeg_error_mgr m_Pub;
    std::jmp_buf m_Jump;
    char* m_Message;  // JMSG_LENGTH_MAX bytes
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->m_Pub.format_message(cinfo, err->m_Message);
    std::longjmp(err->m_Jump, 1);
}

void onMessage(j_common_ptr) {}

// Only plain C objects live in this frame, so the longjmp of the error handler skips no destructor;
// libjpeg's message for a failure goes to `message`, which holds JMSG_LENGTH_MAX bytes.
bool encode(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height, int quality,
            char* message) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    err.m_Message = message;
    cinfo.err = jpeg_std_error(&err.m_Pub);
    err.m_Pub.error_exit = onError;
    err.m_Pub.output_message = onMessage;
    if (setjmp(err.m_Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(topRow + stride * static_cast<std::ptrdiff_t>(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool writeJpeg(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
               int quality) {
    return writeJpeg(file, topRow, stride, width, height, quality, nullptr);
}

bool writeJpeg(std::FILE* file, const uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
               int quality, std::string* reason) {
    if (!file || !topRow || width <= 0 || height <= 0) {
        if (reason) *reason = "no pixels to encode";
        return false;
    }
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = encode(file, topRow, stride, width, height, quality, message);
    if (!ok && reason) *reason = message;
    return ok;
}

}  // namespace vx
