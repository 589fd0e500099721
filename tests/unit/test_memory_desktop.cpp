// The lean desktop of libveskar.so against the test desktop: the same export calls give the same
// results, out-arguments, slots, files, trace and console text on both; where its own output goes;
// its screen (captures, paintings, outlines) and its pictures (the codecs) on their own.
#include <dirent.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exports/library.h"
#include "platform/memory/memory_desktop.h"
#include "support/fake_desktop.h"
#include "support/lib_fixture.h"

namespace {

// Runs a block with `folder` as the current directory, so that file names in traces are the same
// whichever folder a run writes into.
class InFolder {
  public:
    // Saves the current directory before changing it. If getcwd fails, m_Previous stays empty and
    // the destructor does not go back. A failed chdir only records a test failure, so the block
    // still runs in the old folder.
    explicit InFolder(const std::string& folder) {
        if (!getcwd(m_Previous, sizeof m_Previous)) m_Previous[0] = '\0';
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    // Goes back only when a directory was saved. A failure to return is reported as a non-fatal
    // failure, because a destructor cannot stop the test.
    ~InFolder() {
        if (m_Previous[0] && chdir(m_Previous) != 0) ADD_FAILURE() << "cannot go back to " << m_Previous;
    }

  private:
    // getcwd fails, and nothing is saved, when the path does not fit in PATH_MAX bytes.
    char m_Previous[PATH_MAX];
};

// Folds each byte in with an xor and then a multiply, wrapping at 64 bits, so byte order matters.
// The default seed lets a call continue an earlier hash. logSlot uses it to turn a slot's pixels
// into one number, so two logs can be compared line by line.
uint64_t fnv(const void* data, size_t bytes, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    return h;
}

// Random export calls with arguments that reach the desktop's paths: captures of the screen and of
// windows that do not exist, snapshots painted and drawn back, searches of what was drawn, files.
class Script {
  public:
    // The generator is seeded, so the fake and the lean runs issue the same calls with the same
    // arguments, provided every step draws its random numbers in the same order on both. The
    // library is held by reference and must outlive the script.
    Script(vx::Library& lib, vx::Hwnd desktop, uint32_t seed) : m_Lib(lib), m_Desktop(desktop), m_Rng(seed) {}

    // One line per call: what was called, the result and the out-arguments.
    std::string run(int calls) {
        // Each step ends its own line, so the log has one line per call, followed by the final
        // state of the screen and of slots 0 to 4.
        for (int i = 0; i < calls; ++i) step();
        // What the screen and every slot hold at the end.
        m_Lib.setHWnd(reinterpret_cast<vx::Hwnd>(uintptr_t{0x1234}), true);
        // Whichever window the steps left selected, the run ends on the null window, which the
        // lean desktop treats as the screen. The final capture of the whole screen (all-zero
        // rectangle) therefore reads the same source on both desktops.
        m_Lib.setHWnd(nullptr, true);
        m_Log << "screen " << m_Lib.snapShot(0, 0, 0, 0, 0) << '\n';
        for (int n = 0; n < kSlots; ++n) logSlot(n);
        return m_Log.str();
    }

  private:
    // Valid slots are 0 to 4. slot() sometimes returns -1 or 1024 to reach the library's rejection
    // of bad indices.
    static constexpr int kSlots = 5;

    // n must be positive. The modulo bias does not matter, since both runs share the same draws.
    int below(int n) { return static_cast<int>(m_Rng() % static_cast<uint32_t>(n)); }
    // About 1 in 12 calls gets an out-of-range slot: -1 or 1024 with even odds. All other calls
    // get 0 to 4.
    int slot() { return below(12) == 0 ? (below(2) ? -1 : 1024) : below(kSlots); }
    // About 1 in 8 calls lands near an edge of the 1920-wide screen. For example, below(40) = 5
    // gives -15, or 1905 when the edge is the right one. All other calls get 0 to 399.
    int x() { return below(8) == 0 ? below(40) - 20 + (below(2) ? 1920 : 0) : below(400); }
    // Same as x() for the 1080-high screen: near 0 or near 1080 in about 1 in 8 calls, otherwise 0
    // to 299.
    int y() { return below(8) == 0 ? below(40) - 20 + (below(2) ? 1080 : 0) : below(300); }
    int color() {
        // Three calls in four pick from this table, which includes a value with its top byte set.
        // The rest are random 24-bit colours.
        static const int kColors[] = {0, 0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0xFFFFFF, 0x12345678};
        return below(4) ? kColors[below(7)] : static_cast<int>(m_Rng() & 0xFFFFFF);
    }
    // The odds are 1/6 for a small handle that no desktop knows, 1/6 for a handle wider than 32
    // bits, 1/3 for null and 1/3 for the desktop itself.
    vx::Hwnd window() {
        switch (below(6)) {
            case 0:
                return reinterpret_cast<vx::Hwnd>(uintptr_t{0x1234});
            case 1:
                return reinterpret_cast<vx::Hwnd>(uintptr_t{0x123456780});
            case 2:
            case 3:
                return nullptr;
            default:
                return m_Desktop;
        }
    }
    // The hash covers width × height × 4 bytes taken from the snapshot table, not the size that
    // getRawData reports. An empty slot logs 0 for its hash. The rectangle and screen origin are
    // logged too, so a capture stored at a different place also shows up.
    void logSlot(int n) {
        int size = -1;
        const uint32_t* pixels = m_Lib.getRawData(n, &size);
        const vx::CSnapShot& s = m_Lib.m_Snapshots.SnapShotTable[n];
        m_Log << "slot " << n << ' ' << (pixels != nullptr) << ' ' << size << ' ' << s.m_Left << ','
              << s.m_Top << ',' << s.m_Right << ',' << s.m_Bottom << ' ' << s.m_ScreenX << ',' << s.m_ScreenY
              << ' ' << (pixels ? fnv(pixels, size_t(s.m_Width) * s.m_Height * 4) : 0) << '\n';
    }

    // Picks one of 24 cases. Captures take 3 of them, generic searches and drawing 2 each, so
    // those are drawn more often. The out-arguments start at zero, so every logged value is
    // defined even when a call does not write it.
    void step() {
        int a = 0, b = 0, c = 0, d = 0, e = 0;
        std::ostringstream& log = m_Log;
        switch (below(24)) {
            case 0: {
                // Modes come from a fixed set, so only those paths are exercised.
                static const int kModes[] = {0, 2, 3, 6, 0x0A, 0x12, 0x22, 0x42, 0x82, 0x86};
                const int mode = kModes[below(10)];
                log << "SetDebugMode " << mode << ' ' << m_Lib.setDebugMode(mode);
                break;
            }
            case 1: {
                const vx::Hwnd w = window();
                const bool client = below(2);
                m_Lib.setHWnd(w, client);
                log << "SetHWnd " << (w == m_Desktop ? "desktop" : w ? "other" : "null") << ' ' << client;
                break;
            }
            case 2:
            case 3:
            case 4: {
                const int n = slot();
                // One capture in ten passes an all-zero rectangle.
                if (below(10) == 0) {
                    log << "SnapShot whole " << n << ' ' << m_Lib.snapShot(0, 0, 0, 0, n);
                } else {
                    // The right and bottom edges fall between 2 before and 117 after the left or
                    // top. For example, below(120) = 0 gives r = l - 2, an inverted rectangle, and
                    // 2 gives a zero-width one.
                    const int l = x(), t = y(), r = l + below(120) - 2, bt = t + below(90) - 2;
                    log << "SnapShot " << l << ',' << t << ',' << r << ',' << bt << ' ' << n << ' '
                        << m_Lib.snapShot(l, t, r, bt, n);
                }
                break;
            }
            case 5:
                log << "VxGetPixel " << m_Lib.vxGetPixel(x(), y(), slot());
                break;
            case 6: {
                // A block of one colour, so that searches have spots to find once it is drawn back.
                const int n = slot(), l = x(), t = y(), w = 1 + below(8), h = 1 + below(8), col = color();
                // Sums what vxSetPixel returns for each pixel of a 1 to 8 square block. Pixels
                // that fall off the slot or hit a bad slot change the sum.
                int set = 0;
                for (int j = 0; j < h; ++j)
                    for (int i = 0; i < w; ++i) set += m_Lib.vxSetPixel(l + i, t + j, col, n);
                log << "VxSetPixel block " << set;
                break;
            }
            case 7:
                log << "DuplicateSnapShot " << m_Lib.duplicateSnapShot(slot(), slot());
                break;
            case 8:
                // In one call of four, the colours are reset instead of one being removed. The
                // comma operator then logs -1 in place of a result.
                log << "colors " << m_Lib.addColor(color()) << ' '
                    << (below(4) ? m_Lib.removeColor(color()) : (m_Lib.resetColors(), -1));
                break;
            case 9:
                // Without a reset, excluded areas pile up over the run. The reset happens one time
                // in four.
                if (below(4) == 0) m_Lib.resetExcludedAreas();
                a = x(), b = y();
                // The added area is never inverted: its far corner is 0 to 29 pixels past the near
                // one.
                m_Lib.addExcludedArea(a, b, a + below(30), b + below(30));
                log << "IsExcluded " << m_Lib.isExcluded(x(), y(), window());
                break;
            case 10:
            case 11:
                // a, b and c go in as the in-out arguments and are logged after the call. About
                // one search in three passes -1 as the colour.
                a = 1 + below(30), b = x(), c = y();
                log << "GenericColorSearch "
                    << m_Lib.genericColorSearch(1 + below(5), &a, &b, &c, below(3) ? color() : -1, below(12),
                                                slot())
                    << ' ' << a << ',' << b << ',' << c;
                break;
            case 12:
                a = x(), b = y();
                log << "ColorPixelSearch " << m_Lib.colorPixelSearch(&a, &b, color(), slot()) << ' ' << a
                    << ',' << b;
                a = x(), b = y();
                log << " ColorsPixelSearch " << m_Lib.colorsPixelSearch(&a, &b, slot()) << ' ' << a << ','
                    << b;
                break;
            case 13:
                a = 1 + below(10), b = x(), c = y();
                log << "ColorsSearch " << m_Lib.colorsSearch(1 + below(4), &a, &b, &c, slot()) << ' ' << a
                    << ',' << b << ',' << c;
                a = 1 + below(6), b = x(), c = y();
                // The fixed 8 is passed unchanged to every progressive search.
                log << " ProgressiveSearch "
                    << m_Lib.progressiveSearch(1 + below(4), &a, 8, &b, &c, color(), below(10), slot()) << ' '
                    << a << ',' << b << ',' << c;
                break;
            case 14:
                log << "ColorCount " << m_Lib.colorCount(color(), slot(), below(20));
                break;
            case 15:
                a = x(), b = y();
                log << "FindRedCircle " << m_Lib.findRedCircle(&a, &b, slot(), below(2)) << ' ' << a << ','
                    << b;
                a = x(), b = y();
                log << " FindBlueCircle " << m_Lib.findBlueCircle(&a, &b, slot(), below(2)) << ' ' << a << ','
                    << b;
                break;
            case 16:
                log << "HasChanged " << m_Lib.hasChanged(slot(), slot());
                // Compares two random slots, which may be the same slot or invalid ones. All five
                // out-arguments are logged, including the ones left at their previous values.
                log << " LocalizeChanges " << m_Lib.localizeChanges(slot(), slot(), &a, &b, &c, &d, &e) << ' '
                    << a << ',' << b << ',' << c << ',' << d << ',' << e;
                break;
            case 17:
                log << "KeepChanges " << m_Lib.keepChanges(slot(), slot());
                log << " KeepColor " << m_Lib.keepColor(slot(), below(2) ? color() : -1, below(10));
                break;
            case 18:
                // The relative name is resolved in the run's temporary folder (see InFolder), so
                // run() picks up the written file.
                log << "SaveBMP " << m_Lib.saveBmp(slot(), "shot");
                break;
            case 19:
                // "a/shot" points into a folder the script never creates. Qualities 0 to 119
                // include values above 100.
                log << "SaveJPG " << m_Lib.saveJpg(slot(), below(4) ? "shot" : "a/shot", below(120));
                break;
            case 20:
            case 21:
                log << "DrawSnapShot " << m_Lib.drawSnapShot(slot());
                break;
            case 22:
                // Start and stop are chosen at random, so both happen repeatedly and in any order.
                if (below(2))
                    m_Lib.startGdiplus();
                else
                    m_Lib.stopGdiplus();
                log << "GDI+";
                break;
            case 23:
                // Half the calls pass a null message.
                log << "DebugError " << m_Lib.debugError(below(2) ? "50% done" : nullptr) << ' '
                    << m_Lib.debugTrace("a user line\n") << ' ' << m_Lib.getLastErrorMsg();
                break;
        }
        log << '\n';
    }

    // Owned by the caller; see the constructor.
    vx::Library& m_Lib;
    vx::Hwnd m_Desktop;
    std::mt19937 m_Rng;
    // Collects every step's line. run() returns its text.
    std::ostringstream m_Log;
};

// What a run leaves behind: the log of its calls, its trace without the dated banner, its console
// text and the files it wrote.
struct Outcome {
    // The log of calls, the trace without its banner, and what the console printed.
    std::string calls, trace, console;
    // Keyed by file name. A std::map keeps the names sorted, so the comparison does not depend on
    // the order readdir returns them.
    std::map<std::string, std::string> files;
};

// The one wording in which the two desktops differ by design: the lean one tells a capture of a window
// that does not exist in its own terms, the test desktop in the Windows step that failed.
std::string windowsWording(std::string trace) {
    // Rewrites "the window H does not exist" as "GetDC(H) failed", where H is exactly 8
    // characters. For example, "the window     1234 does not exist" becomes "GetDC(    1234)
    // failed".
    const std::string lean = "the window ", gone = " does not exist";
    for (size_t at = trace.find(lean); at != std::string::npos; at = trace.find(lean, at)) {
        // end points just past the 8 handle characters.
        const size_t end = at + lean.size() + 8;
        // Not followed by " does not exist": the search resumes past the handle.
        if (trace.compare(end, gone.size(), gone) != 0) {
            at = end;
            continue;
        }
        const std::string replacement = "GetDC(" + trace.substr(at + lean.size(), 8) + ") failed";
        trace.replace(at, end + gone.size() - at, replacement);
        // The search resumes after the replacement text, so the new wording is never searched
        // again.
        at += replacement.size();
    }
    return trace;
}

// The inner block ends before anything is read. The library is destroyed first, which closes its
// trace, and then InFolder returns to the previous directory. Only after that is the console text
// taken and the folder read.
Outcome run(vx::Platform os, vx::Hwnd desktop, uint32_t seed, const std::function<std::string()>& console) {
    vxtest::TempDir dir;
    Outcome out;
    {
        InFolder in(dir.path());
        vx::Library lib(os, dir.file("TRACER.TXT"));
        out.calls = Script(lib, desktop, seed).run(250);
    }
    out.console = console();
    out.trace = vxtest::readFile(dir.file("TRACER.TXT"));
    // Everything up to the newline after "Started" is dropped, and that newline is kept. A trace
    // without "Started" is kept whole.
    const size_t banner = out.trace.find("Started");
    if (banner != std::string::npos) out.trace.erase(0, out.trace.find('\n', banner));
    // Every file except the trace is read into the outcome, including any that the save calls
    // wrote.
    if (DIR* d = opendir(dir.path().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && name != "TRACER.TXT")
                out.files[name] = vxtest::readFile(dir.file(name));
        }
        closedir(d);
    }
    return out;
}

// Each seed runs the same script first on the fake desktop, which gives the expected outcome, and
// then on the lean one.
TEST(MemoryDesktop, ExportsBehaveAsOnTheTestDesktop) {
    int missingWindows = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        vx::FakeDesktop fake;
        const Outcome expected =
            run(fake.platform(), fake.desktopWindow(), seed, [&] { return fake.console; });
        vx::MemoryDesktop lean;
        // Capture must begin before the lean library writes anything. It ends when the console
        // callback reads it, after the library has been destroyed.
        testing::internal::CaptureStderr();
        const Outcome actual = run(lean.platform(), lean.desktopWindow(), seed,
                                   [] { return testing::internal::GetCapturedStderr(); });
        EXPECT_EQ(actual.calls, expected.calls);
        // Only the lean side's wording is rewritten. Everything else must match byte for byte.
        EXPECT_EQ(windowsWording(actual.trace), expected.trace);
        EXPECT_EQ(windowsWording(actual.console), expected.console);
        // Equal counts, together with every expected name being found below, mean the two name
        // sets are the same.
        EXPECT_EQ(actual.files.size(), expected.files.size());
        for (const auto& [name, bytes] : expected.files) {
            auto it = actual.files.find(name);
            ASSERT_NE(it, actual.files.end()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
        // The scripts must reach what they compare: traces, written files, found spots.
        EXPECT_NE(expected.trace.find("SnapShot : Success"), std::string::npos);
        // Each seed must write at least one file and must have at least one successful capture in
        // its trace, or the comparison proves little.
        EXPECT_FALSE(expected.files.empty());
        // Counted from the lean trace, before its wording is rewritten.
        if (actual.trace.find(" does not exist") != std::string::npos) ++missingWindows;
    }
    // And, in some of them, a capture of a window that does not exist.
    EXPECT_GT(missingWindows, 0);
}

TEST(MemoryDesktop, ConsoleGoesToStandardErrorAndMessageBoxesNowhere) {
    vx::MemoryDesktop lean;
    vx::SystemServices& system = lean.platform().m_System;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    system.consoleWrite("a trace line\n");
    system.messageBox("an error", "DEBUG");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a trace line\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A counter that never moves, and Latin-1 traces.
    uint64_t frequency = 0;
    EXPECT_TRUE(system.counterFrequency(&frequency));
    EXPECT_GT(frequency, 0u);
    // Two consecutive reads return the same value, because the lean counter does not advance.
    EXPECT_EQ(system.counterValue(), system.counterValue());
    EXPECT_FALSE(system.utf8Traces());
}

// ---- the screen on its own ----

// A sink that records the size asked for and hands out a buffer of it (or none when `refuse`).
class BufferSink : public vx::PixelSink {
  public:
    explicit BufferSink(bool refuse = false) : m_Refuse(refuse) {}
    // Records every request, including refused ones, so tests can check the size asked for. The
    // buffer is filled with a marker value, so pixels that the producer leaves unwritten fail the
    // comparisons.
    uint32_t* take(int width, int height) override {
        ++asked;
        this->width = width;
        this->height = height;
        if (m_Refuse) return nullptr;
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xDEADBEEFu);
        return pixels.data();
    }
    int asked = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;

  private:
    bool m_Refuse;
};

// The fields not set here keep CaptureRequest's defaults.
vx::CaptureRequest request(vx::Hwnd wnd, int left, int top, int width, int height) {
    vx::CaptureRequest r;
    r.m_Window = wnd;
    r.m_Left = left;
    r.m_Top = top;
    r.m_Width = width;
    r.m_Height = height;
    return r;
}

TEST(MemoryDesktop, WindowsAreTheScreen) {
    vx::MemoryDesktop lean;
    const vx::Hwnd desktop = lean.desktopWindow();
    // Traces show the handle; it has always been this one.
    EXPECT_EQ(vx::handleBits(desktop), 0x10010u);
    vx::Rect r;
    ASSERT_TRUE(lean.windowRect(desktop, &r));
    EXPECT_EQ(r.m_Left, 0);
    EXPECT_EQ(r.m_Top, 0);
    EXPECT_EQ(r.m_Right, 1920);
    EXPECT_EQ(r.m_Bottom, 1080);
    vx::Rect c;
    ASSERT_TRUE(lean.clientRect(desktop, &c));
    EXPECT_EQ(c.m_Right, 1920);
    EXPECT_EQ(c.m_Bottom, 1080);
    vx::Point p{12, 34};
    EXPECT_TRUE(lean.clientToScreen(desktop, &p));
    EXPECT_EQ(p.m_X, 12);
    EXPECT_EQ(p.m_Y, 34);
    // The title buffer is pre-filled, so an empty result shows that windowText wrote the
    // terminator.
    char title[8] = "xxxxxxx";
    EXPECT_EQ(lean.windowText(desktop, title, sizeof title), 0);
    EXPECT_STREQ(title, "");
    EXPECT_TRUE(lean.isVisible(desktop));
    EXPECT_FALSE(lean.isMinimized(desktop));
    const auto other = reinterpret_cast<vx::Hwnd>(uintptr_t{0x1234});
    EXPECT_FALSE(lean.windowRect(other, &r));
    EXPECT_FALSE(lean.clientRect(other, &r));
    EXPECT_FALSE(lean.clientToScreen(other, &p));
    EXPECT_FALSE(lean.isVisible(other));
    // The null handle has no rectangle, even though captures and painting treat it as the screen.
    EXPECT_FALSE(lean.windowRect(nullptr, &r));
}

TEST(MemoryDesktop, CaptureReadsWhatWasPaintedAndBlackOffTheScreen) {
    vx::MemoryDesktop lean;
    // 10 x 10 pixels across the bottom-right corner, their top bytes set: the screen keeps none.
    std::vector<uint32_t> painted(100);
    // i * 0x010203 stays below 2^24 for i < 100, so each value is its index's colour plus a set
    // top byte. Reading it back with the top byte cleared shows the screen drops it.
    for (size_t i = 0; i < painted.size(); ++i) painted[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203u);
    std::string why;
    ASSERT_TRUE(lean.paint(lean.desktopWindow(), true, 1915, 1075, painted.data(), 10, 10, &why)) << why;
    for (const int left : {1912, -3}) {
        SCOPED_TRACE("left " + std::to_string(left));
        BufferSink sink;
        vx::CaptureOutcome outcome;
        ASSERT_TRUE(lean.capture(request(lean.desktopWindow(), left, 1072, 10, 10), sink, &outcome));
        EXPECT_EQ(outcome.m_BitsPerPixel, 32);
        EXPECT_TRUE(outcome.m_Finished);
        ASSERT_EQ(sink.width, 10);
        ASSERT_EQ(sink.height, 10);
        for (int r = 0; r < 10; ++r) {
            for (int c = 0; c < 10; ++c) {
                const int x = left + c, y = 1072 + r;
                const bool onPainted = x >= 1915 && x < 1920 && y >= 1075 && y < 1080;
                // Painting starts at (1915, 1075), so only its top-left 5 × 5 lies on the screen.
                // With left = 1912, c = 3 and r = 3 map to (1915, 1075), giving painted[0]. With
                // left = -3, every pixel is black.
                const uint32_t want = onPainted ? painted[size_t(y - 1075) * 10 + size_t(x - 1915)] & 0xFFFFFFu : 0u;
                ASSERT_EQ(sink.pixels[size_t(r) * 10 + size_t(c)], want) << c << ',' << r;
            }
        }
    }
    // The null window is the screen too, client area or not, own content or not.
    BufferSink sink;
    // A 1 × 1 capture through the null window with the non-default flags reads painted[0] all the
    // same.
    vx::CaptureRequest whole = request(nullptr, 1915, 1075, 1, 1);
    whole.m_ClientOnly = false;
    whole.m_OwnContent = true;
    vx::CaptureOutcome outcome;
    ASSERT_TRUE(lean.capture(whole, sink, &outcome));
    EXPECT_EQ(sink.pixels[0], painted[0] & 0xFFFFFFu);
}

TEST(MemoryDesktop, PaintingIsClippedAndOutlinesLeaveTheScreenAsItIs) {
    vx::MemoryDesktop lean;
    const vx::Hwnd desktop = lean.desktopWindow();
    const std::vector<uint32_t> white(16, 0xFFFFFFu);
    std::string why;
    // Wholly or partly off the screen: what lies on it is painted, nothing else is touched.
    EXPECT_TRUE(lean.paint(desktop, true, -2, -2, white.data(), 4, 4, &why));
    // These calls are wholly off the screen, so they succeed and change nothing. INT_MIN and
    // INT_MAX also show that the clipping tolerates extreme coordinates.
    EXPECT_TRUE(lean.paint(desktop, true, 5000, -7000, white.data(), 4, 4, &why));
    EXPECT_TRUE(lean.paint(nullptr, false, INT_MIN, INT_MAX, white.data(), 4, 4, &why));
    // Outlines succeed on the null window and on the desktop, but the capture below shows no red.
    const vx::Shape box{vx::Shape::kFilledRectangle, 0xFF0000u, vx::Rect{0, 0, 100, 100}};
    EXPECT_TRUE(lean.outline(nullptr, true, &box, 1));
    EXPECT_TRUE(lean.outline(desktop, true, &box, 1));
    BufferSink sink;
    vx::CaptureOutcome outcome;
    ASSERT_TRUE(lean.capture(request(desktop, 0, 0, 4, 4), sink, &outcome));
    // Only the 2 × 2 corner from the paint at (-2, -2) is white.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(sink.pixels[size_t(r) * 4 + size_t(c)], r < 2 && c < 2 ? 0xFFFFFFu : 0u) << c << ',' << r;
}

TEST(MemoryDesktop, OtherWindowsFailInTheirOwnWords) {
    vx::MemoryDesktop lean;
    const auto other = reinterpret_cast<vx::Hwnd>(uintptr_t{0x1234});
    BufferSink sink;
    vx::CaptureOutcome outcome;
    EXPECT_FALSE(lean.capture(request(other, 0, 0, 4, 4), sink, &outcome));
    EXPECT_EQ(outcome.m_Step, vx::CaptureStep::kAccess);
    // The handle is printed right-aligned in 8 columns. The sink is never asked for a buffer,
    // because the capture fails at the access step.
    EXPECT_EQ(outcome.m_What, "the window     1234 does not exist");
    EXPECT_EQ(sink.asked, 0);
    const std::vector<uint32_t> white(4, 0xFFFFFFu);
    std::string why;
    EXPECT_FALSE(lean.paint(other, true, 0, 0, white.data(), 2, 2, &why));
    EXPECT_EQ(why, "the window     1234 does not exist");
    const vx::Shape box{vx::Shape::kRectangle, 0xFF0000u, vx::Rect{0, 0, 10, 10}};
    EXPECT_FALSE(lean.outline(other, true, &box, 1));
    // Nothing was painted.
    ASSERT_TRUE(lean.capture(request(lean.desktopWindow(), 0, 0, 2, 2), sink, &outcome));
    // The failed paint and outline left the corner black.
    EXPECT_EQ(sink.pixels, std::vector<uint32_t>(4, 0u));
    // A sink that refuses the size stops the capture at the read.
    BufferSink refusing(true);
    // The sink is asked for 3 × 2 and refuses. The capture then fails at the read step.
    EXPECT_FALSE(lean.capture(request(lean.desktopWindow(), 0, 0, 3, 2), refusing, &outcome));
    EXPECT_EQ(outcome.m_Step, vx::CaptureStep::kRead);
    EXPECT_EQ(refusing.width, 3);
    EXPECT_EQ(refusing.height, 2);
}

// ---- the pictures of the lean platform (the codecs) ----

std::string headOf(const std::string& bytes, size_t n) { return bytes.substr(0, std::min(n, bytes.size())); }

// Returns false if the file cannot be opened, the write is short, or the close fails. Once the
// file is open, it is always closed.
bool writeBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A 3 x 2 GIF: colours 0 to 3 of its table, index 1 transparent, first row 0 1 2, second 3 0 1.
bool writeGif(const std::string& path) {
    int error = 0;
    // With its second argument false, giflib does not refuse an existing file.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    GifColorType colors[4] = {{0x10, 0x20, 0x30}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x40, 0x50, 0x60}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    GifPixelType rows[2][3] = {{0, 1, 2}, {3, 0, 1}};
    const GifByteType control[4] = {1, 0, 0, 1};  // transparency on, index 1
    // Selects GIF89, which the graphics control extension below requires.
    EGifSetGifVersion(gif, true);
    // The && chain stops at the first failing giflib call, so later parts are not written.
    bool ok = map && EGifPutScreenDesc(gif, 3, 2, 2, 0, map) == GIF_OK &&
              EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, 3, 2, false, nullptr) == GIF_OK &&
              EGifPutLine(gif, rows[0], 3) == GIF_OK && EGifPutLine(gif, rows[1], 3) == GIF_OK;
    GifFreeMapObject(map);
    // The map is freed and the file closed whether or not writing succeeded. A failed close also
    // makes the result false.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok;
}

class LeanPictures : public ::testing::Test {
  protected:
    vx::MemoryDesktop lean;
    // lean is declared before pictures, so it is constructed first and the reference points into a
    // live platform.
    vx::Pictures& pictures = lean.platform().m_Pictures;
    vxtest::TempDir dir;
};

TEST_F(LeanPictures, PngKeepsEveryPixelAndItsAlpha) {
    // Alphas 0x00, 0x01, 0x7F and 0x80 must round-trip exactly, including the colour channels of
    // fully transparent pixels.
    const std::vector<uint32_t> pixels = {0xFF102030u, 0x00405060u, 0x80FFFFFFu, 0x7F000000u, 0xFFABCDEFu, 0x01020304u};
    // File names are bytes: UTF-8 and Latin-1 alike.
    const std::string path = dir.file("caf\xC3\xA9-\xE9.png");
    // An empty file is created first, so encode has to overwrite an existing file.
    std::fclose(std::fopen(path.c_str(), "wb"));
    std::string why = "stale";
    ASSERT_TRUE(pictures.encode(pixels.data(), 3, 2, vx::PictureFormat::kPng, 75, path.c_str(), &why)) << why;
    // The file must start with the PNG signature.
    EXPECT_EQ(headOf(vxtest::readFile(path), 8), std::string("\x89PNG\r\n\x1A\n", 8));
    BufferSink sink;
    ASSERT_TRUE(pictures.decode(path.c_str(), "PNG", sink, &why)) << why;
    EXPECT_EQ(sink.width, 3);
    EXPECT_EQ(sink.height, 2);
    EXPECT_EQ(sink.pixels, pixels);
}

TEST_F(LeanPictures, JpegIsOpaqueAndTakesTheQualityAsGiven) {
    // Smooth colours under grey noise, so that the quality shows in the size and the colours survive
    // JPEG's coarser chroma.
    std::vector<uint32_t> pixels(64 * 64);
    std::mt19937 rng(7);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // The maximum is 63 × 3 + 31 = 220, so no channel overflows. Blue is at least 220 -
            // 189 = 31, so it never goes negative. For example, x = y = n = 0 gives 0x0000DC.
            const uint32_t n = rng() & 31;
            pixels[y * 64 + x] = (x * 3 + n) << 16 | (y * 3 + n) << 8 | (220 - x * 3 + n);
        }
    }
    std::map<int, size_t> sizes;
    for (const int quality : {-5, 5, 95, 500}) {
        const std::string path = dir.file("q" + std::to_string(quality) + ".jpg");
        std::string why;
        ASSERT_TRUE(
            pictures.encode(pixels.data(), 64, 64, vx::PictureFormat::kJpeg, quality, path.c_str(), &why))
            << why;
        sizes[quality] = vxtest::readFile(path).size();
        BufferSink sink;
        ASSERT_TRUE(pictures.decode(path.c_str(), "JPEG", sink, &why)) << why;
        ASSERT_EQ(sink.pixels.size(), pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(sink.pixels[i] >> 24, 0xFFu) << i;
        // The colours come back close, each channel in its place (a swap of red and blue would err
        // by 90 on average).
        if (quality >= 95) {
            // The shifts 0, 8 and 16 select blue, green and red. Each channel's mean absolute
            // error must stay below 8.
            for (int shift : {0, 8, 16}) {
                double error = 0;
                for (size_t i = 0; i < pixels.size(); ++i)
                    error += std::abs(int(sink.pixels[i] >> shift & 0xFF) - int(pixels[i] >> shift & 0xFF));
                EXPECT_LT(error / double(pixels.size()), 8.0) << "bits from " << shift;
            }
        }
    }
    // Out of range, the quality is clamped: -5 is 0, 500 is 100.
    EXPECT_LT(sizes[-5], sizes[5]);
    // File sizes must grow strictly with quality, clamped ends included.
    EXPECT_LT(sizes[5], sizes[95]);
    EXPECT_LT(sizes[95], sizes[500]);
}

TEST_F(LeanPictures, GifFirstFrameWithItsTransparentIndex) {
    const std::string path = dir.file("small.gif");
    ASSERT_TRUE(writeGif(path));
    BufferSink sink;
    std::string why;
    ASSERT_TRUE(pictures.decode(path.c_str(), "GIF", sink, &why)) << why;
    // Index 1 keeps its red but with alpha 0. Every other index gets alpha 0xFF.
    const std::vector<uint32_t> want = {0xFF102030u, 0x00FF0000u, 0xFF00FF00u, 0xFF405060u, 0xFF102030u, 0x00FF0000u};
    EXPECT_EQ(sink.pixels, want);
}

TEST_F(LeanPictures, ARefusedSizeIsTheSinksToTell) {
    const std::vector<uint32_t> pixels(6, 0xFF000000u);
    const std::string path = dir.file("refused.png");
    std::string why;
    ASSERT_TRUE(pictures.encode(pixels.data(), 3, 2, vx::PictureFormat::kPng, 75, path.c_str(), &why)) << why;
    BufferSink refusing(true);
    why = "stale";
    EXPECT_FALSE(pictures.decode(path.c_str(), "PNG", refusing, &why));
    // The decoder leaves why empty: a refused buffer is reported by the sink, not by the decoder.
    EXPECT_EQ(why, "");
    EXPECT_EQ(refusing.width, 3);
    EXPECT_EQ(refusing.height, 2);
}

TEST_F(LeanPictures, BrokenFilesAreToldInTheCodecsWords) {
    // Noisy, so that the pixel data outweighs the headers and half a file still has its header.
    std::vector<uint32_t> pixels(64 * 64);
    std::mt19937 rng(3);
    // Random colours barely compress, so half a file still contains the whole header.
    for (uint32_t& p : pixels) p = 0xFF000000u | (rng() & 0xFFFFFFu);
    const std::string png = dir.file("whole.png"), jpg = dir.file("whole.jpg");
    std::string why;
    ASSERT_TRUE(pictures.encode(pixels.data(), 64, 64, vx::PictureFormat::kPng, 75, png.c_str(), &why))
        << why;
    ASSERT_TRUE(pictures.encode(pixels.data(), 64, 64, vx::PictureFormat::kJpeg, 75, jpg.c_str(), &why))
        << why;
    const std::string pngBytes = vxtest::readFile(png), jpgBytes = vxtest::readFile(jpg);
    struct Case {
        std::string name, bytes, format, prefix;
    };
    // Each format is broken twice, once where reading the header fails and once where the image
    // itself fails to decode. The prefixes tell the two apart.
    const Case cases[] = {
        // The header cut short, then the pixels.
        {"a.png", headOf(pngBytes, 20), "PNG", "libpng: can't read the PNG file: "},
        {"b.png", headOf(pngBytes, pngBytes.size() - 20), "PNG", "libpng: can't decode the PNG file: "},
        {"c.jpg", headOf(jpgBytes, 30), "JPEG", "libjpeg: can't read the JPEG file: "},
        {"d.jpg", headOf(jpgBytes, jpgBytes.size() / 2), "JPEG", "libjpeg: can't decode the JPEG file: "},
        {"e.gif", "GIF89a\x03", "GIF", "giflib: can't read the GIF file: "},
        {"f.gif", std::string("GIF89a\x03\x00\x02\x00\x00\x00\x00\x3B", 14), "GIF", "giflib: can't decode the GIF file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(writeBytes(path, c.bytes));
        BufferSink sink;
        why.clear();
        EXPECT_FALSE(pictures.decode(path.c_str(), c.format.c_str(), sink, &why));
        // why must begin with the case's prefix and then carry more text, the codec's own reason,
        // and must never mention GDI.
        EXPECT_EQ(why.compare(0, c.prefix.size(), c.prefix), 0) << why;
        EXPECT_GT(why.size(), c.prefix.size()) << why;  // with the codec's reason
        EXPECT_EQ(why.find("GDI"), std::string::npos) << why;
    }
    BufferSink sink;
    // A missing file gets this exact wording, and the sink is never asked for a buffer.
    EXPECT_FALSE(pictures.decode(dir.file("none.png").c_str(), "PNG", sink, &why));
    EXPECT_EQ(why, "the file does not exist");
    EXPECT_EQ(sink.asked, 0);
}

TEST_F(LeanPictures, FailedEncodingsNameTheFile) {
    // 70000 pixels cover both the 70000 × 1 case and 256 × 256 = 65536.
    const std::vector<uint32_t> pixels(70000, 0xFF000000u);
    std::string why;
    // Wider than JPEG allows.
    const std::string wide = dir.file("wide.jpg");
    EXPECT_FALSE(pictures.encode(pixels.data(), 70000, 1, vx::PictureFormat::kJpeg, 75, wide.c_str(), &why));
    // The message must start with this prefix naming the file.
    EXPECT_EQ(why.rfind("libjpeg: can't encode " + wide + ": ", 0), 0u) << why;
    // A device that is always full: the write fails whichever encoder writes.
    for (const auto format : {vx::PictureFormat::kJpeg, vx::PictureFormat::kPng}) {
        why.clear();
        // /dev/full accepts the open but fails every write, so both encoders fail while writing.
        // The message must name the path.
        EXPECT_FALSE(pictures.encode(pixels.data(), 256, 256, format, 75, "/dev/full", &why));
        EXPECT_NE(why.find("/dev/full"), std::string::npos) << why;
    }
    // A folder that does not exist.
    const std::string missing = dir.file("no/such.png");
    // Opening the file fails because the folder is missing. The message must name the path.
    EXPECT_FALSE(pictures.encode(pixels.data(), 2, 2, vx::PictureFormat::kPng, 75, missing.c_str(), &why));
    EXPECT_NE(why.find(missing), std::string::npos) << why;
}

}  // namespace
