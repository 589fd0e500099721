// The lean desktop of libveskar.so against the test desktop: the same export calls give the same
// results, out-arguments, slots, files, trace and console text on both; and where its own output goes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "exports/library.h"
#include "platform/memory/memory_desktop.h"
#include "support/fake_desktop.h"
#include "support/lib_fixture.h"

namespace {

// Runs a block with `folder` as the current directory, so that file names in traces are the same
// whichever folder a run writes into.
class InFolder {
  public:
    explicit InFolder(const std::string& folder) {
        if (!getcwd(m_Previous, sizeof m_Previous)) m_Previous[0] = '\0';
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~InFolder() {
        if (m_Previous[0] && chdir(m_Previous) != 0) ADD_FAILURE() << "cannot go back to " << m_Previous;
    }

  private:
    char m_Previous[PATH_MAX];
};

uint64_t fnv(const void* data, size_t bytes, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    return h;
}

// Random export calls with arguments that reach the desktop's paths: captures of the screen and of
// windows that do not exist, snapshots painted and drawn back, searches of what was drawn, files.
class Script {
  public:
    Script(vx::Library& lib, vx::Hwnd desktop, uint32_t seed) : m_Lib(lib), m_Desktop(desktop), m_Rng(seed) {}

    // One line per call: what was called, the result and the out-arguments.
    std::string run(int calls) {
        for (int i = 0; i < calls; ++i) step();
        // What the screen and every slot hold at the end.
        m_Lib.SetHWnd(reinterpret_cast<vx::Hwnd>(uintptr_t{0x1234}), true);
        m_Lib.SetHWnd(nullptr, true);
        m_Log << "screen " << m_Lib.SnapShot(0, 0, 0, 0, 0) << '\n';
        for (int n = 0; n < kSlots; ++n) logSlot(n);
        return m_Log.str();
    }

  private:
    static constexpr int kSlots = 5;

    int below(int n) { return static_cast<int>(m_Rng() % static_cast<uint32_t>(n)); }
    int slot() { return below(12) == 0 ? (below(2) ? -1 : 1024) : below(kSlots); }
    int x() { return below(8) == 0 ? below(40) - 20 + (below(2) ? 1920 : 0) : below(400); }
    int y() { return below(8) == 0 ? below(40) - 20 + (below(2) ? 1080 : 0) : below(300); }
    int color() {
        static const int kColors[] = {0, 0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0xFFFFFF, 0x12345678};
        return below(4) ? kColors[below(7)] : static_cast<int>(m_Rng() & 0xFFFFFF);
    }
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
    void logSlot(int n) {
        int size = -1;
        const uint32_t* pixels = m_Lib.GetRawData(n, &size);
        const vx::CSnapShot& s = m_Lib.snapshots.SnapShotTable[n];
        m_Log << "slot " << n << ' ' << (pixels != nullptr) << ' ' << size << ' ' << s.m_Left << ','
              << s.m_Top << ',' << s.m_Right << ',' << s.m_Bottom << ' ' << s.m_ScreenX << ',' << s.m_ScreenY
              << ' ' << (pixels ? fnv(pixels, size_t(s.m_Width) * s.m_Height * 4) : 0) << '\n';
    }

    void step() {
        int a = 0, b = 0, c = 0, d = 0, e = 0;
        std::ostringstream& log = m_Log;
        switch (below(24)) {
            case 0: {
                static const int kModes[] = {0, 2, 3, 6, 0x0A, 0x12, 0x22, 0x42, 0x82, 0x86};
                const int mode = kModes[below(10)];
                log << "SetDebugMode " << mode << ' ' << m_Lib.SetDebugMode(mode);
                break;
            }
            case 1: {
                const vx::Hwnd w = window();
                const bool client = below(2);
                m_Lib.SetHWnd(w, client);
                log << "SetHWnd " << (w == m_Desktop ? "desktop" : w ? "other" : "null") << ' ' << client;
                break;
            }
            case 2:
            case 3:
            case 4: {
                const int n = slot();
                if (below(10) == 0) {
                    log << "SnapShot whole " << n << ' ' << m_Lib.SnapShot(0, 0, 0, 0, n);
                } else {
                    const int l = x(), t = y(), r = l + below(120) - 2, bt = t + below(90) - 2;
                    log << "SnapShot " << l << ',' << t << ',' << r << ',' << bt << ' ' << n << ' '
                        << m_Lib.SnapShot(l, t, r, bt, n);
                }
                break;
            }
            case 5:
                log << "VxGetPixel " << m_Lib.VxGetPixel(x(), y(), slot());
                break;
            case 6: {
                // A block of one colour, so that searches have spots to find once it is drawn back.
                const int n = slot(), l = x(), t = y(), w = 1 + below(8), h = 1 + below(8), col = color();
                int set = 0;
                for (int j = 0; j < h; ++j)
                    for (int i = 0; i < w; ++i) set += m_Lib.VxSetPixel(l + i, t + j, col, n);
                log << "VxSetPixel block " << set;
                break;
            }
            case 7:
                log << "DuplicateSnapShot " << m_Lib.DuplicateSnapShot(slot(), slot());
                break;
            case 8:
                log << "colors " << m_Lib.AddColor(color()) << ' '
                    << (below(4) ? m_Lib.RemoveColor(color()) : (m_Lib.ResetColors(), -1));
                break;
            case 9:
                if (below(4) == 0) m_Lib.ResetExcludedAreas();
                a = x(), b = y();
                m_Lib.AddExcludedArea(a, b, a + below(30), b + below(30));
                log << "IsExcluded " << m_Lib.IsExcluded(x(), y(), window());
                break;
            case 10:
            case 11:
                a = 1 + below(30), b = x(), c = y();
                log << "GenericColorSearch "
                    << m_Lib.GenericColorSearch(1 + below(5), &a, &b, &c, below(3) ? color() : -1, below(12),
                                                slot())
                    << ' ' << a << ',' << b << ',' << c;
                break;
            case 12:
                a = x(), b = y();
                log << "ColorPixelSearch " << m_Lib.ColorPixelSearch(&a, &b, color(), slot()) << ' ' << a
                    << ',' << b;
                a = x(), b = y();
                log << " ColorsPixelSearch " << m_Lib.ColorsPixelSearch(&a, &b, slot()) << ' ' << a << ','
                    << b;
                break;
            case 13:
                a = 1 + below(10), b = x(), c = y();
                log << "ColorsSearch " << m_Lib.ColorsSearch(1 + below(4), &a, &b, &c, slot()) << ' ' << a
                    << ',' << b << ',' << c;
                a = 1 + below(6), b = x(), c = y();
                log << " ProgressiveSearch "
                    << m_Lib.ProgressiveSearch(1 + below(4), &a, 8, &b, &c, color(), below(10), slot()) << ' '
                    << a << ',' << b << ',' << c;
                break;
            case 14:
                log << "ColorCount " << m_Lib.ColorCount(color(), slot(), below(20));
                break;
            case 15:
                a = x(), b = y();
                log << "FindRedCircle " << m_Lib.FindRedCircle(&a, &b, slot(), below(2)) << ' ' << a << ','
                    << b;
                a = x(), b = y();
                log << " FindBlueCircle " << m_Lib.FindBlueCircle(&a, &b, slot(), below(2)) << ' ' << a << ','
                    << b;
                break;
            case 16:
                log << "HasChanged " << m_Lib.HasChanged(slot(), slot());
                log << " LocalizeChanges " << m_Lib.LocalizeChanges(slot(), slot(), &a, &b, &c, &d, &e) << ' '
                    << a << ',' << b << ',' << c << ',' << d << ',' << e;
                break;
            case 17:
                log << "KeepChanges " << m_Lib.KeepChanges(slot(), slot());
                log << " KeepColor " << m_Lib.KeepColor(slot(), below(2) ? color() : -1, below(10));
                break;
            case 18:
                log << "SaveBMP " << m_Lib.SaveBMP(slot(), "shot");
                break;
            case 19:
                log << "SaveJPG " << m_Lib.SaveJPG(slot(), below(4) ? "shot" : "a/shot", below(120));
                break;
            case 20:
            case 21:
                log << "DrawSnapShot " << m_Lib.DrawSnapShot(slot());
                break;
            case 22:
                if (below(2))
                    m_Lib.StartGDIplus();
                else
                    m_Lib.StopGDIplus();
                log << "GDI+";
                break;
            case 23:
                log << "DebugError " << m_Lib.DebugError(below(2) ? "50% done" : nullptr) << ' '
                    << m_Lib.DebugTrace("a user line\n") << ' ' << m_Lib.GetLastErrorMsg();
                break;
        }
        log << '\n';
    }

    vx::Library& m_Lib;
    vx::Hwnd m_Desktop;
    std::mt19937 m_Rng;
    std::ostringstream m_Log;
};

// What a run leaves behind: the log of its calls, its trace without the dated banner, its console
// text and the files it wrote.
struct Outcome {
    std::string calls, trace, console;
    std::map<std::string, std::string> files;
};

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
    const size_t banner = out.trace.find("Started");
    if (banner != std::string::npos) out.trace.erase(0, out.trace.find('\n', banner));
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

TEST(MemoryDesktop, ExportsBehaveAsOnTheTestDesktop) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        vx::FakeDesktop fake;
        const Outcome expected =
            run(fake.platform(), fake.desktopWindow(), seed, [&] { return fake.console; });
        vx::MemoryDesktop lean;
        testing::internal::CaptureStderr();
        const Outcome actual = run(lean.platform(), lean.desktopWindow(), seed,
                                   [] { return testing::internal::GetCapturedStderr(); });
        EXPECT_EQ(actual.calls, expected.calls);
        EXPECT_EQ(actual.trace, expected.trace);
        EXPECT_EQ(actual.console, expected.console);
        EXPECT_EQ(actual.files.size(), expected.files.size());
        for (const auto& [name, bytes] : expected.files) {
            auto it = actual.files.find(name);
            ASSERT_NE(it, actual.files.end()) << name;
            EXPECT_TRUE(it->second == bytes) << name << " differs";
        }
        // The scripts must reach what they compare: traces, written files, found spots.
        EXPECT_NE(expected.trace.find("SnapShot : Success"), std::string::npos);
        EXPECT_FALSE(expected.files.empty());
    }
}

TEST(MemoryDesktop, ConsoleGoesToStandardErrorAndMessageBoxesNowhere) {
    vx::MemoryDesktop lean;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    lean.consoleWrite("a trace line\n");
    lean.messageBox("an error", "DEBUG");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a trace line\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
