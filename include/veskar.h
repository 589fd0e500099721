/*
 * Veskar: fast pixel processing for screen automation.
 *
 * The 53 functions exported by Veskar.dll (and by libveskar.so, the portable build).
 * Colours are 0x00RRGGBB; rectangles are inclusive on all four sides; snapshot numbers run
 * from 0 to 1023. Call the library from one thread at a time.
 */
#ifndef VESKAR_H
#define VESKAR_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(VESKAR_BUILDING)
#define VX_API
#else
#define VX_API __declspec(dllimport)
#endif
#elif defined(VESKAR_BUILDING)
#define VX_API __attribute__((visibility("default")))
#else
#define VX_API
#endif

/* A one-byte boolean: 0 is false, anything else true. */
typedef unsigned char vx_bool;
/* A window handle (HWND). */
typedef void* vx_hwnd;

/* One prototype per line, as in src/exports/exports.txt, which the export checks compare them with. */
/* clang-format off */
/* Debugging and version */
VX_API int SetDebugMode(int mode);
VX_API int DebugTrace(const char* text);
VX_API int DebugError(const char* text);
VX_API const char* GetLastErrorMsg(void);
VX_API const char* VxVersion(void);
VX_API int* VxTest(void);
VX_API int GetLastFileSuffix(void);

/* Target window and capture */
VX_API void SetHWnd(vx_hwnd hWnd, vx_bool bClientOnly);
VX_API int SnapShot(int left, int top, int right, int bottom, int NoSnapShot);

/* Snapshot access */
VX_API unsigned int* GetRawData(int NoSnapShot, int* pSize);
VX_API int VxGetPixel(int x, int y, int Snap);
VX_API vx_bool VxSetPixel(int x, int y, int Color, int Snap);
VX_API vx_bool DuplicateSnapShot(int src, int dest);
VX_API int CropSnapShot(int NoSrc, int left, int top, int right, int bottom, int NoDest);

/* Colour list and distance mode */
VX_API int AddColor(int Color);
VX_API int RemoveColor(int Color);
VX_API void ResetColors(void);
VX_API void setDofusDistanceMode(vx_bool bDofusMode);

/* Excluded areas */
VX_API void AddExcludedArea(int left, int top, int right, int bottom);
VX_API void ResetExcludedAreas(void);
VX_API vx_bool IsExcluded(int x, int y, vx_hwnd hWnd);

/* Colour search */
VX_API int GenericColorSearch(int Size, int* NbPixel, int* X, int* Y, int Color, int ShadeVariation, int NoSnapShot);
VX_API int ColorPixelSearch(int* X, int* Y, int Color, int NoSnapShot);
VX_API int ColorsPixelSearch(int* X, int* Y, int NoSnapShot);
VX_API int ColorsSearch(int Size, int* NbPixel, int* X, int* Y, int NoSnapShot);
VX_API int ProgressiveSearch(int SpotSize, int* MinPixels, int OptPixels, int* XRef, int* YRef, int Color, int ShadeVariation, int NoSnapShot);
VX_API int ColorCount(int Color, int NoSnapShot, int ShadeVariation);

/* Picture search */
VX_API int ImageSearch(int NoImage, int* X, int* Y, int ShadeVariation, int TransColor, int MaxMisses, int NoSnapShot);

/* Circle markers */
VX_API vx_bool FindRedCircle(int* X, int* Y, int NoSnapShot, vx_bool bStrict);
VX_API vx_bool FindBlueCircle(int* X, int* Y, int NoSnapShot, vx_bool bStrict);

/* Comparison */
VX_API int HasChanged(int NoSnapShot1, int NoSnapShot2);
VX_API int LocalizeChanges(int NoSnapShot1, int NoSnapShot2, int* left, int* top, int* right, int* bottom, int* NbChangedPixels);
VX_API int KeepChanges(int NoSnapShot1, int NoSnapShot2);
VX_API int KeepColor(int NoSnapShot, int Color, int ShadeVariation);

/* Image output */
VX_API vx_bool SaveBMP(int NoSnapShot, const char* FileName);
VX_API vx_bool SaveJPG(int NoSnapShot, const char* FileName, int Quality);
VX_API vx_bool DrawSnapShot(int NoSnapShot);
VX_API void StartGDIplus(void);
VX_API void StopGDIplus(void);

/* Picture files */
VX_API int LoadSnapShot(const char* FileName, int NoSnapShot);
VX_API int SavePNG(int NoSnapShot, const char* FileName);

/* Errors without message boxes, the saved file's name */
VX_API int SetMessageBoxes(int On);
VX_API const char* GetLastFileName(void);
VX_API void ClearLastError(void);
/* Capture mode: 0 what the screen shows, 1 the window's own content even where it is covered */
VX_API int SetCaptureMode(int Mode);
/* Every match at once: records written into Results (room for MaxResults of them); the result is how
   many exist, or -1 on bad input. ImageMisses scores one placement. */
VX_API int ImageSearchAll(int NoImage, int XRef, int YRef, int ShadeVariation, int TransColor, int MaxMisses, int NoSnapShot, int MaxResults, int* Results);
VX_API int GenericColorSearchAll(int Size, int NbPixel, int XRef, int YRef, int Color, int ShadeVariation, int NoSnapShot, int MaxResults, int* Results);
VX_API int ColorRegions(int Color, int ShadeVariation, int MinPixels, int NoSnapShot, int MaxResults, int* Results);
VX_API int ChangedRegions(int NoSnapShot1, int NoSnapShot2, int Gap, int MinPixels, int MaxResults, int* Results);
VX_API int ImageMisses(int NoImage, int X, int Y, int ShadeVariation, int TransColor, int NoSnapShot);
/* A set of pictures in one search: records (left, top, misses, index in NoImages); Flags bit 0 keeps
   every placement. The mask of the pixels a colour rule matches, one byte each; answers how many. */
VX_API int ImageSetSearchAll(const int* NoImages, int NbImages, int XRef, int YRef, int ShadeVariation, int TransColor, int MaxMisses, int Flags, int NoSnapShot, int MaxResults, int* Results);
VX_API int ColorMask(int Color, int ShadeVariation, int NoSnapShot, unsigned char* Mask, int Stride);
/* A host's own 0x00RRGGBB pixels into a slot; a slot's rectangle; the target's rectangle on the screen */
VX_API int PutSnapShot(const unsigned int* Pixels, int Width, int Height, int Stride, int NoSnapShot);
VX_API int GetSnapShotRect(int NoSnapShot, int* left, int* top, int* right, int* bottom);
VX_API int GetTargetRect(int* left, int* top, int* right, int* bottom);
/* The most pixels LoadSnapShot takes from a file (0: the default, 67108864); the previous limit, or -1. */
VX_API int SetPictureLimit(int MaxPixels);
/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* VESKAR_H */
