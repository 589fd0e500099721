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

    Frame frame() { return Frame{m_Os, ProcessChrono, m_Tracer, m_Cpu}; }
    // What the entry point does at DLL_PROCESS_DETACH: ends an open imaging session, unless the
    // process is exiting, when the imaging module has already been detached and must not be called.
    void processDetach(bool processExit = false);

    // Debugging and version
    int setDebugMode(int mode);
    int debugTrace(const char* text);
    int debugError(const char* text);
    const char* getLastErrorMsg();
    const char* vxVersion();
    int* vxTest();
    int getLastFileSuffix();
    // Target window and capture
    void setHWnd(Hwnd hWnd, bool bClientOnly);
    int snapShot(int left, int top, int right, int bottom, int NoSnapShot);
    // Snapshot access
    uint32_t* getRawData(int NoSnapShot, int* pSize);
    int vxGetPixel(int x, int y, int Snap);
    bool vxSetPixel(int x, int y, int Color, int Snap);
    bool duplicateSnapShot(int src, int dest);
    int cropSnapShot(int NoSrc, int left, int top, int right, int bottom, int NoDest);
    // Colour list and distance mode
    int addColor(int Color);
    int removeColor(int Color);
    void resetColors();
    void setDofusDistanceMode(bool flag);
    // Excluded areas
    void addExcludedArea(int left, int top, int right, int bottom);
    void resetExcludedAreas();
    bool isExcluded(int x, int y, Hwnd hWnd);
    // Colour search
    int genericColorSearch(int Size, int* NbPixel, int* X, int* Y, int Color, int ShadeVariation,
                           int NoSnapShot);
    int colorPixelSearch(int* X, int* Y, int Color, int NoSnapShot);
    int colorsPixelSearch(int* X, int* Y, int NoSnapShot);
    int colorsSearch(int Size, int* NbPixel, int* X, int* Y, int NoSnapShot);
    int progressiveSearch(int SpotSize, int* MinPixels, int OptPixels, int* XRef, int* YRef, int Color,
                          int ShadeVariation, int NoSnapShot);
    int colorCount(int Color, int NoSnapShot, int ShadeVariation);
    // Picture search
    int imageSearch(int NoImage, int* X, int* Y, int ShadeVariation, int TransColor, int MaxMisses,
                    int NoSnapShot);
    // Circle markers
    bool findRedCircle(int* X, int* Y, int NoSnapShot, bool bStrict);
    bool findBlueCircle(int* X, int* Y, int NoSnapShot, bool bStrict);
    // Comparison
    int hasChanged(int NoSnapShot1, int NoSnapShot2);
    int localizeChanges(int NoSnapShot1, int NoSnapShot2, int* left, int* top, int* right, int* bottom,
                        int* NbChangedPixels);
    int keepChanges(int NoSnapShot1, int NoSnapShot2);
    int keepColor(int NoSnapShot, int Color, int ShadeVariation);
    // Image output
    bool saveBmp(int NoSnapShot, const char* FileName);
    bool saveJpg(int NoSnapShot, const char* FileName, int Quality);
    bool drawSnapShot(int NoSnapShot);
    void startGdiplus();
    void stopGdiplus();
    // Picture files
    int loadSnapShot(const char* FileName, int NoSnapShot);
    int savePng(int NoSnapShot, const char* FileName);
    // Errors without boxes, the saved file's name
    int setMessageBoxes(int On);
    const char* getLastFileName();
    void clearLastError();
    // Capture mode
    int setCaptureMode(int Mode);
    // Every match at once
    int imageSearchAll(int NoImage, int XRef, int YRef, int ShadeVariation, int TransColor, int MaxMisses,
                       int NoSnapShot, int MaxResults, int* Results);
    int genericColorSearchAll(int Size, int NbPixel, int XRef, int YRef, int Color, int ShadeVariation,
                              int NoSnapShot, int MaxResults, int* Results);
    int colorRegions(int Color, int ShadeVariation, int MinPixels, int NoSnapShot, int MaxResults,
                     int* Results);
    int changedRegions(int NoSnapShot1, int NoSnapShot2, int Gap, int MinPixels, int MaxResults,
                       int* Results);
    int imageMisses(int NoImage, int X, int Y, int ShadeVariation, int TransColor, int NoSnapShot);
    int imageSetSearchAll(const int* NoImages, int NbImages, int XRef, int YRef, int ShadeVariation, int TransColor,
                          int MaxMisses, int Flags, int NoSnapShot, int MaxResults, int* Results);
    int colorMask(int Color, int ShadeVariation, int NoSnapShot, unsigned char* Mask, int Stride);
    // Pixels in from the host, and where a slot and the target lie
    int putSnapShot(const unsigned int* Pixels, int Width, int Height, int Stride, int NoSnapShot);
    int getSnapShotRect(int NoSnapShot, int* left, int* top, int* right, int* bottom);
    int getTargetRect(int* left, int* top, int* right, int* bottom);
    // The picture size limit of LoadSnapShot
    int setPictureLimit(int MaxPixels);

    Platform m_Os;
    // Tests change these; every state below reads them.
    TestHooks m_Hooks;
    CChrono ProcessChrono;
    SnapShotState m_Snapshots;
    CTracer m_Tracer;
    // The instruction sets the kernels use: the machine's best, lowered by tests to run every body.
    CpuLevel m_Cpu = detectCpuLevel();
    MatchState m_Match;
    OutputState m_Output;
};

}  // namespace vx
