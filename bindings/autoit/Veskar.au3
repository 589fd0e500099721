#include-once
; =====================================================================================================
; Veskar.au3: AutoIt declarations of Veskar.dll, one wrapper per export (all of them), named _Veskar_<Export>.
; Veskar.dll is a 64-bit DLL: run the script with the 64-bit AutoIt (#AutoIt3Wrapper_UseX64=y).
;
; Conventions: colours are 0x00RRGGBB; rectangles are inclusive on all four sides; snapshot numbers run
; from 0 to 1023; points are window coordinates of the snapshot (client-area coordinates when SetHWnd was
; given the client-only flag). Arguments declared ByRef are by-reference integers ("int*"): reference
; points and counts go in, results come out. One-byte booleans travel as "byte", windows as "hwnd",
; texts as "str" (ANSI), returned pointers as "ptr".
; A result of 0, False or -1 does not tell an error from an empty finding: turn message boxes off with
; _Veskar_SetMessageBoxes(0), then the trace on with _Veskar_SetDebugMode(2), and read TRACER.TXT in the
; current directory, or _Veskar_GetLastErrorMsg() (_Veskar_ClearLastError() before the call you check).
; When DllCall itself fails, a wrapper sets @error to DllCall's code and returns the failure value.
; Call the library from one thread at a time. The reference is docs/api.md.
;
; Example:
;   #AutoIt3Wrapper_UseX64=y
;   #include "Veskar.au3"
;   _Veskar_Startup(@ScriptDir & "\Veskar.dll")
;   _Veskar_SetHWnd(WinGetHandle("[ACTIVE]"), True)      ; the active window, client area only
;   _Veskar_SnapShot(0, 0, 0, 0, 3)                        ; all of it into slot 3
;   Local $iX = 200, $iY = 100                             ; reference point in, result out
;   If _Veskar_ColorPixelSearch($iX, $iY, 0x20C040, 3) Then ConsoleWrite("found at " & $iX & "," & $iY & @CRLF)
;   _Veskar_Shutdown()
; =====================================================================================================

; As a search colour: any colour of the colour list (_Veskar_AddColor).
Global Const $VESKAR_ANY_COLOR = -1
; _Veskar_SetDebugMode bits.
Global Const $VESKAR_MODE_CONSOLE = 0x01
Global Const $VESKAR_MODE_FILE = 0x02
Global Const $VESKAR_MODE_GRAPHIC = 0x04
Global Const $VESKAR_MODE_MSGBOX = 0x08
Global Const $VESKAR_MODE_MUTE_INFO = 0x10
Global Const $VESKAR_MODE_MUTE_DETAIL = 0x20
Global Const $VESKAR_MODE_MUTE_USER = 0x40
Global Const $VESKAR_MODE_MUTE_ERROR = 0x80

Global $__g_hVeskarDll = -1

; Opens Veskar.dll (once). Returns True; on failure sets @error: 1 = not the 64-bit AutoIt, 2 = DllOpen failed.
Func _Veskar_Startup($sDllPath = "Veskar.dll")
    If Not @AutoItX64 Then Return SetError(1, 0, False)
    If $__g_hVeskarDll <> -1 Then Return True
    $__g_hVeskarDll = DllOpen($sDllPath)
    If $__g_hVeskarDll = -1 Then Return SetError(2, 0, False)
    Return True
EndFunc

; Closes Veskar.dll: every snapshot, list and setting is gone, and pointers from GetRawData are invalid.
Func _Veskar_Shutdown()
    If $__g_hVeskarDll = -1 Then Return
    DllClose($__g_hVeskarDll)
    $__g_hVeskarDll = -1
EndFunc

; A DllStruct over the pixels of a slot (uint[count], row after row, top row first), or 0 when the slot is
; empty. It reads and writes the library's own buffer: valid until the slot is captured again or duplicated over.
Func _Veskar_PixelStruct($iNoSnapShot)
    Local $iSize = 0
    Local $pPixels = _Veskar_GetRawData($iNoSnapShot, $iSize)
    If @error Or Not $pPixels Then Return SetError(1, 0, 0)
    Return DllStructCreate("uint[" & Int($iSize / 4) & "]", $pPixels)
EndFunc

; Sets the trace mode word (channels and mutes; 0x04 = screen overlays). 0 switches tracing off.
Func _Veskar_SetDebugMode($iMode)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "SetDebugMode", "int", $iMode)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Writes a text to the trace as it stands (category 'user').
Func _Veskar_DebugTrace($sText)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "DebugTrace", "str", $sText)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Traces a text as an error: console, message box "DEBUG" (unless SetMessageBoxes(0)), trace file; kept for GetLastErrorMsg.
Func _Veskar_DebugError($sText)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "DebugError", "str", $sText)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; The text of the last error (empty before any, or after ClearLastError); nothing is stored in mode 0.
Func _Veskar_GetLastErrorMsg()
    Local $aRet = DllCall($__g_hVeskarDll, "str", "GetLastErrorMsg")
    If @error Then Return SetError(@error, 0, "")
    Return $aRet[0]
EndFunc

; The version text, "1.7".
Func _Veskar_VxVersion()
    Local $aRet = DllCall($__g_hVeskarDll, "str", "VxVersion")
    If @error Then Return SetError(@error, 0, "")
    Return $aRet[0]
EndFunc

; Pointer to a new record of five ints (4, 545, 777, 888, 12000); the library never frees it.
Func _Veskar_VxTest()
    Local $aRet = DllCall($__g_hVeskarDll, "ptr", "VxTest")
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Always 0.
Func _Veskar_GetLastFileSuffix()
    Local $aRet = DllCall($__g_hVeskarDll, "int", "GetLastFileSuffix")
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Makes a window the target of captures and excluded areas (0 = the desktop); client area only or whole window.
Func _Veskar_SetHWnd($hWnd, $bClientOnly)
    DllCall($__g_hVeskarDll, "none", "SetHWnd", "hwnd", $hWnd, "byte", $bClientOnly)
    If @error Then Return SetError(@error, 0)
EndFunc

; Captures the inclusive rectangle of the target window into a slot (0, 0, 0, 0 = all of it). 1 on success, 0 on failure.
Func _Veskar_SnapShot($iLeft, $iTop, $iRight, $iBottom, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "SnapShot", "int", $iLeft, "int", $iTop, "int", $iRight, "int", $iBottom, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Pointer to a slot's pixels (0x00RRGGBB, rows top first) and their size in bytes; 0 and size 0 when the slot is empty. Valid until the slot is captured again or duplicated over.
Func _Veskar_GetRawData($iNoSnapShot, ByRef $iPSize)
    Local $aRet = DllCall($__g_hVeskarDll, "ptr", "GetRawData", "int", $iNoSnapShot, "int*", $iPSize)
    If @error Then Return SetError(@error, 0, 0)
    $iPSize = $aRet[2]
    Return $aRet[0]
EndFunc

; The pixel at a window point of a slot, or -1 (outside, empty slot, or a stored 0xFFFFFFFF).
Func _Veskar_VxGetPixel($iX, $iY, $iSnap)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "VxGetPixel", "int", $iX, "int", $iY, "int", $iSnap)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; Stores a colour unchanged at a window point of a slot; True when written.
Func _Veskar_VxSetPixel($iX, $iY, $iColor, $iSnap)
    Local $aRet = DllCall($__g_hVeskarDll, "byte", "VxSetPixel", "int", $iX, "int", $iY, "int", $iColor, "int", $iSnap)
    If @error Then Return SetError(@error, 0, False)
    Return $aRet[0] <> 0
EndFunc

; Copies slot src (pixels, rectangle, window) into slot dest; True on success.
Func _Veskar_DuplicateSnapShot($iSrc, $iDest)
    Local $aRet = DllCall($__g_hVeskarDll, "byte", "DuplicateSnapShot", "int", $iSrc, "int", $iDest)
    If @error Then Return SetError(@error, 0, False)
    Return $aRet[0] <> 0
EndFunc

; Copies the rectangle (inclusive, in the source's window coordinates) of slot NoSrc into slot NoDest, which keeps the window and takes the rectangle; NoDest may be NoSrc. 1 done, 0 not (rectangle not inside, bad slot).
Func _Veskar_CropSnapShot($iNoSrc, $iLeft, $iTop, $iRight, $iBottom, $iNoDest)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "CropSnapShot", "int", $iNoSrc, "int", $iLeft, "int", $iTop, "int", $iRight, "int", $iBottom, "int", $iNoDest)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Adds a colour to the list used by colour -1; 1 added, 0 list full (1024).
Func _Veskar_AddColor($iColor)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "AddColor", "int", $iColor)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Removes the first occurrence of a colour from the list; 1 removed, 0 not in the list.
Func _Veskar_RemoveColor($iColor)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "RemoveColor", "int", $iColor)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Empties the colour list.
Func _Veskar_ResetColors()
    DllCall($__g_hVeskarDll, "none", "ResetColors")
    If @error Then Return SetError(@error, 0)
EndFunc

; Selects the isometric distance (one row weighs two columns) for later searches.
Func _Veskar_setDofusDistanceMode($bDofusMode)
    DllCall($__g_hVeskarDll, "none", "setDofusDistanceMode", "byte", $bDofusMode)
    If @error Then Return SetError(@error, 0)
EndFunc

; Excludes an inclusive rectangle of the current target window from searches and comparisons.
Func _Veskar_AddExcludedArea($iLeft, $iTop, $iRight, $iBottom)
    DllCall($__g_hVeskarDll, "none", "AddExcludedArea", "int", $iLeft, "int", $iTop, "int", $iRight, "int", $iBottom)
    If @error Then Return SetError(@error, 0)
EndFunc

; Forgets every excluded area.
Func _Veskar_ResetExcludedAreas()
    DllCall($__g_hVeskarDll, "none", "ResetExcludedAreas")
    If @error Then Return SetError(@error, 0)
EndFunc

; True when the window point lies in an excluded area recorded for that window.
Func _Veskar_IsExcluded($iX, $iY, $hWnd)
    Local $aRet = DllCall($__g_hVeskarDll, "byte", "IsExcluded", "int", $iX, "int", $iY, "hwnd", $hWnd)
    If @error Then Return SetError(@error, 0, False)
    Return $aRet[0] <> 0
EndFunc

; Nearest Size x Size spot with at least NbPixel matching pixels (Color or -1 = the list, ShadeVariation per channel). X, Y in: reference point; out: result. NbPixel out: the spot's count. 1 found, 0 not.
Func _Veskar_GenericColorSearch($iSize, ByRef $iNbPixel, ByRef $iX, ByRef $iY, $iColor, $iShadeVariation, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "GenericColorSearch", "int", $iSize, "int*", $iNbPixel, "int*", $iX, "int*", $iY, "int", $iColor, "int", $iShadeVariation, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, 0)
    $iNbPixel = $aRet[2]
    $iX = $aRet[3]
    $iY = $aRet[4]
    Return $aRet[0]
EndFunc

; Nearest pixel of exactly Color to (X, Y); X, Y receive it. 1 found, 0 not.
Func _Veskar_ColorPixelSearch(ByRef $iX, ByRef $iY, $iColor, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ColorPixelSearch", "int*", $iX, "int*", $iY, "int", $iColor, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, 0)
    $iX = $aRet[1]
    $iY = $aRet[2]
    Return $aRet[0]
EndFunc

; Nearest pixel of any listed colour to (X, Y); X, Y receive it. 1 found, 0 not.
Func _Veskar_ColorsPixelSearch(ByRef $iX, ByRef $iY, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ColorsPixelSearch", "int*", $iX, "int*", $iY, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, 0)
    $iX = $aRet[1]
    $iY = $aRet[2]
    Return $aRet[0]
EndFunc

; Nearest Size x Size spot of listed colours with at least NbPixel pixels (exact). 1 found, 0 not.
Func _Veskar_ColorsSearch($iSize, ByRef $iNbPixel, ByRef $iX, ByRef $iY, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ColorsSearch", "int", $iSize, "int*", $iNbPixel, "int*", $iX, "int*", $iY, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, 0)
    $iNbPixel = $aRet[2]
    $iX = $aRet[3]
    $iY = $aRet[4]
    Return $aRet[0]
EndFunc

; Spot search exact first, then with ShadeVariation; 1 when the spot holds more than MinPixels pixels (MinPixels receives its count).
Func _Veskar_ProgressiveSearch($iSpotSize, ByRef $iMinPixels, $iOptPixels, ByRef $iXRef, ByRef $iYRef, $iColor, $iShadeVariation, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ProgressiveSearch", "int", $iSpotSize, "int*", $iMinPixels, "int", $iOptPixels, "int*", $iXRef, "int*", $iYRef, "int", $iColor, "int", $iShadeVariation, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, 0)
    $iMinPixels = $aRet[2]
    $iXRef = $aRet[4]
    $iYRef = $aRet[5]
    Return $aRet[0]
EndFunc

; Number of pixels of Color (within ShadeVariation) in a slot; 0 on failure. Color -1 is not supported.
Func _Veskar_ColorCount($iColor, $iNoSnapShot, $iShadeVariation)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ColorCount", "int", $iColor, "int", $iNoSnapShot, "int", $iShadeVariation)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Nearest place of the picture in slot NoImage inside slot NoSnapShot: at most MaxMisses counted pixels off by more than ShadeVariation (0: exact) per channel; pixels of TransColor (-1: none) and transparent ones do not count. X, Y in: reference point; out: the match's top-left corner. 1 found, 0 not.
Func _Veskar_ImageSearch($iNoImage, ByRef $iX, ByRef $iY, $iShadeVariation, $iTransColor, $iMaxMisses, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ImageSearch", "int", $iNoImage, "int*", $iX, "int*", $iY, "int", $iShadeVariation, "int", $iTransColor, "int", $iMaxMisses, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, 0)
    $iX = $aRet[2]
    $iY = $aRet[3]
    Return $aRet[0]
EndFunc

; Nearest red circle marker to (X, Y); X, Y receive its anchor. bStrict also wants black around and inside.
Func _Veskar_FindRedCircle(ByRef $iX, ByRef $iY, $iNoSnapShot, $bStrict)
    Local $aRet = DllCall($__g_hVeskarDll, "byte", "FindRedCircle", "int*", $iX, "int*", $iY, "int", $iNoSnapShot, "byte", $bStrict)
    If @error Then Return SetError(@error, 0, False)
    $iX = $aRet[1]
    $iY = $aRet[2]
    Return $aRet[0] <> 0
EndFunc

; Nearest blue circle marker to (X, Y); X, Y receive its anchor. bStrict also wants black around and inside.
Func _Veskar_FindBlueCircle(ByRef $iX, ByRef $iY, $iNoSnapShot, $bStrict)
    Local $aRet = DllCall($__g_hVeskarDll, "byte", "FindBlueCircle", "int*", $iX, "int*", $iY, "int", $iNoSnapShot, "byte", $bStrict)
    If @error Then Return SetError(@error, 0, False)
    $iX = $aRet[1]
    $iY = $aRet[2]
    Return $aRet[0] <> 0
EndFunc

; 1 when the two same-rectangle slots differ outside excluded areas, else 0 (also on error).
Func _Veskar_HasChanged($iNoSnapShot1, $iNoSnapShot2)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "HasChanged", "int", $iNoSnapShot1, "int", $iNoSnapShot2)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Inclusive window rectangle and count of the changed pixels (same rectangle and window). 1 when any changed.
Func _Veskar_LocalizeChanges($iNoSnapShot1, $iNoSnapShot2, ByRef $iLeft, ByRef $iTop, ByRef $iRight, ByRef $iBottom, ByRef $iNbChangedPixels)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "LocalizeChanges", "int", $iNoSnapShot1, "int", $iNoSnapShot2, "int*", $iLeft, "int*", $iTop, "int*", $iRight, "int*", $iBottom, "int*", $iNbChangedPixels)
    If @error Then Return SetError(@error, 0, 0)
    $iLeft = $aRet[3]
    $iTop = $aRet[4]
    $iRight = $aRet[5]
    $iBottom = $aRet[6]
    $iNbChangedPixels = $aRet[7]
    Return $aRet[0]
EndFunc

; Turns slot 1 into the difference image with slot 2; returns the number of changed pixels.
Func _Veskar_KeepChanges($iNoSnapShot1, $iNoSnapShot2)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "KeepChanges", "int", $iNoSnapShot1, "int", $iNoSnapShot2)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Sets every pixel of a slot that does not match Color (-1 = the list) to 0; returns the number kept.
Func _Veskar_KeepColor($iNoSnapShot, $iColor, $iShadeVariation)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "KeepColor", "int", $iNoSnapShot, "int", $iColor, "int", $iShadeVariation)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; Writes FileName.bmp (FileName2.bmp, 3, ... when taken) from a slot; True on success.
Func _Veskar_SaveBMP($iNoSnapShot, $sFileName)
    Local $aRet = DllCall($__g_hVeskarDll, "byte", "SaveBMP", "int", $iNoSnapShot, "str", $sFileName)
    If @error Then Return SetError(@error, 0, False)
    Return $aRet[0] <> 0
EndFunc

; Writes FileName.jpg (numbered like SaveBMP) at the given encoder quality; True once the file is created.
Func _Veskar_SaveJPG($iNoSnapShot, $sFileName, $iQuality)
    Local $aRet = DllCall($__g_hVeskarDll, "byte", "SaveJPG", "int", $iNoSnapShot, "str", $sFileName, "int", $iQuality)
    If @error Then Return SetError(@error, 0, False)
    Return $aRet[0] <> 0
EndFunc

; Paints a slot back onto the part of the window it was captured from.
Func _Veskar_DrawSnapShot($iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "byte", "DrawSnapShot", "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, False)
    Return $aRet[0] <> 0
EndFunc

; Opens the imaging session (SaveJPG and DrawSnapShot open it when needed).
Func _Veskar_StartGDIplus()
    DllCall($__g_hVeskarDll, "none", "StartGDIplus")
    If @error Then Return SetError(@error, 0)
EndFunc

; Ends the imaging session.
Func _Veskar_StopGDIplus()
    DllCall($__g_hVeskarDll, "none", "StopGDIplus")
    If @error Then Return SetError(@error, 0)
EndFunc

; Reads a BMP, PNG, JPEG or GIF file into a slot, as a capture of the target window at (0, 0);
; transparent pixels are stored as 0x01RRGGBB. True once loaded; the slot is unchanged otherwise.
Func _Veskar_LoadSnapShot($sFileName, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "LoadSnapShot", "str", $sFileName, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, False)
    Return $aRet[0] = 1
EndFunc

; Writes FileName.png (numbered like SaveBMP), lossless; top byte 0x01 becomes alpha 0. True once written.
Func _Veskar_SavePNG($iNoSnapShot, $sFileName)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "SavePNG", "int", $iNoSnapShot, "str", $sFileName)
    If @error Then Return SetError(@error, 0, False)
    Return $aRet[0] = 1
EndFunc

; Switches the library's modal message boxes on or off (on at load); errors still reach the trace and
; GetLastErrorMsg. Returns the previous setting, 1 or 0.
Func _Veskar_SetMessageBoxes($iOn)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "SetMessageBoxes", "int", $iOn)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; The name of the last file SaveBMP, SaveJPG or SavePNG wrote (FileName with its number and extension), or "".
Func _Veskar_GetLastFileName()
    Local $aRet = DllCall($__g_hVeskarDll, "str", "GetLastFileName")
    If @error Then Return SetError(@error, 0, "")
    Return $aRet[0]
EndFunc

; Empties the text that GetLastErrorMsg returns.
Func _Veskar_ClearLastError()
    DllCall($__g_hVeskarDll, "none", "ClearLastError")
    If @error Then Return SetError(@error, 0)
EndFunc

; Capture mode: 0 reads what the screen shows, 1 the window's own content even where it is covered.
; Returns the previous mode, or -1 for an unknown mode.
Func _Veskar_SetCaptureMode($iMode)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "SetCaptureMode", "int", $iMode)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; ---- Every match at once ----
; The raw wrappers take a pointer to room for $iMaxResults records (DllStructGetPtr of an "int[n]"
; struct) and return how many records exist, or -1 on bad input. The *Array helpers below make the
; struct, call twice (count, then read) and return a 2-D array of the records ([0][0] holds the count).

; Every placement of the picture in slot $iNoImage (records: left, top, misses), nearest to the reference first.
Func _Veskar_ImageSearchAll($iNoImage, $iXRef, $iYRef, $iShadeVariation, $iTransColor, $iMaxMisses, $iNoSnapShot, $iMaxResults, $pResults)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ImageSearchAll", "int", $iNoImage, "int", $iXRef, "int", $iYRef, "int", $iShadeVariation, "int", $iTransColor, "int", $iMaxMisses, "int", $iNoSnapShot, "int", $iMaxResults, "ptr", $pResults)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; Every Size x Size spot holding at least NbPixel matching pixels (records: x, y, pixels), nearest first.
Func _Veskar_GenericColorSearchAll($iSize, $iNbPixel, $iXRef, $iYRef, $iColor, $iShadeVariation, $iNoSnapShot, $iMaxResults, $pResults)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "GenericColorSearchAll", "int", $iSize, "int", $iNbPixel, "int", $iXRef, "int", $iYRef, "int", $iColor, "int", $iShadeVariation, "int", $iNoSnapShot, "int", $iMaxResults, "ptr", $pResults)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; The 8-connected regions of a colour (records: left, top, right, bottom, pixels), largest first.
Func _Veskar_ColorRegions($iColor, $iShadeVariation, $iMinPixels, $iNoSnapShot, $iMaxResults, $pResults)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ColorRegions", "int", $iColor, "int", $iShadeVariation, "int", $iMinPixels, "int", $iNoSnapShot, "int", $iMaxResults, "ptr", $pResults)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; The regions that changed between two snapshots (records: left, top, right, bottom, pixels), largest first.
Func _Veskar_ChangedRegions($iNoSnapShot1, $iNoSnapShot2, $iGap, $iMinPixels, $iMaxResults, $pResults)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ChangedRegions", "int", $iNoSnapShot1, "int", $iNoSnapShot2, "int", $iGap, "int", $iMinPixels, "int", $iMaxResults, "ptr", $pResults)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; The misses of the picture placed with its top-left corner at (X, Y); -1 on bad input.
Func _Veskar_ImageMisses($iNoImage, $iX, $iY, $iShadeVariation, $iTransColor, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ImageMisses", "int", $iNoImage, "int", $iX, "int", $iY, "int", $iShadeVariation, "int", $iTransColor, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; Every placement of each picture of a set (slots listed in an "int[n]" struct at $pNoImages) in one
; search (records: left, top, misses, index in the list); $iFlags bit 0 keeps every placement.
Func _Veskar_ImageSetSearchAll($pNoImages, $iNbImages, $iXRef, $iYRef, $iShadeVariation, $iTransColor, $iMaxMisses, $iFlags, $iNoSnapShot, $iMaxResults, $pResults)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ImageSetSearchAll", "ptr", $pNoImages, "int", $iNbImages, "int", $iXRef, "int", $iYRef, "int", $iShadeVariation, "int", $iTransColor, "int", $iMaxMisses, "int", $iFlags, "int", $iNoSnapShot, "int", $iMaxResults, "ptr", $pResults)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; One byte per pixel of the slot into a "byte[...]" struct at $pMask (rows $iStride bytes apart): 1 where
; the colour (-1: the list) matches within the shade, outside excluded areas. Returns how many match; -1 on bad input.
Func _Veskar_ColorMask($iColor, $iShadeVariation, $iNoSnapShot, $pMask, $iStride)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "ColorMask", "int", $iColor, "int", $iShadeVariation, "int", $iNoSnapShot, "ptr", $pMask, "int", $iStride)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc

; Turns $tResults (an "int[...]" struct) holding $iCount records of $iFields into a 2-D array, the
; count in [0][0] and record i in row i (1-based).
Func __Veskar_Records($tResults, $iCount, $iFields)
    Local $aOut[$iCount + 1][$iFields]
    $aOut[0][0] = $iCount
    For $i = 0 To $iCount - 1
        For $j = 0 To $iFields - 1
            $aOut[$i + 1][$j] = DllStructGetData($tResults, 1, $i * $iFields + $j + 1)
        Next
    Next
    Return $aOut
EndFunc

; _Veskar_ImageSearchAll as a 2-D array: [0][0] the count, then rows of (left, top, misses). @error 1 on bad input.
Func _Veskar_ImageSearchAllArray($iNoImage, $iXRef, $iYRef, $iShadeVariation, $iTransColor, $iMaxMisses, $iNoSnapShot)
    Local $iCount = _Veskar_ImageSearchAll($iNoImage, $iXRef, $iYRef, $iShadeVariation, $iTransColor, $iMaxMisses, $iNoSnapShot, 0, 0)
    If $iCount < 0 Then Return SetError(1, 0, 0)
    Local $tResults = DllStructCreate("int[" & ($iCount * 3 + 1) & "]")
    $iCount = _Veskar_ImageSearchAll($iNoImage, $iXRef, $iYRef, $iShadeVariation, $iTransColor, $iMaxMisses, $iNoSnapShot, $iCount, DllStructGetPtr($tResults))
    Return __Veskar_Records($tResults, $iCount, 3)
EndFunc

; _Veskar_GenericColorSearchAll as a 2-D array of (x, y, pixels). @error 1 on bad input.
Func _Veskar_GenericColorSearchAllArray($iSize, $iNbPixel, $iXRef, $iYRef, $iColor, $iShadeVariation, $iNoSnapShot)
    Local $iCount = _Veskar_GenericColorSearchAll($iSize, $iNbPixel, $iXRef, $iYRef, $iColor, $iShadeVariation, $iNoSnapShot, 0, 0)
    If $iCount < 0 Then Return SetError(1, 0, 0)
    Local $tResults = DllStructCreate("int[" & ($iCount * 3 + 1) & "]")
    $iCount = _Veskar_GenericColorSearchAll($iSize, $iNbPixel, $iXRef, $iYRef, $iColor, $iShadeVariation, $iNoSnapShot, $iCount, DllStructGetPtr($tResults))
    Return __Veskar_Records($tResults, $iCount, 3)
EndFunc

; _Veskar_ColorRegions as a 2-D array of (left, top, right, bottom, pixels). @error 1 on bad input.
Func _Veskar_ColorRegionsArray($iColor, $iShadeVariation, $iMinPixels, $iNoSnapShot)
    Local $iCount = _Veskar_ColorRegions($iColor, $iShadeVariation, $iMinPixels, $iNoSnapShot, 0, 0)
    If $iCount < 0 Then Return SetError(1, 0, 0)
    Local $tResults = DllStructCreate("int[" & ($iCount * 5 + 1) & "]")
    $iCount = _Veskar_ColorRegions($iColor, $iShadeVariation, $iMinPixels, $iNoSnapShot, $iCount, DllStructGetPtr($tResults))
    Return __Veskar_Records($tResults, $iCount, 5)
EndFunc

; _Veskar_ChangedRegions as a 2-D array of (left, top, right, bottom, pixels). @error 1 on bad input.
Func _Veskar_ChangedRegionsArray($iNoSnapShot1, $iNoSnapShot2, $iGap, $iMinPixels)
    Local $iCount = _Veskar_ChangedRegions($iNoSnapShot1, $iNoSnapShot2, $iGap, $iMinPixels, 0, 0)
    If $iCount < 0 Then Return SetError(1, 0, 0)
    Local $tResults = DllStructCreate("int[" & ($iCount * 5 + 1) & "]")
    $iCount = _Veskar_ChangedRegions($iNoSnapShot1, $iNoSnapShot2, $iGap, $iMinPixels, $iCount, DllStructGetPtr($tResults))
    Return __Veskar_Records($tResults, $iCount, 5)
EndFunc

; Copies a host's own pixels into a slot: $pPixels points at $iHeight rows of $iWidth 0x00RRGGBB values
; (a DllStructGetPtr of a "uint[n]" struct), $iStride pixels from one row to the next. The slot becomes
; a picture of the target window at (0, 0), as _Veskar_LoadSnapShot makes one. 1, or 0 when refused.
Func _Veskar_PutSnapShot($pPixels, $iWidth, $iHeight, $iStride, $iNoSnapShot)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "PutSnapShot", "ptr", $pPixels, "int", $iWidth, "int", $iHeight, "int", $iStride, "int", $iNoSnapShot)
    If @error Then Return SetError(@error, 0, 0)
    Return $aRet[0]
EndFunc

; The inclusive rectangle of a slot, in window coordinates. 1, or 0 for an empty or unknown slot.
Func _Veskar_GetSnapShotRect($iNoSnapShot, ByRef $iLeft, ByRef $iTop, ByRef $iRight, ByRef $iBottom)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "GetSnapShotRect", "int", $iNoSnapShot, "int*", $iLeft, "int*", $iTop, "int*", $iRight, "int*", $iBottom)
    If @error Then Return SetError(@error, 0, 0)
    $iLeft = $aRet[2]
    $iTop = $aRet[3]
    $iRight = $aRet[4]
    $iBottom = $aRet[5]
    Return $aRet[0]
EndFunc

; The inclusive screen rectangle of the target (client area or whole window, as SetHWnd chose): window
; point (x, y) is on the screen at ($iLeft + x, $iTop + y). 1, or 0 when the window measures no area.
Func _Veskar_GetTargetRect(ByRef $iLeft, ByRef $iTop, ByRef $iRight, ByRef $iBottom)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "GetTargetRect", "int*", $iLeft, "int*", $iTop, "int*", $iRight, "int*", $iBottom)
    If @error Then Return SetError(@error, 0, 0)
    $iLeft = $aRet[1]
    $iTop = $aRet[2]
    $iRight = $aRet[3]
    $iBottom = $aRet[4]
    Return $aRet[0]
EndFunc

; The most pixels _Veskar_LoadSnapShot takes from a file (0: the default, 67108864 = 8192 x 8192).
; Returns the previous limit, or -1 for a negative one, which changes nothing.
Func _Veskar_SetPictureLimit($iMaxPixels)
    Local $aRet = DllCall($__g_hVeskarDll, "int", "SetPictureLimit", "int", $iMaxPixels)
    If @error Then Return SetError(@error, 0, -1)
    Return $aRet[0]
EndFunc
