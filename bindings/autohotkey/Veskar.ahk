#Requires AutoHotkey v2.0 64-bit
; =====================================================================================================
; Veskar.ahk: AutoHotkey v2 declarations of Veskar.dll, one wrapper per export (all of them), named
; Veskar_<Export>. Veskar.dll is a 64-bit DLL: use the 64-bit AutoHotkey.
;
; Conventions: colours are 0x00RRGGBB; rectangles are inclusive on all four sides; snapshot numbers run
; from 0 to 1023; points are window coordinates of the snapshot (client-area coordinates when SetHWnd was
; given the client-only flag). Parameters declared &Name are by-reference integers ("Int*"): reference
; points and counts go in, results come out. One-byte booleans travel as "UChar", windows and returned
; pointers as "Ptr", texts as "AStr" (the library's texts are ANSI, not UTF-16).
; A result of 0, false or -1 does not tell an error from an empty finding: turn message boxes off with
; Veskar_SetMessageBoxes(0), then the trace on with Veskar_SetDebugMode(2), and read TRACER.TXT in the
; current directory, or Veskar_GetLastErrorMsg() (Veskar_ClearLastError() before the call you check).
; As a search colour, -1 means any colour of the list (Veskar_AddColor). Call the library from one thread
; at a time. The reference is docs/api.md.
;
; Example:
;   #Include Veskar.ahk
;   Veskar_Load(A_ScriptDir "\Veskar.dll")
;   Veskar_SetHWnd(WinExist("A"), true)                   ; the active window, client area only
;   Veskar_SnapShot(0, 0, 0, 0, 3)                         ; all of it into slot 3
;   x := 200, y := 100                                     ; reference point in, result out
;   if Veskar_ColorPixelSearch(&x, &y, 0x20C040, 3)
;       MsgBox "found at " x "," y
; =====================================================================================================

; Loads Veskar.dll once, so that the wrappers' "Veskar\<Export>" calls find it; keep its file name Veskar.dll.
; Throws when the script does not run in the 64-bit AutoHotkey or the file cannot be loaded.
Veskar_Load(path := "Veskar.dll") {
    static module := 0
    if A_PtrSize != 8
        throw Error("Veskar.dll is a 64-bit DLL: run the 64-bit AutoHotkey")
    if !module {
        module := DllCall("LoadLibrary", "Str", path, "Ptr")
        if !module
            throw OSError(A_LastError, -1, path)
    }
    return module
}

; Pixel i (0-based, row after row, top row first) of the buffer that Veskar_GetRawData returned. The
; buffer is the library's own: valid until the slot is captured again or duplicated over.
Veskar_RawPixel(pixels, i) {
    return NumGet(pixels, i * 4, "UInt")
}

; Sets the trace mode word (channels and mutes; 0x04 = screen overlays). 0 switches tracing off.
Veskar_SetDebugMode(mode) {
    return DllCall("Veskar\SetDebugMode", "Int", mode, "Int")
}

; Writes a text to the trace as it stands (category 'user').
Veskar_DebugTrace(text) {
    return DllCall("Veskar\DebugTrace", "AStr", text, "Int")
}

; Traces a text as an error: console, message box "DEBUG" (unless SetMessageBoxes(0)), trace file; kept for GetLastErrorMsg.
Veskar_DebugError(text) {
    return DllCall("Veskar\DebugError", "AStr", text, "Int")
}

; The text of the last error (empty before any, or after ClearLastError); nothing is stored in mode 0.
Veskar_GetLastErrorMsg() {
    return DllCall("Veskar\GetLastErrorMsg", "AStr")
}

; The version text, "1.7".
Veskar_VxVersion() {
    return DllCall("Veskar\VxVersion", "AStr")
}

; Pointer to a new record of five ints (4, 545, 777, 888, 12000); the library never frees it.
Veskar_VxTest() {
    return DllCall("Veskar\VxTest", "Ptr")
}

; Always 0.
Veskar_GetLastFileSuffix() {
    return DllCall("Veskar\GetLastFileSuffix", "Int")
}

; Makes a window the target of captures and excluded areas (0 = the desktop); client area only or whole window.
Veskar_SetHWnd(hWnd, bClientOnly) {
    DllCall("Veskar\SetHWnd", "Ptr", hWnd, "UChar", bClientOnly)
}

; Captures the inclusive rectangle of the target window into a slot (0, 0, 0, 0 = all of it). 1 on success, 0 on failure.
Veskar_SnapShot(left, top, right, bottom, NoSnapShot) {
    return DllCall("Veskar\SnapShot", "Int", left, "Int", top, "Int", right, "Int", bottom, "Int", NoSnapShot, "Int")
}

; Pointer to a slot's pixels (0x00RRGGBB, rows top first) and their size in bytes; 0 and size 0 when the slot is empty. Valid until the slot is captured again or duplicated over.
Veskar_GetRawData(NoSnapShot, &pSize) {
    pSize := 0
    return DllCall("Veskar\GetRawData", "Int", NoSnapShot, "Int*", &pSize, "Ptr")
}

; The pixel at a window point of a slot, or -1 (outside, empty slot, or a stored 0xFFFFFFFF).
Veskar_VxGetPixel(x, y, Snap) {
    return DllCall("Veskar\VxGetPixel", "Int", x, "Int", y, "Int", Snap, "Int")
}

; Stores a colour unchanged at a window point of a slot; True when written.
Veskar_VxSetPixel(x, y, Color, Snap) {
    return DllCall("Veskar\VxSetPixel", "Int", x, "Int", y, "Int", Color, "Int", Snap, "UChar") != 0
}

; Copies slot src (pixels, rectangle, window) into slot dest; True on success.
Veskar_DuplicateSnapShot(src, dest) {
    return DllCall("Veskar\DuplicateSnapShot", "Int", src, "Int", dest, "UChar") != 0
}

; Copies the rectangle (inclusive, in the source's window coordinates) of slot NoSrc into slot NoDest, which keeps the window and takes the rectangle; NoDest may be NoSrc. 1 done, 0 not.
Veskar_CropSnapShot(NoSrc, left, top, right, bottom, NoDest) {
    return DllCall("Veskar\CropSnapShot", "Int", NoSrc, "Int", left, "Int", top, "Int", right, "Int", bottom, "Int", NoDest, "Int")
}

; Adds a colour to the list used by colour -1; 1 added, 0 list full (1024).
Veskar_AddColor(Color) {
    return DllCall("Veskar\AddColor", "Int", Color, "Int")
}

; Removes the first occurrence of a colour from the list; 1 removed, 0 not in the list.
Veskar_RemoveColor(Color) {
    return DllCall("Veskar\RemoveColor", "Int", Color, "Int")
}

; Empties the colour list.
Veskar_ResetColors() {
    DllCall("Veskar\ResetColors")
}

; Selects the isometric distance (one row weighs two columns) for later searches.
Veskar_setDofusDistanceMode(bDofusMode) {
    DllCall("Veskar\setDofusDistanceMode", "UChar", bDofusMode)
}

; Excludes an inclusive rectangle of the current target window from searches and comparisons.
Veskar_AddExcludedArea(left, top, right, bottom) {
    DllCall("Veskar\AddExcludedArea", "Int", left, "Int", top, "Int", right, "Int", bottom)
}

; Forgets every excluded area.
Veskar_ResetExcludedAreas() {
    DllCall("Veskar\ResetExcludedAreas")
}

; True when the window point lies in an excluded area recorded for that window.
Veskar_IsExcluded(x, y, hWnd) {
    return DllCall("Veskar\IsExcluded", "Int", x, "Int", y, "Ptr", hWnd, "UChar") != 0
}

; Nearest Size x Size spot with at least NbPixel matching pixels (Color or -1 = the list, ShadeVariation per channel). X, Y in: reference point; out: result. NbPixel out: the spot's count. 1 found, 0 not.
Veskar_GenericColorSearch(Size, &NbPixel, &X, &Y, Color, ShadeVariation, NoSnapShot) {
    return DllCall("Veskar\GenericColorSearch", "Int", Size, "Int*", &NbPixel, "Int*", &X, "Int*", &Y, "Int", Color, "Int", ShadeVariation, "Int", NoSnapShot, "Int")
}

; Nearest pixel of exactly Color to (X, Y); X, Y receive it. 1 found, 0 not.
Veskar_ColorPixelSearch(&X, &Y, Color, NoSnapShot) {
    return DllCall("Veskar\ColorPixelSearch", "Int*", &X, "Int*", &Y, "Int", Color, "Int", NoSnapShot, "Int")
}

; Nearest pixel of any listed colour to (X, Y); X, Y receive it. 1 found, 0 not.
Veskar_ColorsPixelSearch(&X, &Y, NoSnapShot) {
    return DllCall("Veskar\ColorsPixelSearch", "Int*", &X, "Int*", &Y, "Int", NoSnapShot, "Int")
}

; Nearest Size x Size spot of listed colours with at least NbPixel pixels (exact). 1 found, 0 not.
Veskar_ColorsSearch(Size, &NbPixel, &X, &Y, NoSnapShot) {
    return DllCall("Veskar\ColorsSearch", "Int", Size, "Int*", &NbPixel, "Int*", &X, "Int*", &Y, "Int", NoSnapShot, "Int")
}

; Spot search exact first, then with ShadeVariation; 1 when the spot holds more than MinPixels pixels (MinPixels receives its count).
Veskar_ProgressiveSearch(SpotSize, &MinPixels, OptPixels, &XRef, &YRef, Color, ShadeVariation, NoSnapShot) {
    return DllCall("Veskar\ProgressiveSearch", "Int", SpotSize, "Int*", &MinPixels, "Int", OptPixels, "Int*", &XRef, "Int*", &YRef, "Int", Color, "Int", ShadeVariation, "Int", NoSnapShot, "Int")
}

; Number of pixels of Color (within ShadeVariation) in a slot; 0 on failure. Color -1 is not supported.
Veskar_ColorCount(Color, NoSnapShot, ShadeVariation) {
    return DllCall("Veskar\ColorCount", "Int", Color, "Int", NoSnapShot, "Int", ShadeVariation, "Int")
}

; Nearest place of the picture in slot NoImage inside slot NoSnapShot (at most MaxMisses counted pixels off by more than ShadeVariation per channel; TransColor -1: none ignored). X, Y in: reference point; out: the match's top-left corner. 1 found, 0 not.
Veskar_ImageSearch(NoImage, &X, &Y, ShadeVariation, TransColor, MaxMisses, NoSnapShot) {
    return DllCall("Veskar\ImageSearch", "Int", NoImage, "Int*", &X, "Int*", &Y, "Int", ShadeVariation, "Int", TransColor, "Int", MaxMisses, "Int", NoSnapShot, "Int")
}

; Nearest red circle marker to (X, Y); X, Y receive its anchor. bStrict also wants black around and inside.
Veskar_FindRedCircle(&X, &Y, NoSnapShot, bStrict) {
    return DllCall("Veskar\FindRedCircle", "Int*", &X, "Int*", &Y, "Int", NoSnapShot, "UChar", bStrict, "UChar") != 0
}

; Nearest blue circle marker to (X, Y); X, Y receive its anchor. bStrict also wants black around and inside.
Veskar_FindBlueCircle(&X, &Y, NoSnapShot, bStrict) {
    return DllCall("Veskar\FindBlueCircle", "Int*", &X, "Int*", &Y, "Int", NoSnapShot, "UChar", bStrict, "UChar") != 0
}

; 1 when the two same-rectangle slots differ outside excluded areas, else 0 (also on error).
Veskar_HasChanged(NoSnapShot1, NoSnapShot2) {
    return DllCall("Veskar\HasChanged", "Int", NoSnapShot1, "Int", NoSnapShot2, "Int")
}

; Inclusive window rectangle and count of the changed pixels (same rectangle and window). 1 when any changed.
Veskar_LocalizeChanges(NoSnapShot1, NoSnapShot2, &left, &top, &right, &bottom, &NbChangedPixels) {
    left := top := right := bottom := NbChangedPixels := 0
    return DllCall("Veskar\LocalizeChanges", "Int", NoSnapShot1, "Int", NoSnapShot2, "Int*", &left, "Int*", &top, "Int*", &right, "Int*", &bottom, "Int*", &NbChangedPixels, "Int")
}

; Turns slot 1 into the difference image with slot 2; returns the number of changed pixels.
Veskar_KeepChanges(NoSnapShot1, NoSnapShot2) {
    return DllCall("Veskar\KeepChanges", "Int", NoSnapShot1, "Int", NoSnapShot2, "Int")
}

; Sets every pixel of a slot that does not match Color (-1 = the list) to 0; returns the number kept.
Veskar_KeepColor(NoSnapShot, Color, ShadeVariation) {
    return DllCall("Veskar\KeepColor", "Int", NoSnapShot, "Int", Color, "Int", ShadeVariation, "Int")
}

; Writes FileName.bmp (FileName2.bmp, 3, ... when taken) from a slot; True on success.
Veskar_SaveBMP(NoSnapShot, FileName) {
    return DllCall("Veskar\SaveBMP", "Int", NoSnapShot, "AStr", FileName, "UChar") != 0
}

; Writes FileName.jpg (numbered like SaveBMP) at the given encoder quality; True once the file is created.
Veskar_SaveJPG(NoSnapShot, FileName, Quality) {
    return DllCall("Veskar\SaveJPG", "Int", NoSnapShot, "AStr", FileName, "Int", Quality, "UChar") != 0
}

; Paints a slot back onto the part of the window it was captured from.
Veskar_DrawSnapShot(NoSnapShot) {
    return DllCall("Veskar\DrawSnapShot", "Int", NoSnapShot, "UChar") != 0
}

; Opens the imaging session (SaveJPG and DrawSnapShot open it when needed).
Veskar_StartGDIplus() {
    DllCall("Veskar\StartGDIplus")
}

; Ends the imaging session.
Veskar_StopGDIplus() {
    DllCall("Veskar\StopGDIplus")
}

; Reads a BMP, PNG, JPEG or GIF file into a slot, as a capture of the target window at (0, 0);
; transparent pixels are stored as 0x01RRGGBB. True once loaded; the slot is unchanged otherwise.
Veskar_LoadSnapShot(FileName, NoSnapShot) {
    return DllCall("Veskar\LoadSnapShot", "AStr", FileName, "Int", NoSnapShot, "Int") = 1
}

; Writes FileName.png (numbered like SaveBMP), lossless; top byte 0x01 becomes alpha 0. True once written.
Veskar_SavePNG(NoSnapShot, FileName) {
    return DllCall("Veskar\SavePNG", "Int", NoSnapShot, "AStr", FileName, "Int") = 1
}

; Switches the library's modal message boxes on or off (on at load); errors still reach the trace and
; GetLastErrorMsg. Returns the previous setting, 1 or 0.
Veskar_SetMessageBoxes(On) {
    return DllCall("Veskar\SetMessageBoxes", "Int", On, "Int")
}

; The name of the last file SaveBMP, SaveJPG or SavePNG wrote (FileName with its number and extension), or "".
Veskar_GetLastFileName() {
    return DllCall("Veskar\GetLastFileName", "AStr")
}

; Empties the text that GetLastErrorMsg returns.
Veskar_ClearLastError() {
    DllCall("Veskar\ClearLastError")
}

; Capture mode: 0 reads what the screen shows, 1 the window's own content even where it is covered.
; Returns the previous mode, or -1 for an unknown mode.
Veskar_SetCaptureMode(Mode) {
    return DllCall("Veskar\SetCaptureMode", "Int", Mode, "Int")
}


; ---- Every match at once ----
; The raw wrappers take a pointer to room for MaxResults records (a Buffer of 4 bytes per int) and return
; how many records exist, or -1 on bad input. The *Array helpers below count, read and return an Array of
; records, each an Array of ints; they throw on bad input.

; Every placement of the picture in slot NoImage (records: left, top, misses), nearest to the reference first.
Veskar_ImageSearchAll(NoImage, XRef, YRef, ShadeVariation, TransColor, MaxMisses, NoSnapShot, MaxResults, Results) {
    return DllCall("Veskar\ImageSearchAll", "Int", NoImage, "Int", XRef, "Int", YRef, "Int", ShadeVariation, "Int", TransColor, "Int", MaxMisses, "Int", NoSnapShot, "Int", MaxResults, "Ptr", Results, "Int")
}

; Every Size x Size spot holding at least NbPixel matching pixels (records: x, y, pixels), nearest first.
Veskar_GenericColorSearchAll(Size, NbPixel, XRef, YRef, Color, ShadeVariation, NoSnapShot, MaxResults, Results) {
    return DllCall("Veskar\GenericColorSearchAll", "Int", Size, "Int", NbPixel, "Int", XRef, "Int", YRef, "Int", Color, "Int", ShadeVariation, "Int", NoSnapShot, "Int", MaxResults, "Ptr", Results, "Int")
}

; The 8-connected regions of a colour (records: left, top, right, bottom, pixels), largest first.
Veskar_ColorRegions(Color, ShadeVariation, MinPixels, NoSnapShot, MaxResults, Results) {
    return DllCall("Veskar\ColorRegions", "Int", Color, "Int", ShadeVariation, "Int", MinPixels, "Int", NoSnapShot, "Int", MaxResults, "Ptr", Results, "Int")
}

; The regions that changed between two snapshots (records: left, top, right, bottom, pixels), largest first.
Veskar_ChangedRegions(NoSnapShot1, NoSnapShot2, Gap, MinPixels, MaxResults, Results) {
    return DllCall("Veskar\ChangedRegions", "Int", NoSnapShot1, "Int", NoSnapShot2, "Int", Gap, "Int", MinPixels, "Int", MaxResults, "Ptr", Results, "Int")
}

; The misses of the picture placed with its top-left corner at (X, Y); -1 on bad input.
Veskar_ImageMisses(NoImage, X, Y, ShadeVariation, TransColor, NoSnapShot) {
    return DllCall("Veskar\ImageMisses", "Int", NoImage, "Int", X, "Int", Y, "Int", ShadeVariation, "Int", TransColor, "Int", NoSnapShot, "Int")
}

; Every placement of each picture of a set (slot numbers as Ints in the Buffer at NoImages) in one search
; (records: left, top, misses, index in the list); Flags bit 0 keeps every placement.
Veskar_ImageSetSearchAll(NoImages, NbImages, XRef, YRef, ShadeVariation, TransColor, MaxMisses, Flags, NoSnapShot, MaxResults, Results) {
    return DllCall("Veskar\ImageSetSearchAll", "Ptr", NoImages, "Int", NbImages, "Int", XRef, "Int", YRef, "Int", ShadeVariation, "Int", TransColor, "Int", MaxMisses, "Int", Flags, "Int", NoSnapShot, "Int", MaxResults, "Ptr", Results, "Int")
}

; One byte per pixel of the slot into the Buffer at Mask (rows Stride bytes apart): 1 where the colour
; (-1: the list) matches within the shade, outside excluded areas. Returns how many match; -1 on bad input.
Veskar_ColorMask(Color, ShadeVariation, NoSnapShot, Mask, Stride) {
    return DllCall("Veskar\ColorMask", "Int", Color, "Int", ShadeVariation, "Int", NoSnapShot, "Ptr", Mask, "Int", Stride, "Int")
}

; Calls `fn` (a wrapper above with its leading arguments bound) to count, then to read; returns an
; Array of records of `fields` ints.
_Veskar_Records(fn, fields) {
    count := fn(0, 0)
    if count < 0
        throw Error("Veskar: bad slot or argument (see Veskar_GetLastErrorMsg)")
    buf := Buffer(4 * fields * count + 4, 0)
    count := fn(count, buf.Ptr)
    out := []
    loop count {
        i := A_Index - 1, rec := []
        loop fields
            rec.Push(NumGet(buf, 4 * (i * fields + A_Index - 1), "Int"))
        out.Push(rec)
    }
    return out
}

Veskar_ImageSearchAllArray(NoImage, XRef, YRef, ShadeVariation, TransColor, MaxMisses, NoSnapShot) {
    return _Veskar_Records(Veskar_ImageSearchAll.Bind(NoImage, XRef, YRef, ShadeVariation, TransColor, MaxMisses, NoSnapShot), 3)
}

Veskar_GenericColorSearchAllArray(Size, NbPixel, XRef, YRef, Color, ShadeVariation, NoSnapShot) {
    return _Veskar_Records(Veskar_GenericColorSearchAll.Bind(Size, NbPixel, XRef, YRef, Color, ShadeVariation, NoSnapShot), 3)
}

Veskar_ColorRegionsArray(Color, ShadeVariation, MinPixels, NoSnapShot) {
    return _Veskar_Records(Veskar_ColorRegions.Bind(Color, ShadeVariation, MinPixels, NoSnapShot), 5)
}

Veskar_ChangedRegionsArray(NoSnapShot1, NoSnapShot2, Gap, MinPixels) {
    return _Veskar_Records(Veskar_ChangedRegions.Bind(NoSnapShot1, NoSnapShot2, Gap, MinPixels), 5)
}

; Copies a host's own pixels into a slot: Pixels is the address of Height rows of Width 0x00RRGGBB values
; (a Buffer), Stride pixels from one row to the next. The slot becomes a picture of the target window at
; (0, 0), as Veskar_LoadSnapShot makes one. 1, or 0 when refused.
Veskar_PutSnapShot(Pixels, Width, Height, Stride, NoSnapShot) {
    return DllCall("Veskar\PutSnapShot", "Ptr", Pixels, "Int", Width, "Int", Height, "Int", Stride, "Int", NoSnapShot, "Int")
}

; The inclusive rectangle of a slot, in window coordinates. 1, or 0 for an empty or unknown slot.
Veskar_GetSnapShotRect(NoSnapShot, &left, &top, &right, &bottom) {
    left := top := right := bottom := 0
    return DllCall("Veskar\GetSnapShotRect", "Int", NoSnapShot, "Int*", &left, "Int*", &top, "Int*", &right, "Int*", &bottom, "Int")
}

; The inclusive screen rectangle of the target (client area or whole window, as SetHWnd chose): window
; point (x, y) is on the screen at (left + x, top + y). 1, or 0 when the window measures no area.
Veskar_GetTargetRect(&left, &top, &right, &bottom) {
    left := top := right := bottom := 0
    return DllCall("Veskar\GetTargetRect", "Int*", &left, "Int*", &top, "Int*", &right, "Int*", &bottom, "Int")
}

; The most pixels Veskar_LoadSnapShot takes from a file (0: the default, 67108864 = 8192 x 8192).
; Returns the previous limit, or -1 for a negative one, which changes nothing.
Veskar_SetPictureLimit(MaxPixels) {
    return DllCall("Veskar\SetPictureLimit", "Int", MaxPixels, "Int")
}
