/*
 * Helpers for tests that drive the library as a script host would. BoxWatcher's thread polls for
 * visible dialog-class windows of this process, stores each one's caption and first static text
 * under a mutex, and posts OK to it. PatternWindow copies a pixel vector into its client area
 * through a top-down 32-bit DIB on each paint. DllTest gives each test a fresh temporary current
 * directory and a freshly loaded library, and TearDown unloads the library before restoring the
 * directory.
 */
#include "dll_host.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace dlltest {

// The thread starts in the initializer list; m_Thread is the last member, so m_Stop, m_Mutex and
// m_Boxes are built before run() touches them.
BoxWatcher::BoxWatcher() : m_Thread([this] { run(); }) {}

BoxWatcher::~BoxWatcher() {
    // run() reads m_Stop on every pass, so join waits at most one box's close wait (200 x 5 ms)
    // plus a 10 ms sleep.
    m_Stop = true;
    m_Thread.join();
}

// Returns a copy taken under the lock, so the caller can read it while the thread keeps appending.
std::vector<std::pair<std::string, std::string>> BoxWatcher::boxes() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Boxes;
}

void BoxWatcher::clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Boxes.clear();
}

namespace {

struct Found {
    HWND box = nullptr;
    std::string caption;
};

BOOL CALLBACK findBox(HWND wnd, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    // #32770 is the dialog window class that message boxes use; returning FALSE stops the
    // enumeration at the first match.
    if (pid == GetCurrentProcessId() && std::string(cls) == "#32770" && IsWindowVisible(wnd)) {
        auto* f = reinterpret_cast<Found*>(param);
        char caption[256] = {};
        GetWindowTextA(wnd, caption, sizeof caption);
        f->box = wnd;
        f->caption = caption;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK findStatic(HWND child, LPARAM param) {
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (std::string(cls) == "Static") {
        char text[4096] = {};
        GetWindowTextA(child, text, sizeof text);
        // Static children with empty text are passed over, so the first one with text is kept.
        if (text[0]) {
            *reinterpret_cast<std::string*>(param) = text;
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

void BoxWatcher::run() {
    while (!m_Stop) {
        Found f;
        EnumWindows(findBox, reinterpret_cast<LPARAM>(&f));
        if (f.box) {
            std::string text;
            EnumChildWindows(f.box, findStatic, reinterpret_cast<LPARAM>(&text));
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Boxes.emplace_back(f.caption, text);
            }
            // The box's OK button.
            PostMessageA(f.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // Waits up to about a second for the box to close, so the next scan does not record it
            // a second time.
            for (int i = 0; i < 200 && IsWindow(f.box); ++i) Sleep(5);
        }
        Sleep(10);
    }
}

LRESULT CALLBACK PatternWindow::proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    // USERDATA is still 0 for messages that arrive before the constructor stores this, so those
    // paints get the default handling.
    auto* self = reinterpret_cast<PatternWindow*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (msg == WM_PAINT && self) {
        PAINTSTRUCT ps;
        // BeginPaint/EndPaint validate the update region so WM_PAINT stops repeating; paint() then
        // draws through its own DC.
        BeginPaint(wnd, &ps);
        EndPaint(wnd, &ps);
        self->paint();
        return 0;
    }
    // Reports the background as erased, so nothing is painted under the pattern between paints.
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcA(wnd, msg, wp, lp);
}

PatternWindow::PatternWindow(int x, int y, int clientW, int clientH, const char* title)
    : m_W(clientW), m_H(clientH), m_Pixels(static_cast<size_t>(clientW) * clientH, 0) {
    // The class is registered once per process and shared by every PatternWindow.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "VeskarPattern";
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        RegisterClassA(&wc);
        registered = true;
    }
    RECT r = {0, 0, clientW, clientH};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    // AdjustWindowRect turns the wanted client size into the outer size for this style, so the
    // client area comes out clientW x clientH unless the system widens the window.
    AdjustWindowRect(&r, style, FALSE);
    m_Hwnd = CreateWindowExA(WS_EX_TOPMOST, "VeskarPattern", title, style, x, y, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(m_Hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(m_Hwnd, SW_SHOWNORMAL);
    UpdateWindow(m_Hwnd);
    // Handles the show and paint messages before the constructor returns.
    pump(100);
}

PatternWindow::~PatternWindow() {
    DestroyWindow(m_Hwnd);
    pump(20);
}

void PatternWindow::paint() {
    HDC dc = GetDC(m_Hwnd);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = m_W;
    // A negative height makes the DIB top-down: m_Pixels row 0 is the top row.
    bi.bmiHeader.biHeight = -m_H;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // A 32-bit BI_RGB DIB reads each uint32 as 0x00RRGGBB, the format the tests use.
    SetDIBitsToDevice(dc, 0, 0, m_W, m_H, 0, 0, 0, m_H, m_Pixels.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(m_Hwnd, dc);
    // Flushes batched GDI calls, so a read of the screen right after sees the drawing.
    GdiFlush();
}

void PatternWindow::show(const std::vector<uint32_t>& pixels) {
    m_Pixels = pixels;
    // Paints before and after pumping, so the pattern is on screen whatever the pumped messages
    // did in between.
    paint();
    pump(30);
    paint();
}

void PatternWindow::fill(uint32_t rgb) { show(std::vector<uint32_t>(m_Pixels.size(), rgb)); }

void pump(int ms) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    // The do-while runs at least one round, even for ms 0.
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(5);
    } while (GetTickCount() < end);
}

int screenDepth() {
    HDC dc = GetDC(nullptr);
    const int bpp = GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
    return bpp;
}

uint32_t screenPixel(int x, int y) {
    HDC dc = GetDC(nullptr);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    // COLORREF holds 0x00BBGGRR; the channels are repacked as 0x00RRGGBB.
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

uint32_t displayed(uint32_t rgb) {
    const int depth = screenDepth();
    // Keeps the top five bits of each channel: 0x123456 becomes 0x103050.
    if (depth == 16) return rgb & 0xF8F8F8;
    if (depth == 8) {
        HDC dc = GetDC(nullptr);
        // At 8 bits the answer is the screen palette's nearest colour.
        const COLORREF c = GetNearestColor(dc, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        ReleaseDC(nullptr, dc);
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    return rgb & 0xFFFFFF;
}

unsigned nextGdiIndex() {
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    // The brush is deleted at once, so its table entry is free again and repeated calls return the
    // same index unless other handles are kept.
    const unsigned index = static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)) & 0xFFFF;
    DeleteObject(b);
    return index;
}

POINT clientOffset(HWND wnd) {
    RECT wr;
    GetWindowRect(wnd, &wr);
    POINT pt = {0, 0};
    ClientToScreen(wnd, &pt);
    // Client origin on screen minus the window's top-left: a window at (80, 90) with its client
    // area at (88, 121) gives (8, 31).
    return POINT{pt.x - wr.left, pt.y - wr.top};
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void DllTest::SetUp() {
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    m_PreviousDir = cwd;
    char tmp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, tmp);
    char dir[MAX_PATH] = {};
    // GetTempFileNameA with 0 creates a unique empty file; deleting it and making a directory of
    // that name gives a fresh, unique directory.
    GetTempFileNameA(tmp, "vx", 0, dir);
    DeleteFileA(dir);
    CreateDirectoryA(dir, nullptr);
    m_Dir = dir;
    // Files named without a path, TRACER.TXT among them, land in this directory until TearDown
    // restores m_PreviousDir.
    SetCurrentDirectoryA(m_Dir.c_str());
    reload();
}

void DllTest::TearDown() {
    unload();
    SetCurrentDirectoryA(m_PreviousDir.c_str());
}

void DllTest::unload() {
    if (dll) FreeLibrary(dll);
    dll = nullptr;
    // Resets every export pointer to null, so none points into the freed library.
    api = Api{};
}

void DllTest::reload() {
    unload();
    // By name, as a script host does: the DLL lies beside this program.
    dll = LoadLibraryA("Veskar.dll");
    ASSERT_NE(dll, nullptr) << "Veskar.dll could not be loaded";
// Each VX_EXPORT line of the list expands to one lookup and one assertion; a failing ASSERT_NE
// returns from reload, leaving the later pointers null.
#define VX_EXPORT(name)                                                          \
    api.name = reinterpret_cast<decltype(api.name)>(GetProcAddress(dll, #name)); \
    ASSERT_NE(api.name, nullptr) << #name " is not exported";
#include "veskar_exports.inc"
#undef VX_EXPORT
}

}  // namespace dlltest
