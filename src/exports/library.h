// The library object: all process-wide state, in start-up order, and one method per export.
// The exports use one static instance; tests make their own.
#pragma once

#include <cstdint>
#include <string>

#include "frame/chrono.h"
#include "frame/cpu_level.h"
#include "frame/frame.h"
#include "frame/test_hooks.h"
#include "frame/tracer.h"
#include "match/match_state.h"
#include "output/output_state.h"
#include "platform/platform.h"
#include "snapshot/snapshot.h"

namespace vx {

class Library {
  public:
    // Start-up runs as the members are constructed: stopwatch, slots, target window, tracer;
    // the rest are plain initial values. Destruction runs it backwards.
    explicit Library(Platform os, std::string tracePath = kTraceFileName);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    Frame frame() { return Frame{os, ProcessChrono, tracer, cpu}; }
    // What the entry point does at DLL_PROCESS_DETACH: ends an open imaging session, unless the
    // process is exiting, when the imaging module has already been detached and must not be called.
    void ProcessDetach(bool processExit = false);

    // Debugging and version
    int SetDebugMode(int mode);
    int DebugTrace(const char* text);
    int DebugError(const char* text);
    const char* GetLastErrorMsg();
    const char* VxVersion();
    int* VxTest();
    int GetLastFileSuffix();
    // Target window and capture
    void SetHWnd(Hwnd hWnd, bool bClientOnly);
    int SnapShot(int left, int top, int right, int bottom, int NoSnapShot);
    // Snapshot access
    uint32_t* GetRawData(int NoSnapShot, int* pSize);
    int VxGetPixel(int x, int y, int Snap);
    bool VxSetPixel(int x, int y, int Color, int Snap);
    bool DuplicateSnapShot(int src, int dest);
    int CropSnapShot(int NoSrc, int left, int top, int right, int bottom, int NoDest);
    // Colour list and distance mode
    int AddColor(int Color);
    int RemoveColor(int Color);
    void ResetColors();
    void setDofusDistanceMode(bool flag);
    // Excluded areas
    void AddExcludedArea(int left, int top, int right, int bottom);
    void ResetExcludedAreas();
    bool IsExcluded(int x, int y, Hwnd hWnd);
    // Colour search
    int GenericColorSearch(int Size, int* NbPixel, int* X, int* Y, int Color, int ShadeVariation,
                           int NoSnapShot);
    int ColorPixelSearch(int* X, int* Y, int Color, int NoSnapShot);
    int ColorsPixelSearch(int* X, int* Y, int NoSnapShot);
    int ColorsSearch(int Size, int* NbPixel, int* X, int* Y, int NoSnapShot);
    int ProgressiveSearch(int SpotSize, int* MinPixels, int OptPixels, int* XRef, int* YRef, int Color,
                          int ShadeVariation, int NoSnapShot);
    int ColorCount(int Color, int NoSnapShot, int ShadeVariation);
    // Picture search
    int ImageSearch(int NoImage, int* X, int* Y, int ShadeVariation, int TransColor, int MaxMisses,
                    int NoSnapShot);
    // Circle markers
    bool FindRedCircle(int* X, int* Y, int NoSnapShot, bool bStrict);
    bool FindBlueCircle(int* X, int* Y, int NoSnapShot, bool bStrict);
    // Comparison
    int HasChanged(int NoSnapShot1, int NoSnapShot2);
    int LocalizeChanges(int NoSnapShot1, int NoSnapShot2, int* left, int* top, int* right, int* bottom,
                        int* NbChangedPixels);
    int KeepChanges(int NoSnapShot1, int NoSnapShot2);
    int KeepColor(int NoSnapShot, int Color, int ShadeVariation);
    // Image output
    bool SaveBMP(int NoSnapShot, const char* FileName);
    bool SaveJPG(int NoSnapShot, const char* FileName, int Quality);
    bool DrawSnapShot(int NoSnapShot);
    void StartGDIplus();
    void StopGDIplus();
    // Picture files
    int LoadSnapShot(const char* FileName, int NoSnapShot);
    int SavePNG(int NoSnapShot, const char* FileName);
    // Errors without boxes, the saved file's name
    int SetMessageBoxes(int On);
    const char* GetLastFileName();
    void ClearLastError();
    // Capture mode
    int SetCaptureMode(int Mode);
    // Every match at once
    int ImageSearchAll(int NoImage, int XRef, int YRef, int ShadeVariation, int TransColor, int MaxMisses,
                       int NoSnapShot, int MaxResults, int* Results);
    int GenericColorSearchAll(int Size, int NbPixel, int XRef, int YRef, int Color, int ShadeVariation,
                              int NoSnapShot, int MaxResults, int* Results);
    int ColorRegions(int Color, int ShadeVariation, int MinPixels, int NoSnapShot, int MaxResults, int* Results);
    int ChangedRegions(int NoSnapShot1, int NoSnapShot2, int Gap, int MinPixels, int MaxResults, int* Results);
    int ImageMisses(int NoImage, int X, int Y, int ShadeVariation, int TransColor, int NoSnapShot);
    int ImageSetSearchAll(const int* NoImages, int NbImages, int XRef, int YRef, int ShadeVariation, int TransColor,
                          int MaxMisses, int Flags, int NoSnapShot, int MaxResults, int* Results);
    int ColorMask(int Color, int ShadeVariation, int NoSnapShot, unsigned char* Mask, int Stride);
    // Pixels in from the host, and where a slot and the target lie
    int PutSnapShot(const unsigned int* Pixels, int Width, int Height, int Stride, int NoSnapShot);
    int GetSnapShotRect(int NoSnapShot, int* left, int* top, int* right, int* bottom);
    int GetTargetRect(int* left, int* top, int* right, int* bottom);
    // The picture size limit of LoadSnapShot
    int SetPictureLimit(int MaxPixels);

    Platform os;
    // Tests change these; every state below reads them.
    TestHooks hooks;
    CChrono ProcessChrono;
    SnapshotState snapshots;
    CTracer tracer;
    // The instruction sets the kernels use: the machine's best, lowered by tests to run every body.
    CpuLevel cpu = DetectCpuLevel();
    MatchState match;
    OutputState output;
};

}  // namespace vx
