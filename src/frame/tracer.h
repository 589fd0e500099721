// The trace logger: one mode word decides the channels (file, console, message box) and the muting.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "frame/chrono.h"
#include "platform/system.h"

namespace vx {

// Mode word bits (SetDebugMode).
enum : int {
    MODE_CONSOLE = 0x01,
    MODE_FILE = 0x02,
    MODE_GRAPHIC = 0x04,
    MODE_MSGBOX = 0x08,
    MODE_MUTE_INFO = 0x10,
    MODE_MUTE_DETAIL = 0x20,
    MODE_MUTE_USER = 0x40,
    MODE_MUTE_ERROR = 0x80,
};

// Message flags: channels, category and file layout of one message.
enum : int {
    TRACE_INFO = 0x13,
    TRACE_INFO_RAW = 0x80013,
    TRACE_DETAIL = 0x33,
    TRACE_DETAIL_RAW = 0x80033,
    TRACE_RESULT = 0x3B,
    TRACE_USER = 0x43,
    TRACE_ERROR = 0x7F8F,
};

// The parts of message flags: the low four bits are the channels a message may take (the mode's
// channel bits), the next four its categories, each silenced by the mode's mute bit of that value.
enum : int {
    kTraceAllChannels = MODE_CONSOLE | MODE_FILE | MODE_GRAPHIC | MODE_MSGBOX,
    kTraceCategories = MODE_MUTE_INFO | MODE_MUTE_DETAIL | MODE_MUTE_USER | MODE_MUTE_ERROR,
    kTraceCategoryError = MODE_MUTE_ERROR,  // errors take every channel, whatever the mode
    kTraceOneLine = MODE_MSGBOX,            // results and errors, which a box may show, take one file line
    kTraceNoTime = 0x80000,                 // no time column in the file
};

inline constexpr const char kVersionText[] = "1.7";
inline constexpr const char kTraceFileName[] = "TRACER.TXT";
inline constexpr int kMessageCapacity = 1024;

#if defined(__GNUC__)
#define VX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VX_PRINTF(fmt, args)
#endif

class CTracer {
  public:
    // Starts silent: mode 0, overlays off, no file. `tracePath` is where the file channel appends.
    explicit CTracer(SystemServices& system, std::string tracePath = kTraceFileName);
    ~CTracer();
    CTracer(const CTracer&) = delete;
    CTracer& operator=(const CTracer&) = delete;

    // printf-style; returns nothing meaningful.
    int Trace(int flags, const char* format, ...) VX_PRINTF(3, 4);
    // Traces `text` as it stands: a '%' in it is not a conversion.
    int traceLiteral(int flags, const char* text);
    int ChangeMode(int mode);
    void UpdateTraceFile();
    // Mutes nothing, formats nothing: true when a message with these flags would reach some channel.
    bool wants(int flags) const;
    // Shows a modal box unless message boxes are switched off (SetMessageBoxes): every box the
    // library opens goes through here, so a host that cannot close them never waits on one.
    void showBox(const char* text, const char* caption);

    // Whether the message-box channel opens boxes. Off, a message that would take it is still
    // formatted (an error's text still reaches LastErrorMsg); only the box is left out.
    bool m_MessageBoxes = true;

    int m_DebugModeTxt = 0;
    uint8_t m_bDebugGraphique = 0;
    FILE* m_pTraceFile = nullptr;
    FILE* m_pOpenedFile = nullptr;
    CChrono m_Chrono;
    // The text of the last error that reached the message-box channel, shown or not.
    char LastErrorMsg[kMessageCapacity] = {};

  private:
    int traceV(int flags, const char* format, va_list args);
    // For templates built at run time (escaped literal text); deliberately not format-checked.
    int traceUnchecked(int flags, const char* format, ...);
    void writeBanner();

    SystemServices& m_System;
    std::string m_TracePath;
};

}  // namespace vx
