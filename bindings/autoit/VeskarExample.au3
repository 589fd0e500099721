#AutoIt3Wrapper_UseX64=y
; Finds a green spot in the active window, then waits for the window to change and reports where.
#include "Veskar.au3"

If Not _Veskar_Startup(@ScriptDir & "\Veskar.dll") Then Exit MsgBox(16, "Veskar", "Cannot load Veskar.dll (64-bit AutoIt needed)")
_Veskar_SetMessageBoxes(0)                                  ; no modal box ever stops the script
_Veskar_SetDebugMode($VESKAR_MODE_FILE)                     ; reasons of failures go to TRACER.TXT

_Veskar_SetHWnd(WinGetHandle("[ACTIVE]"), True)             ; the active window, client area only
If Not _Veskar_SnapShot(0, 0, 0, 0, 1) Then Exit            ; all of it into slot 1

_Veskar_AddColor(0x20C040)
_Veskar_AddColor(0x30D050)
Local $iCount = 20, $iX = 200, $iY = 100                     ; 20 pixels wanted near (200, 100)
If _Veskar_GenericColorSearch(5, $iCount, $iX, $iY, $VESKAR_ANY_COLOR, 10, 1) Then
    ConsoleWrite("spot of " & $iCount & " pixels at " & $iX & "," & $iY & @CRLF)
EndIf

Sleep(1000)
_Veskar_SnapShot(0, 0, 0, 0, 2)                              ; the same area one second later
Local $iLeft, $iTop, $iRight, $iBottom, $iChanged
If _Veskar_LocalizeChanges(1, 2, $iLeft, $iTop, $iRight, $iBottom, $iChanged) Then
    ConsoleWrite($iChanged & " pixels changed in [" & $iLeft & "," & $iTop & " - " & $iRight & "," & $iBottom & "]" & @CRLF)
    If _Veskar_SaveBMP(2, @ScriptDir & "\after") Then ConsoleWrite("saved " & _Veskar_GetLastFileName() & @CRLF) ; after.bmp, after2.bmp, ...
EndIf

Local $tPixels = _Veskar_PixelStruct(2)                      ; the raw pixels, no copy
If IsDllStruct($tPixels) Then ConsoleWrite("top-left pixel: 0x" & Hex(DllStructGetData($tPixels, 1, 1), 6) & @CRLF)
_Veskar_Shutdown()
