"""Pixels out of snapshots (NumPy, Pillow, bytes) and frames put in from elsewhere, with and without
the optional libraries."""
import ctypes

import pytest

import veskar
from veskar import Rect, SearchResult, VeskarError

ORANGE = 0xFF8800


def painted(vx, number=50):
    """A 5 x 3 capture of the black desktop with known pixels, one of them transparent."""
    snap = vx.capture(number, (10, 20, 14, 22))
    snap.set_pixel(10, 20, 0x123456)
    snap.set_pixel(14, 22, 0xABCDEF)
    snap.set_pixel(11, 21, 0x01FEDCBA)  # top byte 1: transparent
    return snap


def test_bgra_bytes_are_a_copy_in_memory_order(vx):
    snap = painted(vx)
    data = snap.bgra()
    assert len(data) == 5 * 3 * 4
    assert data[:4] == bytes([0x56, 0x34, 0x12, 0]) and data[-4:] == bytes([0xEF, 0xCD, 0xAB, 0])
    assert data[(1 * 5 + 1) * 4:(1 * 5 + 1) * 4 + 4] == bytes([0xBA, 0xDC, 0xFE, 1])
    snap.set_pixel(10, 20, 0)
    assert data[:3] == bytes([0x56, 0x34, 0x12])


def test_put_refuses_what_it_cannot_take_without_the_optional_libraries(vx):
    with pytest.raises(TypeError, match="NumPy array"):
        vx.put(51, [[1, 2], [3, 4]])
    with pytest.raises(ValueError, match="order"):
        vx.put(51, None, order="RBG")
    with pytest.raises(ValueError):
        vx.put(1024, None)


def test_without_numpy_the_numpy_calls_say_so(vx):
    try:
        import numpy  # noqa: F401
    except ImportError:
        with pytest.raises(ImportError):
            painted(vx).to_numpy()
    else:
        pytest.skip("NumPy is present")


# NumPy


def test_to_numpy_is_bgra_and_a_copy_unless_asked(vx):
    numpy = pytest.importorskip("numpy")
    snap = painted(vx)
    array = snap.to_numpy()
    assert array.shape == (3, 5, 4) and array.dtype == numpy.uint8 and array.flags.c_contiguous
    # The fourth channel is alpha: 255 plain, 0 transparent (top byte 1); the raw top byte is array()'s.
    assert list(array[0, 0]) == [0x56, 0x34, 0x12, 255] and list(array[1, 1]) == [0xBA, 0xDC, 0xFE, 0]
    assert snap.array()[1, 1] == 0x01FEDCBA
    for order, first in {"RGBA": [0x12, 0x34, 0x56, 255], "BGR": [0x56, 0x34, 0x12], "RGB": [0x12, 0x34, 0x56]}.items():
        other = snap.to_numpy(order)
        assert other.shape == (3, 5, len(order)) and list(other[0, 0]) == first, order
        assert other.flags.c_contiguous
    assert snap.to_numpy("RGBA")[1, 1, 3] == 0
    with pytest.raises(ValueError, match="order"):
        snap.to_numpy("ARGB")
    with pytest.raises(ValueError, match="BGRA"):
        snap.to_numpy("RGB", copy=False)
    # copy=False is the slot's own memory: the fourth channel is the raw top byte there.
    view = snap.to_numpy(copy=False)
    assert view[1, 1, 3] == 1 and view[0, 0, 3] == 0
    snap.set_pixel(12, 21, ORANGE)
    assert list(view[1, 2]) == [0x00, 0x88, 0xFF, 0] and list(array[1, 2]) == [0, 0, 0, 255]
    view[2, 0] = (1, 2, 3, 0)  # writes reach the slot
    assert snap.get_pixel(10, 22) == 0x030201
    # python-mss's convention: numpy.asarray on the snapshot itself, an array of its own.
    own = numpy.asarray(snap)
    assert own.shape == (3, 5, 4) and (own == snap.to_numpy()).all()
    vx.capture(50, (0, 0, 99, 99))  # the slot refilled: the copies stay valid
    assert list(own[0, 0]) == [0x56, 0x34, 0x12, 255] and array.shape == (3, 5, 4)


def frame_rgb(numpy, height=4, width=6):
    rng = numpy.random.default_rng(7)
    return rng.integers(0, 256, (height, width, 3), dtype=numpy.uint8)


def expected_uint32(numpy, rgb, top=0):
    rgb = rgb.astype(numpy.uint32)
    return (top << 24) | (rgb[..., 0] << 16) | (rgb[..., 1] << 8) | rgb[..., 2]


def test_put_takes_every_array_form(vx):
    numpy = pytest.importorskip("numpy")
    rgb = frame_rgb(numpy)
    want = expected_uint32(numpy, rgb)
    bgra = numpy.dstack([rgb[..., 2], rgb[..., 1], rgb[..., 0], numpy.full(rgb.shape[:2], 255, numpy.uint8)])
    wide = numpy.zeros((4, 10), numpy.uint32)
    wide[:, 2:8] = want
    forms = {
        "rgb": (rgb, "RGB"),
        "bgr": (rgb[..., ::-1], "BGR"),  # also not contiguous
        "bgra": (bgra, "RGB"),
        "uint32": (want, "RGB"),
        "uint32 rows apart": (wide[:, 2:8], "RGB"),
        "every other column": (numpy.repeat(rgb, 2, axis=1)[:, ::2], "RGB"),
        "fortran order": (numpy.asfortranarray(rgb), "RGB"),
    }
    for name, (frame, order) in forms.items():
        snap = vx.put(52, frame, order=order)
        assert snap.rect == Rect(0, 0, 5, 3), name
        assert (snap.array() == want).all(), name
    # The fourth channel is alpha: 255 plain, 0 transparent (top byte 1); to_numpy and put round-trip exactly.
    bgra[..., 3] = 255
    bgra[0, 0, 3] = 0
    back = vx.put(53, bgra)
    assert back.get_pixel(0, 0) >> 24 == 1 and back.get_pixel(1, 0) >> 24 == 0
    assert (back.to_numpy() == bgra).all()


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda np: np.zeros((4, 6, 3), np.float32), ValueError),
        (lambda np: np.zeros((4, 6, 2), np.uint8), ValueError),
        (lambda np: np.zeros((4, 6), np.uint8), ValueError),
        (lambda np: np.zeros((4, 6), np.uint32).byteswap().view(np.dtype(">u4")), ValueError),
        (lambda np: np.zeros((0, 6, 3), np.uint8), ValueError),
        (lambda np: np.zeros((1, 40000), np.uint32), VeskarError),
    ],
    ids=["float", "two channels", "uint8 plane", "big endian", "no rows", "too wide"],
)
def test_put_refuses_bad_arrays_and_keeps_the_slot(vx, make, error):
    numpy = pytest.importorskip("numpy")
    before = vx.capture(54, (0, 0, 2, 2))
    before.set_pixel(1, 1, ORANGE)
    with pytest.raises(error):
        vx.put(54, make(numpy))
    assert before.rect == Rect(0, 0, 2, 2) and before.get_pixel(1, 1) == ORANGE


def test_a_put_frame_is_searched_like_a_capture(vx):
    numpy = pytest.importorskip("numpy")
    frame = frame_rgb(numpy, 40, 60)
    screen = vx.put(55, frame)
    piece = vx.put(56, numpy.ascontiguousarray(frame[12:17, 30:38]))
    assert screen.find_image(piece) == SearchResult(True, 30, 12, 1)
    r, g, b = (int(v) for v in frame[20, 5])
    assert screen.find_pixel((r, g, b), near=(5, 20)) == SearchResult(True, 5, 20, 1)


# Pillow


def test_to_pil_is_rgb_or_rgba_with_the_transparent_pixels(vx):
    pytest.importorskip("PIL")
    snap = painted(vx)
    image = snap.to_pil()
    assert image.mode == "RGBA" and image.size == (5, 3)
    assert image.getpixel((0, 0)) == (0x12, 0x34, 0x56, 255)
    assert image.getpixel((1, 1)) == (0xFE, 0xDC, 0xBA, 0)
    snap.set_pixel(11, 21, 0)
    opaque = snap.to_pil()
    assert opaque.mode == "RGB" and opaque.getpixel((4, 2)) == (0xAB, 0xCD, 0xEF)
    vx.capture(50, (0, 0, 99, 99))  # the slot refilled: the images are copies
    assert opaque.size == (5, 3) and opaque.getpixel((4, 2)) == (0xAB, 0xCD, 0xEF)
    assert image.getpixel((1, 1)) == (0xFE, 0xDC, 0xBA, 0)


def test_pillow_round_trip_is_exact(vx):
    pytest.importorskip("PIL")
    snap = painted(vx)
    back = vx.put(57, snap.to_pil())
    assert back.bgra() == snap.bgra()
    rgb = vx.put(58, snap.to_pil().convert("RGB"))
    assert rgb.get_pixel(1, 1) == 0xFEDCBA  # no alpha: opaque
    from PIL import Image

    grey = Image.new("L", (3, 2), 0x40)
    assert vx.put(59, grey).get_pixel(2, 1) == 0x404040


def test_image_frombuffer_reads_the_bytes(vx):
    Image = pytest.importorskip("PIL.Image")
    snap = painted(vx)
    image = Image.frombuffer("RGBA", snap.size, snap.bgra(), "raw", "BGRA", 0, 1)
    assert image.getpixel((4, 2)) == (0xAB, 0xCD, 0xEF, 0)


def test_raw_pixels_export_is_declared_for_any_buffer(vx):
    pixels = (ctypes.c_uint * 4)(1, 2, 3, 0x01ABCDEF)
    assert vx.raw.PutSnapShot(pixels, 2, 2, 2, 60) == 1
    assert veskar.Snapshot(vx, 60).get_pixel(1, 1) == 0x01ABCDEF
