"""Frames from elsewhere as the library's rows of 0x00RRGGBB values: NumPy arrays (any object with
``__array_interface__``, OpenCV's images included) and Pillow images. NumPy and Pillow are imported
only when such a frame is given."""
from __future__ import annotations

from typing import Any, NamedTuple

# Pillow's alpha as the library's top byte: below 128 is transparent (0x01), as LoadSnapShot reads PNGs.
_ALPHA_TO_TOP = bytes([1] * 128 + [0] * 128)


class Rows(NamedTuple):
    """Pixels ready for PutSnapShot: the address of the first row, its sizes, the stride in pixels, and
    the object that owns the memory (kept alive until the call returns)."""

    address: int
    width: int
    height: int
    stride: int
    owner: Any


def _is_pil_image(frame: Any) -> bool:
    # Checked by duck type, so Pillow is not imported for an array.
    return hasattr(frame, "mode") and hasattr(frame, "tobytes") and hasattr(frame, "size")


def rows_of(frame: Any, order: str = "RGB") -> Rows:
    """The frame as rows for PutSnapShot; raises TypeError or ValueError for what it cannot take."""
    if order not in ("RGB", "BGR"):
        raise ValueError(f"order must be \"RGB\" or \"BGR\" (4 channels are always BGRA), not {order!r}")
    if _is_pil_image(frame):
        return _from_pil(frame)
    if hasattr(frame, "__array_interface__") or hasattr(frame, "__array__"):
        return _from_array(frame, order)
    raise TypeError(
        f"cannot put a {type(frame).__name__}: give a NumPy array ((H, W, 3) RGB or BGR, (H, W, 4) BGRA uint8, "
        "(H, W) uint32) or a Pillow image"
    )


def _from_pil(image: Any) -> Rows:
    import ctypes

    width, height = image.size
    if width < 1 or height < 1:
        raise ValueError(f"the image has no pixels ({width} x {height})")
    transparent = image.mode in ("RGBA", "LA", "PA", "La", "RGBa") or "transparency" in image.info
    if transparent:
        data = bytearray(image.convert("RGBA").tobytes("raw", "BGRA"))
        data[3::4] = data[3::4].translate(_ALPHA_TO_TOP)
    else:
        data = bytearray(image.convert("RGB").tobytes("raw", "BGRX"))
        data[3::4] = bytes(width * height)
    buffer = (ctypes.c_char * len(data)).from_buffer(data)
    return Rows(ctypes.addressof(buffer), width, height, width, (data, buffer))


def _from_array(frame: Any, order: str) -> Rows:
    import numpy

    array = numpy.asarray(frame)
    if array.ndim == 3 and array.shape[2] in (3, 4) and array.dtype == numpy.uint8:
        height, width = array.shape[:2]
        _check_size(width, height)
        if array.shape[2] == 4:
            # BGRA with alpha, the memory order of 0x00RRGGBB on a little-endian machine: alpha below 128
            # is transparent (top byte 1), as pictures load; anything else is a plain pixel (top byte 0).
            # As whole 32-bit values (alpha the top byte): alpha 128 and above is the top bit.
            values = numpy.ascontiguousarray(array).view(numpy.uint32).reshape(height, width)
            pixels = numpy.bitwise_and(values, numpy.uint32(0x00FFFFFF))
            if values.min() < 0x80000000:  # some alpha below 128: top byte 1 where the top bit is clear
                pixels |= (~values >> 31) << 24
        else:
            red, blue = (0, 2) if order == "RGB" else (2, 0)
            bgra = numpy.zeros((height, width, 4), numpy.uint8)
            bgra[..., 0] = array[..., blue]
            bgra[..., 1] = array[..., 1]
            bgra[..., 2] = array[..., red]
            pixels = bgra.view(numpy.uint32).reshape(height, width)
        return _rows(pixels)
    if array.ndim == 2 and array.dtype in (numpy.uint32, numpy.int32) and array.dtype.byteorder in "=|<":
        height, width = array.shape
        _check_size(width, height)
        return _rows(array)
    raise ValueError(
        f"cannot put an array of shape {array.shape} and dtype {array.dtype}: give (H, W, 3) uint8 RGB or BGR, "
        "(H, W, 4) uint8 BGRA or (H, W) uint32 0x00RRGGBB"
    )


def _check_size(width: int, height: int) -> None:
    if width < 1 or height < 1:
        raise ValueError(f"the frame has no pixels ({width} x {height})")


def _rows(pixels: Any) -> Rows:
    import numpy

    height, width = pixels.shape
    # Rows apart (a crop of a larger array) pass with their stride; anything else is copied first.
    row_stride, pixel_stride = pixels.strides
    if pixel_stride != 4 or row_stride < 4 * width or row_stride % 4:
        pixels = numpy.ascontiguousarray(pixels)
        row_stride = 4 * width
    if not pixels.flags.aligned:
        pixels = pixels.copy()
        row_stride = 4 * width
    return Rows(pixels.ctypes.data, width, height, row_stride // 4, pixels)
