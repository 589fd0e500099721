"""The ctypes declarations of the exports, in the order of the library's export list.

tests/check_bindings.py compares this table with src/exports/exports.txt: names, argument names,
argument types and result types, so the two cannot drift apart.
"""
from ctypes import POINTER, c_char_p, c_int, c_ubyte, c_uint, c_void_p
from typing import Any, NamedTuple, Optional, Tuple

# The C types of veskar.h as ctypes types. vx_bool is one byte: a host that read it as an int
# would see whatever the upper bits of the result register hold.
INT = c_int
INT_PTR = POINTER(c_int)
UINT_PTR = POINTER(c_uint)
TEXT = c_char_p
# An input array of pixels: the address of any buffer (a NumPy array's, a ctypes array's).
PIXELS = c_void_p
# An input array of ints (slot numbers), and an output buffer of bytes: addresses, as PIXELS.
INTS = c_void_p
BYTES_OUT = c_void_p
BOOL = c_ubyte
HWND = c_void_p
VOID = None


class Export(NamedTuple):
    name: str
    restype: Optional[Any]
    args: Tuple[Tuple[str, Any], ...]


def _e(name: str, restype: Optional[Any], *args: Tuple[str, Any]) -> Export:
    return Export(name, restype, tuple(args))


EXPORTS: Tuple[Export, ...] = (
    # Debugging and version
    _e("SetDebugMode", INT, ("mode", INT)),
    _e("DebugTrace", INT, ("text", TEXT)),
    _e("DebugError", INT, ("text", TEXT)),
    _e("GetLastErrorMsg", TEXT),
    _e("VxVersion", TEXT),
    _e("VxTest", INT_PTR),
    _e("GetLastFileSuffix", INT),
    # Target window and capture
    _e("SetHWnd", VOID, ("hWnd", HWND), ("bClientOnly", BOOL)),
    _e("SnapShot", INT, ("left", INT), ("top", INT), ("right", INT), ("bottom", INT), ("NoSnapShot", INT)),
    # Snapshot access
    _e("GetRawData", UINT_PTR, ("NoSnapShot", INT), ("pSize", INT_PTR)),
    _e("VxGetPixel", INT, ("x", INT), ("y", INT), ("Snap", INT)),
    _e("VxSetPixel", BOOL, ("x", INT), ("y", INT), ("Color", INT), ("Snap", INT)),
    _e("DuplicateSnapShot", BOOL, ("src", INT), ("dest", INT)),
    _e("CropSnapShot", INT, ("NoSrc", INT), ("left", INT), ("top", INT), ("right", INT), ("bottom", INT),
       ("NoDest", INT)),
    # Colour list and distance mode
    _e("AddColor", INT, ("Color", INT)),
    _e("RemoveColor", INT, ("Color", INT)),
    _e("ResetColors", VOID),
    _e("setDofusDistanceMode", VOID, ("bDofusMode", BOOL)),
    # Excluded areas
    _e("AddExcludedArea", VOID, ("left", INT), ("top", INT), ("right", INT), ("bottom", INT)),
    _e("ResetExcludedAreas", VOID),
    _e("IsExcluded", BOOL, ("x", INT), ("y", INT), ("hWnd", HWND)),
    # Colour search
    _e("GenericColorSearch", INT, ("Size", INT), ("NbPixel", INT_PTR), ("X", INT_PTR), ("Y", INT_PTR),
       ("Color", INT), ("ShadeVariation", INT), ("NoSnapShot", INT)),
    _e("ColorPixelSearch", INT, ("X", INT_PTR), ("Y", INT_PTR), ("Color", INT), ("NoSnapShot", INT)),
    _e("ColorsPixelSearch", INT, ("X", INT_PTR), ("Y", INT_PTR), ("NoSnapShot", INT)),
    _e("ColorsSearch", INT, ("Size", INT), ("NbPixel", INT_PTR), ("X", INT_PTR), ("Y", INT_PTR),
       ("NoSnapShot", INT)),
    _e("ProgressiveSearch", INT, ("SpotSize", INT), ("MinPixels", INT_PTR), ("OptPixels", INT),
       ("XRef", INT_PTR), ("YRef", INT_PTR), ("Color", INT), ("ShadeVariation", INT), ("NoSnapShot", INT)),
    _e("ColorCount", INT, ("Color", INT), ("NoSnapShot", INT), ("ShadeVariation", INT)),
    # Picture search
    _e("ImageSearch", INT, ("NoImage", INT), ("X", INT_PTR), ("Y", INT_PTR), ("ShadeVariation", INT),
       ("TransColor", INT), ("MaxMisses", INT), ("NoSnapShot", INT)),
    # Circle markers
    _e("FindRedCircle", BOOL, ("X", INT_PTR), ("Y", INT_PTR), ("NoSnapShot", INT), ("bStrict", BOOL)),
    _e("FindBlueCircle", BOOL, ("X", INT_PTR), ("Y", INT_PTR), ("NoSnapShot", INT), ("bStrict", BOOL)),
    # Comparison
    _e("HasChanged", INT, ("NoSnapShot1", INT), ("NoSnapShot2", INT)),
    _e("LocalizeChanges", INT, ("NoSnapShot1", INT), ("NoSnapShot2", INT), ("left", INT_PTR), ("top", INT_PTR),
       ("right", INT_PTR), ("bottom", INT_PTR), ("NbChangedPixels", INT_PTR)),
    _e("KeepChanges", INT, ("NoSnapShot1", INT), ("NoSnapShot2", INT)),
    _e("KeepColor", INT, ("NoSnapShot", INT), ("Color", INT), ("ShadeVariation", INT)),
    # Image output
    _e("SaveBMP", BOOL, ("NoSnapShot", INT), ("FileName", TEXT)),
    _e("SaveJPG", BOOL, ("NoSnapShot", INT), ("FileName", TEXT), ("Quality", INT)),
    _e("DrawSnapShot", BOOL, ("NoSnapShot", INT)),
    _e("StartGDIplus", VOID),
    _e("StopGDIplus", VOID),
    # Picture files
    _e("LoadSnapShot", INT, ("FileName", TEXT), ("NoSnapShot", INT)),
    _e("SavePNG", INT, ("NoSnapShot", INT), ("FileName", TEXT)),
    # Errors without boxes, the saved file's name
    _e("SetMessageBoxes", INT, ("On", INT)),
    _e("GetLastFileName", TEXT),
    _e("ClearLastError", VOID),
    # Capture mode
    _e("SetCaptureMode", INT, ("Mode", INT)),
    # Every match at once (Results: an array of MaxResults records that the export fills)
    _e("ImageSearchAll", INT, ("NoImage", INT), ("XRef", INT), ("YRef", INT), ("ShadeVariation", INT),
       ("TransColor", INT), ("MaxMisses", INT), ("NoSnapShot", INT), ("MaxResults", INT), ("Results", INT_PTR)),
    _e("GenericColorSearchAll", INT, ("Size", INT), ("NbPixel", INT), ("XRef", INT), ("YRef", INT), ("Color", INT),
       ("ShadeVariation", INT), ("NoSnapShot", INT), ("MaxResults", INT), ("Results", INT_PTR)),
    _e("ColorRegions", INT, ("Color", INT), ("ShadeVariation", INT), ("MinPixels", INT), ("NoSnapShot", INT),
       ("MaxResults", INT), ("Results", INT_PTR)),
    _e("ChangedRegions", INT, ("NoSnapShot1", INT), ("NoSnapShot2", INT), ("Gap", INT), ("MinPixels", INT),
       ("MaxResults", INT), ("Results", INT_PTR)),
    _e("ImageMisses", INT, ("NoImage", INT), ("X", INT), ("Y", INT), ("ShadeVariation", INT), ("TransColor", INT),
       ("NoSnapShot", INT)),
    _e("ImageSetSearchAll", INT, ("NoImages", INTS), ("NbImages", INT), ("XRef", INT), ("YRef", INT),
       ("ShadeVariation", INT), ("TransColor", INT), ("MaxMisses", INT), ("Flags", INT), ("NoSnapShot", INT),
       ("MaxResults", INT), ("Results", INT_PTR)),
    _e("ColorMask", INT, ("Color", INT), ("ShadeVariation", INT), ("NoSnapShot", INT), ("Mask", BYTES_OUT),
       ("Stride", INT)),
    # Pixels in from the host, and where a slot and the target lie
    _e("PutSnapShot", INT, ("Pixels", PIXELS), ("Width", INT), ("Height", INT), ("Stride", INT), ("NoSnapShot", INT)),
    _e("GetSnapShotRect", INT, ("NoSnapShot", INT), ("left", INT_PTR), ("top", INT_PTR), ("right", INT_PTR),
       ("bottom", INT_PTR)),
    _e("GetTargetRect", INT, ("left", INT_PTR), ("top", INT_PTR), ("right", INT_PTR), ("bottom", INT_PTR)),
    # The picture size limit of LoadSnapShot
    _e("SetPictureLimit", INT, ("MaxPixels", INT)),
)


def declare(dll: Any) -> None:
    """Sets argtypes and restype of every export on a loaded ctypes library."""
    for export in EXPORTS:
        function = getattr(dll, export.name)
        function.argtypes = [t for _, t in export.args]
        function.restype = export.restype
