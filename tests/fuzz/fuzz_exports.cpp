// Reads a byte string as a sequence of export calls with their arguments and runs them on a fresh
// library over a small test desktop of a few windows. Used by libFuzzer (scripts/fuzz.sh) and by the
// replay driver that runs the corpus as an ordinary test.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exports/library.h"
#include "support/fake_desktop.h"

namespace {

// Hands out argument values from the input; past its end every value is 0.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool done() const { return m_Pos >= m_Size; }
    uint8_t byte() { return m_Pos < m_Size ? m_Data[m_Pos++] : 0; }
    // Up to `count` bytes of the input as they are (fewer at its end).
    std::string bytes(size_t count) {
        const size_t n = count < m_Size - m_Pos ? count : m_Size - m_Pos;
        std::string out(reinterpret_cast<const char*>(m_Data + m_Pos), n);
        m_Pos += n;
        return out;
    }
    int32_t raw() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return static_cast<int32_t>(v);
    }
    // Mostly values that matter (edges, small coordinates, slot numbers), sometimes anything.
    int32_t integer() {
        static const int32_t kSpecial[] = {
            0,           1,  -1, 2,  3,  5,   1023, 1024,     INT_MIN,    INT_MAX, INT_MIN + 1,
            INT_MAX - 1, 46, 27, 45, 26, 255, 256,  0xFFFFFF, 0x7FFFFFFF, 65536,   -65536};
        const uint8_t k = byte();
        if (k < 64) return k % 40;  // small coordinates and counts
        if (k < 128) return kSpecial[k % (sizeof kSpecial / sizeof kSpecial[0])];
        if (k < 160) return static_cast<int32_t>(byte()) - 20;  // around the edges
        return raw();
    }
    int32_t slot() {
        const uint8_t k = byte();
        return k < 200 ? k % 8 : integer();
    }
    int32_t color() {
        static const int32_t kColors[] = {
            0,          -1,         0x00FF0000, 0x0000FF00,
            0x000000FF, 0x00102030, 0x12345678, static_cast<int32_t>(0xFF000000u),
            0x00FFFFFF, 0x00F8F8F8};
        const uint8_t k = byte();
        return k < 128 ? kColors[k % (sizeof kColors / sizeof kColors[0])] : raw();
    }

  private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
};

// A fresh temporary folder per input for the files the library writes.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/veskar-fuzz-XXXXXX";
        path = mkdtemp(pattern) ? pattern : "/tmp";
    }
    ~Scratch() {
        std::string cmd = "rm -rf '" + path + "'";
        if (path != "/tmp" && std::system(cmd.c_str()) != 0) {
        }
    }
    std::string path;
};

int* maybe(Reader& in, int* valid) { return in.byte() % 8 == 0 ? nullptr : valid; }

// Paints a recognisable scene: stripes, a few colours the searches look for, a red and a blue ring.
void paintScene(vx::FakeDesktop& desk) {
    for (int y = 0; y < desk.screenHeight(); ++y)
        for (int x = 0; x < desk.screenWidth(); ++x)
            desk.setScreenPixel(x, y,
                                ((x / 7 + y / 5) % 3 == 0)
                                    ? 0x00102030u
                                    : static_cast<uint32_t>((x * 2654435761u) ^ y) & 0x00F0F0F0u);
    desk.fillScreen({60, 40, 66, 46}, 0x00FF0000);
    for (int dx = -20; dx <= 20; ++dx) {
        desk.setScreenPixel(150 + dx, 100, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Scratch scratch;
    vx::FakeDesktop desk(320, 240, 32);
    paintScene(desk);
    vx::Hwnd windows[4] = {desk.desktopWindow(),
                           desk.addWindow({10, 10, 210, 160}, {14, 34, 206, 156}, "first"),
                           desk.addWindow({100, 50, 300, 230}, {100, 50, 300, 230}, "second"), nullptr};
    windows[3] = desk.addWindow({0, 0, 50, 50}, {5, 5, 45, 45}, "gone");
    desk.destroyWindow(windows[3]);  // a handle that names no window any more
    vx::Library lib(desk.platform(), scratch.path + "/TRACER.TXT");

    int values[8] = {};
    for (int ops = 0; ops < 96 && !in.done(); ++ops) {
        for (int& v : values) v = in.integer();
        int* p = values;
        const uint8_t op = in.byte();
        // The picture files take the last 16 operation bytes: 240 and up.
        switch (op < 240 ? op % 42 : 42 + op % 3) {
            case 0:
                lib.SetDebugMode(in.integer());
                break;
            case 1:
                lib.DebugTrace(in.byte() % 4 ? "fuzz %d %s %n trace\n" : nullptr);
                break;
            case 2:
                lib.DebugError(in.byte() % 4 ? "fuzz error %s\n" : nullptr);
                break;
            case 3:
                (void)lib.GetLastErrorMsg();
                (void)lib.VxVersion();
                (void)lib.GetLastFileSuffix();
                break;
            case 4:
                std::free(lib.VxTest());
                break;
            case 5:
                lib.SetHWnd(windows[in.byte() % 4], in.byte() & 1);
                break;
            case 6:
            case 7: {
                // Captures: mostly rectangles that fit the windows, sometimes anything.
                const int32_t s = in.slot();
                if (in.byte() % 2)
                    lib.SnapShot(0, 0, 0, 0, s);
                else
                    lib.SnapShot(in.integer(), in.integer(), in.integer(), in.integer(), s);
                break;
            }
            case 8:
                lib.GetRawData(in.slot(), maybe(in, &p[0]));
                break;
            case 9:
                lib.VxGetPixel(in.integer(), in.integer(), in.slot());
                break;
            case 10:
                lib.VxSetPixel(in.integer(), in.integer(), in.color(), in.slot());
                break;
            case 11:
                lib.DuplicateSnapShot(in.slot(), in.slot());
                break;
            case 12: {
                const int n = in.byte() % 2 ? 1 : 300;  // sometimes fill the list up to its capacity
                for (int i = 0; i < n; ++i) lib.AddColor(in.color());
                break;
            }
            case 13:
                lib.RemoveColor(in.color());
                break;
            case 14:
                lib.ResetColors();
                break;
            case 15:
                lib.setDofusDistanceMode(in.byte() & 1);
                break;
            case 16: {
                const int n = in.byte() % 2 ? 1 : 300;
                for (int i = 0; i < n; ++i)
                    lib.AddExcludedArea(in.integer(), in.integer(), in.integer(), in.integer());
                break;
            }
            case 17:
                lib.ResetExcludedAreas();
                break;
            case 18:
                lib.IsExcluded(in.integer(), in.integer(), windows[in.byte() % 4]);
                break;
            case 19:
            case 20:
                lib.GenericColorSearch(in.integer(), maybe(in, &p[0]), maybe(in, &p[1]), maybe(in, &p[2]),
                                       in.color(), in.integer(), in.slot());
                break;
            case 21:
                lib.ColorPixelSearch(maybe(in, &p[0]), maybe(in, &p[1]), in.color(), in.slot());
                break;
            case 22:
                lib.ColorsPixelSearch(maybe(in, &p[0]), maybe(in, &p[1]), in.slot());
                break;
            case 23:
                lib.ColorsSearch(in.integer(), maybe(in, &p[0]), maybe(in, &p[1]), maybe(in, &p[2]),
                                 in.slot());
                break;
            case 24:
                lib.ProgressiveSearch(in.integer(), maybe(in, &p[0]), in.integer(), maybe(in, &p[1]),
                                      maybe(in, &p[2]), in.color(), in.integer(), in.slot());
                break;
            case 25:
                lib.ColorCount(in.color(), in.slot(), in.integer());
                break;
            case 26:
                lib.FindRedCircle(maybe(in, &p[0]), maybe(in, &p[1]), in.slot(), in.byte() & 1);
                break;
            case 27:
                lib.FindBlueCircle(maybe(in, &p[0]), maybe(in, &p[1]), in.slot(), in.byte() & 1);
                break;
            case 28:
                lib.HasChanged(in.slot(), in.slot());
                break;
            case 29:
                lib.LocalizeChanges(in.slot(), in.slot(), maybe(in, &p[0]), maybe(in, &p[1]),
                                    maybe(in, &p[2]), maybe(in, &p[3]), maybe(in, &p[4]));
                break;
            case 30:
                lib.KeepChanges(in.slot(), in.slot());
                break;
            case 31:
                lib.KeepColor(in.slot(), in.color(), in.integer());
                break;
            case 32:
            case 33: {
                // Short, long and missing file names, always inside the scratch folder.
                const uint8_t k = in.byte();
                std::string name = scratch.path + "/shot";
                if (k % 3 == 1) name += std::string(200 + in.byte() * 8, 'n');
                const char* file = k % 5 == 4 ? nullptr : name.c_str();
                if (op % 42 == 32)
                    lib.SaveBMP(in.slot(), file);
                else
                    lib.SaveJPG(in.slot(), file, in.integer());
                break;
            }
            case 34:
                lib.DrawSnapShot(in.slot());
                break;
            case 35:
                lib.StartGDIplus();
                break;
            case 36:
                lib.StopGDIplus();
                break;
            case 37:
                desk.setDepth((in.byte() % 3 == 0) ? 16 : (in.byte() % 2 ? 8 : 32));
                break;
            case 38: {
                using Op = vx::FakeDesktop::Op;
                desk.failAfter(static_cast<Op>(in.byte() % (static_cast<int>(Op::PrintWindow) + 1)),
                               in.byte() % 4);
                break;
            }
            case 39:
                desk.clearFailures();
                break;
            case 40:
                // Small pieces: the coordinates are mostly below 40.
                lib.CropSnapShot(in.slot(), in.integer(), in.integer(), in.integer(), in.integer(),
                                 in.slot());
                break;
            case 41:
                lib.ImageSearch(in.slot(), maybe(in, &p[0]), maybe(in, &p[1]), in.integer(), in.color(),
                                in.integer(), in.slot());
                break;
            case 42: {
                // LoadSnapShot of a file made of the next bytes of the input (a 16-bit length first),
                // or of a file the library wrote.
                const int32_t s = in.slot();
                size_t length = static_cast<size_t>(in.byte()) << 8;
                length |= in.byte();
                const std::string content = in.bytes(length);
                const std::string file = scratch.path + "/picture";
                if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
                    std::fwrite(content.data(), 1, content.size(), f);
                    std::fclose(f);
                }
                static const char* const kOthers[] = {"/shot.png", "/shot.bmp", "/shot.jpg", "/missing"};
                const uint8_t k = in.byte();
                const std::string other = scratch.path + kOthers[k % 4];
                lib.LoadSnapShot(k < 192 ? file.c_str() : k < 250 ? other.c_str() : nullptr, s);
                break;
            }
            case 43: {
                const uint8_t k = in.byte();
                const std::string name = scratch.path + "/shot";
                lib.SavePNG(in.slot(), k % 5 == 4 ? nullptr : name.c_str());
                break;
            }
            case 44:
                lib.SetCaptureMode(in.byte() % 3);  // 2 is refused
                break;
        }
    }
    return 0;
}
