/*
 * Writes trace messages to up to three channels picked by a mode word: an appended file, the
 * console and a message box. Trace and traceLiteral check wants() before formatting anything.
 * traceV then formats once per channel, each from its own va_copy, since a va_list can be read
 * only once. ChangeMode sets the mode, and UpdateTraceFile opens the file on the first mode that
 * asks for it and keeps it open until destruction. When the system asks for UTF-8 traces, Latin-1
 * bytes are re-encoded on every channel.
 */
#include "frame/tracer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace vx {

namespace {

// The file channel writes result and error templates on one line: every "\n" becomes "\t",
// then the last "\t" (wherever it came from) becomes the line end.
std::string foldTemplate(const char* format) {
    std::string folded(format);
    for (char& c : folded)
        if (c == '\n') c = '\t';
    // Example: "a\nb\n" becomes "a\tb\t", then the last tab turns back into a line end, giving
    // "a\tb\n"; a template with neither character stays as it is.
    const size_t last = folded.rfind('\t');
    if (last != std::string::npos) folded[last] = '\n';
    return folded;
}

// The library's own texts are Latin-1 (N\xB0, \xB5S); where traces are UTF-8 every byte that does not
// belong to a valid UTF-8 sequence is taken as Latin-1 and encoded, so that window titles, already
// UTF-8, pass unchanged.
std::string toUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // The length comes from the lead byte: 110xxxxx gives two, 1110xxxx three, 11110xxx four.
        // A stray continuation byte, or a byte of 0xF8 and above, gives 0 and is re-encoded alone.
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = len != 0 && i + len <= n;
        for (size_t k = 1; valid && k < len; ++k) valid = (p[i + k] & 0xC0) == 0x80;
        if (valid) {
            out.append(text, i, len);
            i += len;
        } else {
            // Example: 0xE9 followed by a plain 'a' claims three bytes but fails the continuation
            // test, so it becomes C3 A9 and the 'a' follows unchanged.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            ++i;
        }
    }
    return out;
}

// Formats into a growing buffer; used for the console, which has no size limit.
std::string formatAll(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    // The first pass reports the full length. Only when the text does not fit in 512 bytes is it
    // formatted again into an exact buffer, with a fresh va_copy because the first one was
    // consumed.
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_copy(copy, args);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

CTracer::CTracer(SystemServices& system, std::string tracePath)
    : m_Chrono(system), m_System(system), m_TracePath(std::move(tracePath)) {
    ChangeMode(0);
    UpdateTraceFile();
}

CTracer::~CTracer() {
    if (m_pOpenedFile) {
        std::fclose(m_pOpenedFile);
        m_pOpenedFile = nullptr;
        m_pTraceFile = nullptr;
    }
}

bool CTracer::wants(int flags) const {
    if (m_DebugModeTxt == 0) return false;
    const int m = m_DebugModeTxt & flags;
    // A category bit that is also set in the mode mutes the message, errors included. Otherwise an
    // error passes whenever tracing is on. Example: mode 0x12 against TRACE_INFO 0x13 gives m =
    // 0x12, whose info bit mutes it.
    if (m & kTraceCategories) return false;
    return (flags & kTraceCategoryError) || m != 0;
}

int CTracer::Trace(int flags, const char* format, ...) {
    if (!wants(flags)) return 0;  // nothing is formatted while tracing is off or muted
    va_list args;
    va_start(args, format);
    const int result = traceV(flags, format, args);
    va_end(args);
    return result;
}

int CTracer::traceLiteral(int flags, const char* text) {
    if (!wants(flags)) return 0;
    std::string escaped;
    for (const char* p = text; *p; ++p) {
        // Doubling each '%' lets the text pass through printf formatting unchanged.
        if (*p == '%') escaped += '%';
        escaped += *p;
    }
    return traceUnchecked(flags, escaped.c_str());
}

int CTracer::traceUnchecked(int flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = traceV(flags, format, args);
    va_end(args);
    return result;
}

int CTracer::traceV(int flags, const char* format, va_list args) {
    int m = m_DebugModeTxt & flags;
    if (flags & kTraceCategoryError) m = kTraceAllChannels;
    va_list copy;

    const bool utf8 = m_System.utf8Traces();
    if ((m & MODE_FILE) && m_pTraceFile) {
        if (!(flags & kTraceNoTime)) {
            // Passing true restarts the stopwatch, so the column shows the time since the previous
            // timed file message.
            const char* time = m_Chrono.GetText(true);
            std::fprintf(m_pTraceFile, "%20s|", utf8 ? toUtf8(time).c_str() : time);
        }
        va_copy(copy, args);
        // Only the file channel gets the folded template; the console and the box format the
        // original.
        const std::string folded = (flags & kTraceOneLine) ? foldTemplate(format) : std::string(format);
        if (utf8)
            std::fputs(toUtf8(formatAll(folded.c_str(), copy)).c_str(), m_pTraceFile);
        else
            std::vfprintf(m_pTraceFile, folded.c_str(), copy);
        va_end(copy);
    }
    if (m & MODE_CONSOLE) {
        va_copy(copy, args);
        const std::string text = formatAll(format, copy);
        m_System.consoleWrite(utf8 ? toUtf8(text).c_str() : text.c_str());
        va_end(copy);
    }
    if (m & MODE_MSGBOX) {
        // Longer texts are cut at the buffer's capacity, always NUL-terminated.
        const bool error = (flags & kTraceCategoryError) != 0;
        // An error is always formatted into LastErrorMsg, while other box messages are formatted
        // only while boxes are on. showBox then leaves out the box itself when boxes are off.
        if (error || m_MessageBoxes) {
            char local[kMessageCapacity];
            char* target = error ? LastErrorMsg : local;
            va_copy(copy, args);
            std::vsnprintf(target, kMessageCapacity, format, copy);
            va_end(copy);
            if (utf8) {
                // Cut at the capacity without splitting a character.
                std::string text = toUtf8(target);
                size_t cut = std::min(text.size(), static_cast<size_t>(kMessageCapacity - 1));
                while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
                std::memcpy(target, text.data(), cut);
                target[cut] = '\0';
            }
            showBox(target, "DEBUG");
        }
    }
    return 0;
}

void CTracer::showBox(const char* text, const char* caption) {
    if (m_MessageBoxes) m_System.messageBox(text, caption);
}

int CTracer::ChangeMode(int mode) {
    m_bDebugGraphique = (mode & MODE_GRAPHIC) ? 1 : 0;
    const int allMutes = MODE_MUTE_INFO | MODE_MUTE_DETAIL | MODE_MUTE_USER | MODE_MUTE_ERROR;
    // All four mute bits together switch text tracing off entirely. Otherwise, muting info also
    // mutes detail.
    if ((mode & allMutes) == allMutes) {
        m_DebugModeTxt = 0;
    } else {
        m_DebugModeTxt = mode & ~MODE_GRAPHIC;
        if (m_DebugModeTxt & MODE_MUTE_INFO) m_DebugModeTxt |= MODE_MUTE_DETAIL;
    }
    UpdateTraceFile();
    // Traced after UpdateTraceFile, so that this message can reach a file the new mode has just
    // opened.
    return Trace(TRACE_INFO, "ChangeMode(%d) => m_bDebugGraphique=%d, m_DebugModeTxt=%4X\n", mode,
                 m_bDebugGraphique, static_cast<unsigned>(m_DebugModeTxt));
}

void CTracer::UpdateTraceFile() {
    if (!(m_DebugModeTxt & MODE_FILE)) {
        m_pTraceFile = nullptr;
        return;
    }
    if (m_pOpenedFile) {
        m_pTraceFile = m_pOpenedFile;
        return;
    }
    // A trace file that cannot be opened leaves the file channel silent; nothing else changes.
    m_pOpenedFile = std::fopen(m_TracePath.c_str(), "a");
    m_pTraceFile = m_pOpenedFile;
    // The banner is written only when the file is opened, not each time the file channel is
    // switched back on.
    if (m_pOpenedFile) writeBanner();
}

void CTracer::writeBanner() {
    std::fprintf(m_pOpenedFile, "\n****************************** Veskar %s Fast Pixel Processing ********",
                 kVersionText);
    std::fputs("\n\t\tStarted", m_pOpenedFile);
    const std::time_t now = std::time(nullptr);
    // ctime's text is 24 characters plus a newline. A failed time() or any other length writes
    // only the line end.
    const char* text = now == static_cast<std::time_t>(-1) ? nullptr : std::ctime(&now);
    if (text && std::strlen(text) == 25)
        std::fprintf(m_pOpenedFile, " %26s\n", text);
    else
        std::fputs("\n", m_pOpenedFile);
}

}  // namespace vx
