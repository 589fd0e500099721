// The extern "C" layer: converts ABI types, lets no exception reach the host, and calls the one
// process-wide library instance. One function per line of exports.txt, in the same order.
#define VESKAR_BUILDING 1
#include <utility>

#include "exports/guard.h"
#include "exports/instance.h"
#include "veskar.h"

namespace {

using vx::instance;

// An export body under the edge's catch-all; `name` is the export's (__func__), for the trace.
template <class R, class F>
R guarded(const char* name, R failure, F&& body) noexcept {
    // Forwards to the shared guard with the library passed as a function pointer, so the guard
    // calls it only when it must trace an exception. R is named explicitly at each call site, so a
    // literal failure value such as nullptr or "" takes the export's own return type.
    return vx::guarded<R>(&vx::instance, name, failure, std::forward<F>(body));
}

// Overload for exports that return nothing: an exception is traced and the call simply returns, so
// the host gets no sign of it but the trace.
template <class F>
void guarded(const char* name, F&& body) noexcept {
    vx::guarded(&vx::instance, name, std::forward<F>(body));
}

}  // namespace

extern "C" {

// Every export follows this pattern. __func__ gives the export's own name, here "SetDebugMode",
// which a failure line uses as in "SetDebugMode failed : not enough memory". The lambda captures
// the arguments by reference, which holds because it runs before the export returns.
VX_API int SetDebugMode(int mode) {
    return guarded<int>(__func__, 0, [&] { return instance().setDebugMode(mode); });
}

// A null text still reaches the library, which traces its own error line and returns that result
// instead of failing here.
VX_API int DebugTrace(const char* text) {
    return guarded<int>(__func__, 0, [&] { return instance().debugTrace(text); });
}

VX_API int DebugError(const char* text) {
    return guarded<int>(__func__, 0, [&] { return instance().debugError(text); });
}

// On an exception the host gets null rather than an empty message, so a caller must check the
// pointer before reading it.
VX_API const char* GetLastErrorMsg(void) {
    return guarded<const char*>(__func__, nullptr, [&] { return instance().getLastErrorMsg(); });
}

VX_API const char* VxVersion(void) {
    return guarded<const char*>(__func__, nullptr, [&] { return instance().vxVersion(); });
}

// The record comes back freshly allocated and owned by the caller; null means either short memory
// inside the library or an exception caught here.
VX_API int* VxTest(void) {
    return guarded<int*>(__func__, nullptr, [&] { return instance().vxTest(); });
}

// The library answers 0 in every case, so this failure value is also the normal result.
VX_API int GetLastFileSuffix(void) {
    return guarded<int>(__func__, 0, [&] { return instance().getLastFileSuffix(); });
}

// Any non-zero vx_bool counts as true; the handle is only cast to the library's Hwnd type.
VX_API void SetHWnd(vx_hwnd hWnd, vx_bool bClientOnly) {
    guarded(__func__, [&] { instance().setHWnd(static_cast<vx::Hwnd>(hWnd), bClientOnly != 0); });
}

// An exception yields 0, and the host cannot tell it from a 0 the library returns except through
// GetLastErrorMsg, where the guard traces the reason.
VX_API int SnapShot(int left, int top, int right, int bottom, int NoSnapShot) {
    return guarded<int>(__func__, 0,
                        [&] { return instance().snapShot(left, top, right, bottom, NoSnapShot); });
}

// The static_cast compiles only where uint32_t and unsigned int are the same type, so the
// library's pointer is handed over unchanged; pSize is passed on as given.
VX_API unsigned int* GetRawData(int NoSnapShot, int* pSize) {
    return guarded<unsigned int*>(__func__, nullptr, [&] {
        return static_cast<unsigned int*>(instance().getRawData(NoSnapShot, pSize));
    });
}

// -1 rather than 0 on an exception, so the failure result differs from a pixel whose value is 0.
VX_API int VxGetPixel(int x, int y, int Snap) {
    return guarded<int>(__func__, -1, [&] { return instance().vxGetPixel(x, y, Snap); });
}

// The library's bool becomes exactly 1 or 0, the same range as the failure value.
VX_API vx_bool VxSetPixel(int x, int y, int Color, int Snap) {
    return guarded<vx_bool>(
        __func__, 0, [&] { return static_cast<vx_bool>(instance().vxSetPixel(x, y, Color, Snap) ? 1 : 0); });
}

VX_API vx_bool DuplicateSnapShot(int src, int dest) {
    return guarded<vx_bool>(
        __func__, 0, [&] { return static_cast<vx_bool>(instance().duplicateSnapShot(src, dest) ? 1 : 0); });
}

VX_API int CropSnapShot(int NoSrc, int left, int top, int right, int bottom, int NoDest) {
    return guarded<int>(__func__, 0,
                        [&] { return instance().cropSnapShot(NoSrc, left, top, right, bottom, NoDest); });
}

VX_API int AddColor(int Color) {
    return guarded<int>(__func__, 0, [&] { return instance().addColor(Color); });
}

VX_API int RemoveColor(int Color) {
    return guarded<int>(__func__, 0, [&] { return instance().removeColor(Color); });
}

// A failure here leaves only the traced line, since the export has no result to carry it.
VX_API void ResetColors(void) {
    guarded(__func__, [&] { instance().resetColors(); });
}

// Any non-zero value becomes true; the circle marker searches read this flag from the match state
// at each call.
VX_API void setDofusDistanceMode(vx_bool bDofusMode) {
    guarded(__func__, [&] { instance().setDofusDistanceMode(bDofusMode != 0); });
}

// The library records the area together with the current target window, which SetHWnd sets.
VX_API void AddExcludedArea(int left, int top, int right, int bottom) {
    guarded(__func__, [&] { instance().addExcludedArea(left, top, right, bottom); });
}

VX_API void ResetExcludedAreas(void) {
    guarded(__func__, [&] { instance().resetExcludedAreas(); });
}

// Unlike AddExcludedArea, which uses the current target, this export takes the window from the
// caller.
VX_API vx_bool IsExcluded(int x, int y, vx_hwnd hWnd) {
    return guarded<vx_bool>(__func__, 0, [&] {
        return static_cast<vx_bool>(instance().isExcluded(x, y, static_cast<vx::Hwnd>(hWnd)) ? 1 : 0);
    });
}

// NbPixel, X and Y are the host's pointers and are handed on unchanged; only the bool and handle
// arguments of other exports are converted.
VX_API int GenericColorSearch(int Size, int* NbPixel, int* X, int* Y, int Color, int ShadeVariation,
                              int NoSnapShot) {
    return guarded<int>(__func__, 0, [&] {
        return instance().genericColorSearch(Size, NbPixel, X, Y, Color, ShadeVariation, NoSnapShot);
    });
}

VX_API int ColorPixelSearch(int* X, int* Y, int Color, int NoSnapShot) {
    return guarded<int>(__func__, 0, [&] { return instance().colorPixelSearch(X, Y, Color, NoSnapShot); });
}

// Reaches the same library routine as ColorPixelSearch, with -1 in place of a colour.
VX_API int ColorsPixelSearch(int* X, int* Y, int NoSnapShot) {
    return guarded<int>(__func__, 0, [&] { return instance().colorsPixelSearch(X, Y, NoSnapShot); });
}

VX_API int ColorsSearch(int Size, int* NbPixel, int* X, int* Y, int NoSnapShot) {
    return guarded<int>(__func__, 0,
                        [&] { return instance().colorsSearch(Size, NbPixel, X, Y, NoSnapShot); });
}

VX_API int ProgressiveSearch(int SpotSize, int* MinPixels, int OptPixels, int* XRef, int* YRef, int Color,
                             int ShadeVariation, int NoSnapShot) {
    return guarded<int>(__func__, 0, [&] {
        return instance().progressiveSearch(SpotSize, MinPixels, OptPixels, XRef, YRef, Color, ShadeVariation,
                                            NoSnapShot);
    });
}

// The order here is colour, slot, shade, unlike the searches where the slot comes last; the
// library method keeps this same order.
VX_API int ColorCount(int Color, int NoSnapShot, int ShadeVariation) {
    return guarded<int>(__func__, 0,
                        [&] { return instance().colorCount(Color, NoSnapShot, ShadeVariation); });
}

VX_API int ImageSearch(int NoImage, int* X, int* Y, int ShadeVariation, int TransColor, int MaxMisses,
                       int NoSnapShot) {
    return guarded<int>(__func__, 0, [&] {
        return instance().imageSearch(NoImage, X, Y, ShadeVariation, TransColor, MaxMisses, NoSnapShot);
    });
}

// bStrict is narrowed to bool before the call and the found flag is widened back to 1 or 0.
VX_API vx_bool FindRedCircle(int* X, int* Y, int NoSnapShot, vx_bool bStrict) {
    return guarded<vx_bool>(__func__, 0, [&] {
        return static_cast<vx_bool>(instance().findRedCircle(X, Y, NoSnapShot, bStrict != 0) ? 1 : 0);
    });
}

VX_API vx_bool FindBlueCircle(int* X, int* Y, int NoSnapShot, vx_bool bStrict) {
    return guarded<vx_bool>(__func__, 0, [&] {
        return static_cast<vx_bool>(instance().findBlueCircle(X, Y, NoSnapShot, bStrict != 0) ? 1 : 0);
    });
}

// An exception gives 0, as it does in every comparison export.
VX_API int HasChanged(int NoSnapShot1, int NoSnapShot2) {
    return guarded<int>(__func__, 0, [&] { return instance().hasChanged(NoSnapShot1, NoSnapShot2); });
}

VX_API int LocalizeChanges(int NoSnapShot1, int NoSnapShot2, int* left, int* top, int* right, int* bottom,
                           int* NbChangedPixels) {
    return guarded<int>(__func__, 0, [&] {
        return instance().localizeChanges(NoSnapShot1, NoSnapShot2, left, top, right, bottom,
                                          NbChangedPixels);
    });
}

VX_API int KeepChanges(int NoSnapShot1, int NoSnapShot2) {
    return guarded<int>(__func__, 0, [&] { return instance().keepChanges(NoSnapShot1, NoSnapShot2); });
}

VX_API int KeepColor(int NoSnapShot, int Color, int ShadeVariation) {
    return guarded<int>(__func__, 0, [&] { return instance().keepColor(NoSnapShot, Color, ShadeVariation); });
}

VX_API vx_bool SaveBMP(int NoSnapShot, const char* FileName) {
    return guarded<vx_bool>(
        __func__, 0, [&] { return static_cast<vx_bool>(instance().saveBmp(NoSnapShot, FileName) ? 1 : 0); });
}

VX_API vx_bool SaveJPG(int NoSnapShot, const char* FileName, int Quality) {
    return guarded<vx_bool>(__func__, 0, [&] {
        return static_cast<vx_bool>(instance().saveJpg(NoSnapShot, FileName, Quality) ? 1 : 0);
    });
}

VX_API vx_bool DrawSnapShot(int NoSnapShot) {
    return guarded<vx_bool>(
        __func__, 0, [&] { return static_cast<vx_bool>(instance().drawSnapShot(NoSnapShot) ? 1 : 0); });
}

// StartGDIplus and StopGDIplus return nothing, so a refusal from the imaging backend or an
// exception shows only in the trace and GetLastErrorMsg.
VX_API void StartGDIplus(void) {
    guarded(__func__, [&] { instance().startGdiplus(); });
}

VX_API void StopGDIplus(void) {
    guarded(__func__, [&] { instance().stopGdiplus(); });
}

// The file name comes before the slot here, the reverse of the savers.
VX_API int LoadSnapShot(const char* FileName, int NoSnapShot) {
    return guarded<int>(__func__, 0, [&] { return instance().loadSnapShot(FileName, NoSnapShot); });
}

// SavePNG returns int while SaveBMP and SaveJPG return vx_bool, yet all three end as 1 or 0.
VX_API int SavePNG(int NoSnapShot, const char* FileName) {
    return guarded<int>(__func__, 0, [&] { return instance().savePng(NoSnapShot, FileName); });
}

// Returns the previous setting as 1 or 0; an exception also gives 0.
VX_API int SetMessageBoxes(int On) {
    return guarded<int>(__func__, 0, [&] { return instance().setMessageBoxes(On); });
}

// The only export whose failure is a non-null string: the literal "" has static storage, so a host
// may read it like a real file name.
VX_API const char* GetLastFileName(void) {
    return guarded<const char*>(__func__, "", [&] { return instance().getLastFileName(); });
}

VX_API void ClearLastError(void) {
    guarded(__func__, [&] { instance().clearLastError(); });
}

// -1 on an exception, keeping it apart from a 0 the library may return.
VX_API int SetCaptureMode(int Mode) {
    return guarded<int>(__func__, -1, [&] { return instance().setCaptureMode(Mode); });
}

// The every-match exports, ImageMisses and ColorMask fail with -1, leaving 0 free for the
// library's own results.
VX_API int ImageSearchAll(int NoImage, int XRef, int YRef, int ShadeVariation, int TransColor, int MaxMisses,
                          int NoSnapShot, int MaxResults, int* Results) {
    return guarded<int>(__func__, -1, [&] {
        return instance().imageSearchAll(NoImage, XRef, YRef, ShadeVariation, TransColor, MaxMisses,
                                         NoSnapShot, MaxResults, Results);
    });
}

VX_API int GenericColorSearchAll(int Size, int NbPixel, int XRef, int YRef, int Color, int ShadeVariation,
                                 int NoSnapShot, int MaxResults, int* Results) {
    return guarded<int>(__func__, -1, [&] {
        return instance().genericColorSearchAll(Size, NbPixel, XRef, YRef, Color, ShadeVariation, NoSnapShot,
                                                MaxResults, Results);
    });
}

VX_API int ColorRegions(int Color, int ShadeVariation, int MinPixels, int NoSnapShot, int MaxResults,
                        int* Results) {
    return guarded<int>(__func__, -1, [&] {
        return instance().colorRegions(Color, ShadeVariation, MinPixels, NoSnapShot, MaxResults, Results);
    });
}

VX_API int ChangedRegions(int NoSnapShot1, int NoSnapShot2, int Gap, int MinPixels, int MaxResults, int* Results) {
    return guarded<int>(__func__, -1, [&] {
        return instance().changedRegions(NoSnapShot1, NoSnapShot2, Gap, MinPixels, MaxResults, Results);
    });
}

VX_API int ImageMisses(int NoImage, int X, int Y, int ShadeVariation, int TransColor, int NoSnapShot) {
    return guarded<int>(__func__, -1, [&] {
        return instance().imageMisses(NoImage, X, Y, ShadeVariation, TransColor, NoSnapShot);
    });
}

VX_API int ImageSetSearchAll(const int* NoImages, int NbImages, int XRef, int YRef, int ShadeVariation,
                             int TransColor, int MaxMisses, int Flags, int NoSnapShot, int MaxResults, int* Results) {
    return guarded<int>(__func__, -1, [&] {
        return instance().imageSetSearchAll(NoImages, NbImages, XRef, YRef, ShadeVariation, TransColor, MaxMisses,
                                            Flags, NoSnapShot, MaxResults, Results);
    });
}

// Mask is the host's buffer and is passed on as given, together with Stride.
VX_API int ColorMask(int Color, int ShadeVariation, int NoSnapShot, unsigned char* Mask, int Stride) {
    return guarded<int>(__func__, -1, [&] { return instance().colorMask(Color, ShadeVariation, NoSnapShot, Mask, Stride); });
}

// PutSnapShot falls back to 0 rather than -1, unlike the exports just before it.
VX_API int PutSnapShot(const unsigned int* Pixels, int Width, int Height, int Stride, int NoSnapShot) {
    return guarded<int>(__func__, 0,
                        [&] { return instance().putSnapShot(Pixels, Width, Height, Stride, NoSnapShot); });
}

VX_API int GetSnapShotRect(int NoSnapShot, int* left, int* top, int* right, int* bottom) {
    return guarded<int>(__func__, 0,
                        [&] { return instance().getSnapShotRect(NoSnapShot, left, top, right, bottom); });
}

VX_API int GetTargetRect(int* left, int* top, int* right, int* bottom) {
    return guarded<int>(__func__, 0, [&] { return instance().getTargetRect(left, top, right, bottom); });
}

// -1 on an exception, like the every-match exports; the library checks the limit against its
// tracer and output state.
VX_API int SetPictureLimit(int MaxPixels) {
    return guarded<int>(__func__, -1, [&] { return instance().setPictureLimit(MaxPixels); });
}

}  // extern "C"
