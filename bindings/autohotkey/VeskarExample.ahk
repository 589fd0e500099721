#Requires AutoHotkey v2.0 64-bit
; Finds a green spot in the active window, then waits for the window to change and reports where.
#Include Veskar.ahk

Veskar_Load(A_ScriptDir "\Veskar.dll")
Veskar_SetMessageBoxes(0)                                   ; no modal box ever stops the script
Veskar_SetDebugMode(0x02)                                   ; reasons of failures go to TRACER.TXT

Veskar_SetHWnd(WinExist("A"), true)                         ; the active window, client area only
if !Veskar_SnapShot(0, 0, 0, 0, 1)                          ; all of it into slot 1
    ExitApp

Veskar_AddColor(0x20C040)
Veskar_AddColor(0x30D050)
count := 20, x := 200, y := 100                             ; 20 pixels wanted near (200, 100)
if Veskar_GenericColorSearch(5, &count, &x, &y, -1, 10, 1)  ; -1: any colour of the list
    MsgBox "spot of " count " pixels at " x "," y

Sleep 1000
Veskar_SnapShot(0, 0, 0, 0, 2)                              ; the same area one second later
if Veskar_LocalizeChanges(1, 2, &left, &top, &right, &bottom, &changed) {
    MsgBox changed " pixels changed in [" left "," top " - " right "," bottom "]"
    if Veskar_SaveBMP(2, A_ScriptDir "\after")              ; after.bmp, or after2.bmp, after3.bmp, ...
        MsgBox "saved " Veskar_GetLastFileName()
}

pixels := Veskar_GetRawData(2, &size)                       ; the raw pixels, no copy
if pixels
    MsgBox Format("top-left pixel: 0x{:06X} of {} bytes", Veskar_RawPixel(pixels, 0), size)
