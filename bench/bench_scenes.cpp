// The search cases of bench/scenes.h on the real scenes and on noise, through the core of
// libveskar.so on the lean desktop, under each kernel body, against the physical floor measured in
// the same run. Usage: bench_scenes [SCENE_FOLDER [RUNS]] (scripts/bench.sh makes the scenes).
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "exports/library.h"
#include "frame/cpu_level.h"
#include "platform/memory/memory_desktop.h"
#include "scenes.h"

namespace {

// A namespace global so that the captureless lambdas in main, which must convert to plain function
// pointers for api, can reach the library; main sets it before any of them is called.
vx::Library* lib = nullptr;

// Thread CPU time in seconds: tv_sec plus tv_nsec scaled by 1e-9, so 2 s and 500000000 ns give
// 2.5.
double ThreadCpu() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Writes the scene into snapshot slot 1 at 4 bytes per pixel, with bounds covering the whole
// kWidth x kHeight frame; if resize fails it returns false before any pixel or bound is set.
bool Load(const vxbench::Scene& s) {
    vx::CSnapShot& slot = lib->m_Snapshots.SnapShotTable[1];
    if (!slot.resize(s.pixels.size() * 4)) return false;
    std::memcpy(slot.m_pPixels, s.pixels.data(), s.pixels.size() * 4);
    slot.m_Width = vxbench::kWidth;
    slot.m_Height = vxbench::kHeight;
    slot.m_Left = slot.m_Top = 0;
    slot.m_Right = vxbench::kWidth - 1;
    slot.m_Bottom = vxbench::kHeight - 1;
    slot.m_hWnd = lib->m_Snapshots.CurrentWindow;
    return true;
}

// Any name other than "sse2" or "avx2", including an unknown VX_BODY value, selects kAvx512.
void UseBody(const std::string& body) {
    lib->m_Cpu = body == "sse2"   ? vx::CpuLevel::kSse2
                 : body == "avx2" ? vx::CpuLevel::kAvx2
                                  : vx::CpuLevel::kAvx512;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "build/bench-scenes";
    // atoi yields 0 for text that is not a number.
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    char scratch[] = "/tmp/veskar-bench-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so scratch names the new folder from here on.
    if (!mkdtemp(scratch)) return 1;
    vx::MemoryDesktop desk;
    auto owned = std::make_unique<vx::Library>(desk.platform(), std::string(scratch) + "/TRACER.TXT");
    lib = owned.get();

    vxbench::Api api{};
    api.AddColor = [](int c) { return lib->addColor(c); };
    api.ResetColors = [] { lib->resetColors(); };
    api.GenericColorSearch = [](int size, int* n, int* x, int* y, int color, int shade, int slot) {
        return lib->genericColorSearch(size, n, x, y, color, shade, slot);
    };
    api.ColorPixelSearch = [](int* x, int* y, int color, int slot) {
        return lib->colorPixelSearch(x, y, color, slot);
    };
    api.ColorCount = [](int color, int slot, int shade) { return lib->colorCount(color, slot, shade); };
    api.KeepColor = [](int slot, int color, int shade) { return lib->keepColor(slot, color, shade); };
    // The library's bool result is narrowed to 1 or 0 to match the unsigned char the api slot
    // returns.
    api.DuplicateSnapShot = [](int a, int b) -> unsigned char {
        return lib->duplicateSnapShot(a, b) ? 1 : 0;
    };
    api.Load = Load;
    api.bodies = {"sse2"};
    // Each wider body is listed only when the running CPU reports that level.
    if (vx::detectCpuLevel() >= vx::CpuLevel::kAvx2) api.bodies.push_back("avx2");
    if (vx::detectCpuLevel() >= vx::CpuLevel::kAvx512) api.bodies.push_back("avx512");
    // VX_BODY narrows the run to one body.
    if (const char* body = std::getenv("VX_BODY")) api.bodies = {body};
    api.UseBody = UseBody;
    api.Clock = ThreadCpu;
    api.clockName = "thread CPU time";

    std::printf("libveskar core (native), 1920 x 1080\n");
    vxbench::RunCases(api, vxbench::LoadScenes(folder), runs);
    // The library is destroyed first, so its tracer file can be removed and rmdir, which needs an
    // empty folder, can succeed.
    owned.reset();
    std::remove((std::string(scratch) + "/TRACER.TXT").c_str());
    rmdir(scratch);
    return 0;
}
