"""The Python binding against the built library: declarations reach the right arguments, results
are read at their true width, and the layer turns in/out pointers into result objects."""
import os
import re
import subprocess
import sys

import pytest

import veskar
from veskar import ANY_COLOR, Changes, ImageMatch, Rect, Region, SearchResult, Spot, VeskarError

RED = 0xFF0000
ORANGE = 0xFF8800
# A small area of the black desktop that most tests capture.
AREA = (0, 0, 319, 199)


# Loading


def test_load_gives_one_object_per_file(vx):
    assert veskar.load(vx.path) is vx
    assert veskar.load() is vx  # through VESKAR_LIBRARY


def test_load_names_the_missing_file(tmp_path):
    missing = tmp_path / veskar.library_name()
    with pytest.raises(VeskarError, match=re.escape(str(missing))):
        veskar.load(missing)


# Debugging and version


def test_version_record_and_suffix(vx):
    assert vx.version() == "1.7"
    assert vx.test_record() == (4, 545, 777, 888, 12000)
    assert vx.last_file_suffix() == 0


@pytest.mark.parametrize(
    "mode, stored",
    [
        (0, False),  # tracing off: errors are not kept
        (veskar.DebugMode.CONSOLE, True),
        (veskar.DebugMode.CONSOLE | veskar.DebugMode.MUTE_ERROR, False),
    ],
)
def test_last_error_round_trips_text_in_the_platform_encoding(vx, mode, stored):
    vx.set_debug_mode(veskar.DebugMode.CONSOLE)
    vx.debug_error("before")
    vx.set_debug_mode(mode)
    vx.debug_error("100% at 20\xb0 %d")  # '%' stays literal
    assert vx.last_error() == ("100% at 20\xb0 %d" if stored else "before")
    # The degree sign is one byte 0xB0 in Windows-1252 (Veskar.dll), two in UTF-8 (libveskar.so).
    encoding = "cp1252" if sys.platform == "win32" else "utf-8"
    assert vx.raw.GetLastErrorMsg() == ("100% at 20\xb0 %d".encode(encoding) if stored else b"before")


# Errors without boxes, and the reason of each failure


def test_trace_to_file_turns_boxes_off_then_traces_to_the_file(vx):
    vx.trace_to_file()
    assert vx.set_message_boxes(True) is False  # it had turned them off
    assert vx.set_message_boxes(False) is True
    # The file is open (libveskar.so writes it in 4 KiB blocks, so its lines may not be there yet).
    assert os.path.exists(os.path.join(os.getcwd(), "TRACER.TXT"))


# Each failing call with the words of the library's reason for it.
FAILURES = [
    ("capture", lambda vx, d: vx.capture(40, (0, 0, 5000, 10)), r"SnapShot\(0, 0, 5000, 10, 40\) failed: .*not big enough"),
    ("crop", lambda vx, d: vx.capture(41, (0, 0, 9, 9)).crop((5, 5, 20, 20), 42), r"CropSnapShot\(41, .*\) failed: CropSnapShot"),
    ("duplicate", lambda vx, d: vx.snapshot(1019).duplicate(43), r"DuplicateSnapShot\(1019, 43\) failed: .*1019"),
    ("set_pixel", lambda vx, d: vx.snapshot(1019).set_pixel(0, 0, 1), r"VxSetPixel\(0, 0, 0x1, 1019\) failed: .*1019"),
    ("save_bmp", lambda vx, d: vx.snapshot(1019).save_bmp(d / "x"), r"SaveBMP\(1019, .*\) failed: .*1019"),
    ("save_png", lambda vx, d: vx.capture(44, (0, 0, 1, 1)).save_png(d / "no" / "x"), r"SavePNG\(44, .*\) failed: .*can't create"),
    ("load", lambda vx, d: vx.snapshot(45).load(d / "missing.png"), r"LoadSnapShot\(.*\) failed: .*does not exist"),
    ("draw", lambda vx, d: vx.snapshot(1019).draw(), r"DrawSnapShot\(1019\) failed: .*1019"),
    ("changed_regions", lambda vx, d: vx.capture(46, (0, 0, 9, 9)).changed_regions(46, gap=-1),
     r"ChangedRegions\(46, 46, -1, 1\) failed: .*Gap \(-1\)"),
    ("image_misses", lambda vx, d: vx.capture(47, (0, 0, 9, 9)).image_misses(47, (1, 0)),
     r"ImageMisses\(47, 1, 0, 0, -1, 47\) failed: .*does not fit"),
]


@pytest.mark.parametrize("name, call, reason", FAILURES, ids=[f[0] for f in FAILURES])
def test_while_tracing_each_error_carries_that_calls_own_reason(vx, tmp_path, name, call, reason):
    vx.trace_to_file()
    vx.debug_error("an older error\n")  # what a stale GetLastErrorMsg would still say
    with pytest.raises(VeskarError, match=reason) as caught:
        call(vx, tmp_path)
    assert "older" not in str(caught.value)


@pytest.mark.parametrize("mode", [0, veskar.DebugMode.FILE | veskar.DebugMode.MUTE_ERROR])
def test_without_stored_errors_the_exception_names_the_call_only(vx, tmp_path, mode):
    vx.set_debug_mode(veskar.DebugMode.CONSOLE)
    vx.debug_error("an older error\n")
    vx.set_debug_mode(mode)
    with pytest.raises(VeskarError, match=r"SaveBMP\(1019, .*\) failed: empty slot.*trace_to_file") as caught:
        vx.snapshot(1019).save_bmp(tmp_path / "x")
    assert "older" not in str(caught.value)
    assert vx.last_error() == "an older error\n"  # mode 0 stores nothing: the old text stays


def test_clear_last_error(vx):
    vx.set_debug_mode(veskar.DebugMode.CONSOLE)
    vx.debug_error("boom\n")
    assert vx.last_error() == "boom\n"
    vx.clear_last_error()
    assert vx.last_error() == ""


def test_savers_return_the_name_written_and_a_failure_keeps_the_last(vx, tmp_path):
    snap = vx.capture(46, (0, 0, 3, 3))
    base = tmp_path / "shot"
    assert snap.save_bmp(base, overwrite=False) == f"{base}.bmp"
    assert snap.save_bmp(base, overwrite=False) == f"{base}2.bmp"
    assert snap.save_png(base) == f"{base}.png"
    assert vx.last_file_name() == f"{base}.png"
    with pytest.raises(VeskarError):
        vx.snapshot(1019).save_bmp(base)
    assert vx.last_file_name() == f"{base}.png"


@pytest.mark.parametrize("saver, extension", [("save_bmp", ".bmp"), ("save_png", ".png"), ("save_jpg", ".jpg")])
def test_savers_overwrite_by_default_and_take_the_extension_too(vx, tmp_path, saver, extension):
    snap = vx.capture(47, (0, 0, 7, 7))
    name = tmp_path / "d1"
    first = getattr(snap, saver)(name)
    assert first == f"{name}{extension}"
    before = (tmp_path / f"d1{extension}").stat().st_size
    snap.set_pixel(3, 3, ORANGE)  # a template saved again under its name replaces the old one
    assert getattr(snap, saver)(f"{name}{extension}") == first
    assert sorted(os.listdir(tmp_path)) == [f"d1{extension}"]
    if extension != ".jpg":
        assert (tmp_path / f"d1{extension}").stat().st_size >= before
        assert vx.load_image(first, 48).get_pixel(3, 3) == ORANGE


# Colour list and excluded areas


def test_colour_list_results_are_booleans_and_colours_take_32_bits(vx):
    assert vx.add_color(0xFF123456) is True  # the top byte is cleared when stored
    assert vx.remove_color(0x123456) is True
    assert vx.remove_color(0x123456) is False
    for i in range(1024):  # the list holds 1024 colours
        assert vx.add_color(i)
    assert vx.add_color(0xABCDEF) is False
    with pytest.raises(ValueError):
        vx.add_color(1 << 32)


def test_window_handles_pass_at_full_pointer_width(vx):
    window = 0x1_2345_6780  # above 32 bits: a handle declared as int would lose the top
    vx.set_window(window, True)
    vx.add_excluded_area(10, 20, 10, 20)
    assert vx.is_excluded(10, 20, window)
    assert not vx.is_excluded(11, 20, window)
    assert not vx.is_excluded(10, 20, window & 0xFFFFFFFF)
    vx.reset_excluded_areas()
    assert not vx.is_excluded(10, 20, window)


# Snapshots and pixels


@pytest.mark.parametrize("number", [-1, veskar.MAX_SNAPSHOTS])
def test_snapshot_numbers_out_of_range_are_refused(vx, number):
    with pytest.raises(ValueError):
        vx.snapshot(number)


@pytest.mark.parametrize("rect", [(5, 0, 4, 10), (-1, 0, 10, 10), (0, 0, 1921, 10)])
def test_failed_capture_raises(vx, rect):
    with pytest.raises(VeskarError, match="SnapShot"):
        vx.capture(7, rect)


def test_capture_without_a_rectangle_takes_exactly_the_target(vx):
    snap = vx.capture(0)
    assert snap.rect == Rect(0, 0, 1919, 1079) and snap.size == (1920, 1080)
    assert vx.target_rect() == Rect(0, 0, 1919, 1079)
    pixels = snap.pixels()
    assert len(pixels) == 1920 * 1080 and pixels.itemsize == 4
    assert not any(pixels)
    # The library's own whole-area form stays: one column and one row more.
    assert vx.capture(0, (0, 0, 0, 0)).rect == Rect(0, 0, 1920, 1080)


def test_the_rectangle_is_the_librarys_even_when_raw_filled_the_slot(vx):
    snap = vx.capture(9, (0, 0, 9, 9))
    assert vx.raw.SnapShot(10, 20, 109, 69, 9) == 1
    assert snap.rect == Rect(10, 20, 109, 69)
    assert vx.snapshot(9) == snap and repr(snap) == "<veskar.Snapshot 9>"
    assert snap.get_pixel(109, 69) == 0


def test_pixels_read_and_write_at_window_points(vx):
    snap = vx.capture(1, (10, 20, 109, 69))
    assert snap.rect == Rect(10, 20, 109, 69)
    snap.set_pixel(109, 69, 0x12345678)  # stored as given, top byte included
    assert snap.get_pixel(109, 69) == 0x12345678
    snap.set_pixel(10, 20, 0xFFFFFFFF)  # reads as -1 from the library, the failure value
    assert snap.get_pixel(10, 20) == 0xFFFFFFFF
    assert vx.raw.VxGetPixel(10, 20, 1) == -1
    with pytest.raises(VeskarError):
        snap.get_pixel(110, 20)
    with pytest.raises(VeskarError):
        snap.set_pixel(9, 20, RED)


def test_pixel_buffer_is_the_slot_itself(vx):
    snap = vx.capture(2, (10, 20, 109, 69))
    pixels = snap.pixels()
    assert len(pixels) == 100 * 50
    snap.set_pixel(12, 21, ORANGE)
    assert pixels[1 * 100 + 2] == ORANGE
    pixels[4999] = RED  # the bottom-right pixel, written through the view
    assert snap.get_pixel(109, 69) == RED


def test_numpy_array_views_the_slot_in_rows(vx):
    numpy = pytest.importorskip("numpy")
    snap = vx.capture(3, (10, 20, 109, 69))
    array = snap.array()
    assert array.shape == (50, 100) and array.dtype == numpy.uint32
    snap.set_pixel(12, 21, ORANGE)
    assert array[1, 2] == ORANGE
    array[49, 99] = RED
    assert snap.get_pixel(109, 69) == RED


def test_empty_slot_has_no_pixels_and_no_rectangle(vx):
    with pytest.raises(VeskarError, match="empty"):
        vx.snapshot(1023).pixels()
    with pytest.raises(VeskarError, match=r"GetSnapShotRect\(1023\)"):
        vx.snapshot(1023).rect


def test_duplicate_copies_pixels_and_rectangle(vx):
    snap = vx.capture(4, AREA)
    snap.set_pixel(5, 5, ORANGE)
    copy = snap.duplicate(5)
    assert copy.rect == snap.rect and copy.get_pixel(5, 5) == ORANGE
    snap.set_pixel(5, 5, RED)
    assert copy.get_pixel(5, 5) == ORANGE  # independent of the source
    with pytest.raises(VeskarError):
        vx.snapshot(1022).duplicate(6)


def test_crop_keeps_window_coordinates_and_find_image_finds_it(vx):
    snap = vx.capture(12, AREA)
    left, top = snap.rect.left, snap.rect.top
    mark = [(0, 0, ORANGE), (1, 0, RED), (0, 1, RED), (2, 1, ORANGE)]
    for dx, dy, color in mark:
        snap.set_pixel(left + 20 + dx, top + 10 + dy, color)
    piece = snap.crop((left + 20, top + 10, left + 22, top + 11), 13)
    assert piece.rect == (left + 20, top + 10, left + 22, top + 11)
    assert piece.find_image(piece) == SearchResult(True, left + 20, top + 10, 1)
    for dx, dy, color in mark:  # the mark moves
        snap.set_pixel(left + 50 + dx, top + 30 + dy, color)
        snap.set_pixel(left + 20 + dx, top + 10 + dy, snap.get_pixel(left + 5, top + 5))
    assert snap.find_image(piece, near=(left, top)) == SearchResult(True, left + 50, top + 30, 1)
    snap.set_pixel(left + 52, top + 31, RED)
    assert not snap.find_image(piece)
    assert snap.find_image(piece, max_misses=1) == SearchResult(True, left + 50, top + 30, 1)
    assert not snap.find_image(piece, shade=-1)  # bad input: not found, traced
    with pytest.raises(VeskarError):
        snap.crop((left - 1, top, left + 3, top + 3), 14)


# Searches: the in/out pointers come back as result objects


def test_find_pixel_of_a_colour_and_of_the_list(vx):
    snap = vx.capture(10, (100, 50, 299, 149))
    snap.set_pixel(150, 60, ORANGE)
    snap.set_pixel(120, 140, ORANGE)
    assert snap.find_pixel(ORANGE, near=(150, 50)) == SearchResult(True, 150, 60, 1)
    assert snap.find_pixel(ORANGE, near=(110, 149)) == SearchResult(True, 120, 140, 1)
    missing = snap.find_pixel(RED, near=(150, 50))
    assert not missing and (missing.x, missing.y, missing.count) == (99, 49, 0)  # (left - 1, top - 1)
    assert not snap.find_pixel(ANY_COLOR)  # the list is empty
    vx.add_color(ORANGE)
    assert snap.find_pixel(ANY_COLOR, near=(200, 149)) == SearchResult(True, 120, 140, 1)


def test_distance_mode_reaches_the_searches(vx):
    snap = vx.capture(15, AREA)
    snap.set_pixel(14, 10, ORANGE)
    snap.set_pixel(10, 12, ORANGE)
    assert snap.find_pixel(ORANGE, near=(10, 10)) == SearchResult(True, 10, 12, 1)
    vx.set_dofus_distance_mode(True)  # both at distance 8: the first in scan order wins
    assert snap.find_pixel(ORANGE, near=(10, 10)) == SearchResult(True, 14, 10, 1)


def test_find_spot_reports_centre_and_count(vx):
    snap = vx.capture(11, AREA)
    for x, y in [(5, 5), (6, 5), (7, 6)]:
        snap.set_pixel(x + 40, y + 30, ORANGE)
    assert snap.find_spot(3, 3, near=(0, 0), color=ORANGE) == SearchResult(True, 46, 35, 3)
    # Not found: the best spot below the required count comes back with its count.
    best = snap.find_spot(3, 4, near=(0, 0), color=ORANGE)
    assert not best and best.count == 3
    near = snap.find_spot(3, 3, near=(0, 0), color=0xFE8701, shade=1)
    assert near and near.count == 3


def test_progressive_search_accepts_more_than_the_minimum(vx):
    snap = vx.capture(12, AREA)
    for x in range(50, 54):
        snap.set_pixel(x, 80, ORANGE)
    assert snap.find_spot_progressive(5, 3, 10, near=(0, 0), color=ORANGE) == SearchResult(True, 51, 80, 4)
    assert snap.find_spot_progressive(5, 4, 10, near=(0, 0), color=ORANGE).found is False


def paint_colours(snap):
    """Five ORANGE pixels on the top row, one just off ORANGE below them."""
    for x in range(5):
        snap.set_pixel(x, 0, ORANGE)
    snap.set_pixel(0, 1, ORANGE + 1)


def test_count_a_colour(vx):
    snap = vx.capture(13, AREA)
    paint_colours(snap)
    assert snap.count_color(ORANGE) == 5
    assert snap.count_color(ORANGE, shade=1) == 6
    with pytest.raises(ValueError):
        snap.count_color(ANY_COLOR)


def test_keep_a_colour_or_the_list(vx):
    snap = vx.capture(13, AREA)
    paint_colours(snap)
    assert snap.keep_color(ORANGE, shade=1) == 6
    assert snap.keep_color(ORANGE) == 5
    assert snap.get_pixel(0, 1) == 0
    vx.add_color(ORANGE)
    assert snap.keep_color(ANY_COLOR) == 5


def paint_ring(snap, x, y, color):
    """The nine ring samples of a circle marker anchored at (x, y)."""
    for dx, dy in [(-19, 0), (20, 0), (-18, 0), (19, 0), (-17, 0), (18, 0), (0, -9), (0, 9), (0, 8)]:
        snap.set_pixel(x + dx, y + dy, color)


def test_circle_markers(vx):
    snap = vx.capture(14, AREA)
    paint_ring(snap, 100, 60, RED)
    assert snap.find_red_circle(near=(0, 0)) == SearchResult(True, 100, 60, 1)
    assert snap.find_red_circle(near=(0, 0), strict=True).found  # black around and inside
    missing = snap.find_blue_circle(near=(7, 8))
    assert not missing and (missing.x, missing.y) == (7, 8)  # the reference point stays
    snap.set_pixel(100, 60, RED)  # the inside is no longer black
    assert not snap.find_red_circle(near=(0, 0), strict=True)
    assert snap.find_red_circle(near=(0, 0), strict=False)


def test_changes_between_two_snapshots(vx):
    before = vx.capture(20, (10, 20, 109, 69))
    after = before.duplicate(21)
    assert not before.has_changed(after)
    assert before.localize_changes(after) == Changes(False, 0, 0, 0, 0, 0)
    after.set_pixel(30, 40, ORANGE)
    after.set_pixel(50, 45, RED)
    assert before.has_changed(21)
    changes = before.localize_changes(after)
    assert changes == Changes(True, 30, 40, 50, 45, 2) and changes.rect == Rect(30, 40, 50, 45)
    assert before.keep_changes(after) == 2
    assert before.get_pixel(50, 45) == RED


# Every match at once: lists of frozen records


def test_every_match_at_once(vx):
    snap = vx.capture(20, (100, 50, 299, 149))
    for x, y in ((110, 60), (111, 60), (180, 90), (181, 91), (250, 140)):
        snap.set_pixel(x, y, ORANGE)
    piece = snap.crop((110, 60, 111, 60), 21)
    assert snap.find_all_images(piece, near=(100, 50)) == [ImageMatch(110, 60, 0)]
    assert snap.find_all_images(21, near=(300, 150), max_misses=1)[0] == ImageMatch(250, 140, 1)
    assert snap.image_misses(piece, (180, 90)) == 1 and snap.image_misses(piece, (110, 60)) == 0
    assert [r.pixels for r in snap.regions(ORANGE)] == [2, 2, 1]
    assert snap.regions("#FF8800", min_pixels=2, limit=1) == [Region(110, 60, 111, 60, 2)]
    assert snap.regions((255, 136, 0), limit=0) == 3 == snap.regions(ORANGE, count=True)  # the total alone
    spots = snap.find_all_spots(2, 2, (300, 150), ORANGE)  # find_spot's order
    assert [s.pixels for s in spots] == [2, 2] and spots[0].x == 180 and isinstance(spots[0], Spot)
    before = snap.duplicate(22)
    before.set_pixel(110, 60, RED)
    assert snap.changed_regions(before) == [Region(110, 60, 110, 60, 1)]
    assert snap.changed_regions(before)[0].rect == Rect(110, 60, 110, 60)
    with pytest.raises(VeskarError):
        snap.image_misses(piece, (299, 149))  # does not fit
    with pytest.raises(VeskarError):
        snap.changed_regions(before, gap=-1)
    with pytest.raises(VeskarError):
        snap.find_all_images(piece, shade=-1)  # unlike find_image, the error is not an empty answer
    with pytest.raises(VeskarError):
        vx.snapshot(1019).regions(ORANGE)
    with pytest.raises(ValueError):
        snap.regions(ORANGE, limit=-1)


def test_answers_longer_than_the_first_batch_come_whole(vx):
    # 300 lone pixels: more regions than the first call has room for.
    snap = vx.capture(23, (0, 0, 59, 19))
    for i in range(300):
        snap.set_pixel(i % 30 * 2, i // 30 * 2, ORANGE)
    regions = snap.regions(ORANGE)
    assert len(regions) == 300 and regions[0] == Region(0, 0, 0, 0, 1) and regions[-1] == Region(58, 18, 58, 18, 1)
    assert regions[299 - 30] == Region(58, 16, 58, 16, 1)  # row order: every record in its place
    assert snap.regions(ORANGE, limit=280) == regions[:280]
    spots = snap.find_all_spots(1, 1, color=ORANGE, near=(59, 19))
    assert len(spots) == 300 and {s.pixels for s in spots} == {1}


# Image output


def test_save_bmp_without_overwrite_keeps_the_old_file(vx, tmp_path):
    snap = vx.capture(30, (0, 0, 4, 1))  # 5 x 2 pixels: rows padded to 8 pixels
    snap.set_pixel(0, 1, 0x123456)
    snap.save_bmp(tmp_path / "shot", overwrite=False)
    snap.save_bmp(tmp_path / "shot", overwrite=False)
    first = (tmp_path / "shot.bmp").read_bytes()
    assert len(first) == 118 and first[:2] == b"BM"
    assert first[54:58] == bytes([0x56, 0x34, 0x12, 0])  # the bottom row comes first
    assert (tmp_path / "shot2.bmp").read_bytes() == first


def test_save_refuses_an_empty_slot(vx, tmp_path):
    with pytest.raises(VeskarError, match="SaveBMP"):
        vx.snapshot(1021).save_bmp(tmp_path / "empty")
    with pytest.raises(VeskarError, match="SaveJPG"):
        vx.snapshot(1021).save_jpg(tmp_path / "empty")
    assert os.listdir(tmp_path) == []


def test_save_jpg_writes_a_jpeg(vx, tmp_path):
    snap = vx.capture(31, AREA)
    vx.start_gdiplus()
    snap.save_jpg(tmp_path / "shot", quality=80)
    vx.stop_gdiplus()
    assert (tmp_path / "shot.jpg").read_bytes()[:2] == b"\xff\xd8"


def test_save_png_then_load_image_is_exact(vx, tmp_path):
    snap = vx.capture(33, (0, 0, 6, 2))  # 7 x 3
    snap.set_pixel(1, 1, 0x123456)
    snap.set_pixel(6, 2, 0x01ABCDEF)  # transparent: alpha 0 in the PNG
    snap.save_png(tmp_path / "shot")
    assert (tmp_path / "shot.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    loaded = vx.load_image(tmp_path / "shot.png", 34)
    assert loaded.rect == Rect(0, 0, 6, 2)
    assert loaded.get_pixel(1, 1) == 0x123456
    assert loaded.get_pixel(6, 2) == 0x01ABCDEF
    assert loaded.get_pixel(0, 0) == 0


def test_load_image_refuses_a_missing_file_and_keeps_the_slot(vx, tmp_path):
    snap = vx.capture(35, (0, 0, 1, 1))
    with pytest.raises(VeskarError, match="LoadSnapShot"):
        snap.load(tmp_path / "missing.png")
    assert snap.rect == Rect(0, 0, 1, 1)
    with pytest.raises(VeskarError, match="SavePNG"):
        vx.snapshot(1020).save_png(tmp_path / "empty")
    assert os.listdir(tmp_path) == []


def test_draw_puts_the_snapshot_back_on_the_screen(vx):
    snap = vx.capture(32, (600, 400, 609, 409))
    snap.set_pixel(605, 404, ORANGE)
    snap.draw()
    try:
        assert vx.capture(33, (600, 400, 609, 409)).get_pixel(605, 404) == ORANGE
    finally:
        snap.set_pixel(605, 404, 0)
        snap.draw()  # the desktop is shared by every test: black again


# Colours in the forms Python users write


@pytest.mark.parametrize("form", [0xFF8800, (255, 136, 0), [255, 136, 0], "#FF8800", "#ff8800", " #FF8800 "])
def test_every_colour_form_is_the_same_colour(vx, form):
    snap = vx.capture(16, (0, 0, 19, 9))
    snap.set_pixel(7, 3, form)
    assert snap.get_pixel(7, 3) == ORANGE
    assert snap.find_pixel(form) == SearchResult(True, 7, 3, 1)
    assert snap.count_color(form) == 1
    assert vx.add_color(form) and vx.remove_color(ORANGE)


@pytest.mark.parametrize(
    "form, error",
    [("#FF88", ValueError), ("FF8800", ValueError), ("#GG8800", ValueError), ((255, 136), ValueError),
     ((256, 0, 0), ValueError), ((-1, 0, 0), ValueError), (1.5, TypeError), (None, TypeError), (1 << 32, ValueError)],
)
def test_bad_colours_are_refused_before_any_call(vx, form, error):
    with pytest.raises(error):
        vx.add_color(form)
    assert not vx.capture(17, (0, 0, 1, 1)).find_pixel(ANY_COLOR)  # nothing was added


# Lifetime: a with block gives back what it changed


def test_with_block_gives_back_settings_lists_and_areas(vx, capfd):
    window = 0x2_0000_0001
    vx.add_color(RED)
    vx.set_window(window, True)
    vx.add_excluded_area(1, 1, 2, 2)
    vx.set_window(None)
    vx.set_debug_mode(veskar.DebugMode.CONSOLE)
    with vx as inner:
        assert inner is vx
        vx.set_debug_mode(0)
        vx.set_message_boxes(False)
        assert vx.set_capture_mode(1) == 0
        vx.add_color(ORANGE)
        vx.remove_color(RED)
        vx.reset_excluded_areas()
        vx.set_window(window, False)
        vx.add_excluded_area(5, 5, 6, 6)
        vx.set_dofus_distance_mode(True)
    capfd.readouterr()
    vx.debug_trace("back to the console\n")  # the mode of before the block
    assert "back to the console" in capfd.readouterr().err
    vx.set_debug_mode(0)
    assert vx.set_message_boxes(True) is True
    assert vx.set_capture_mode(0) == 0
    assert vx.is_excluded(1, 1, window) and not vx.is_excluded(5, 5, window)
    snap = vx.capture(18, (0, 0, 19, 9))  # the desktop again: the window was a fake handle
    snap.set_pixel(3, 3, RED)
    snap.set_pixel(4, 3, ORANGE)
    assert snap.find_pixel(ANY_COLOR, near=(19, 3)) == SearchResult(True, 3, 3, 1)  # RED only
    snap.set_pixel(5, 4, RED)
    assert snap.find_pixel(RED, near=(4, 5)) == SearchResult(True, 5, 4, 1)  # Euclidean, not isometric


def test_with_block_that_changes_nothing_makes_no_call(vx, capfd):
    vx.set_debug_mode(veskar.DebugMode.CONSOLE)
    capfd.readouterr()
    with vx:
        pass
    assert capfd.readouterr().err == ""


# Tracing that stays quiet in a loop, and messages that help


QUIET_LOOP = """
import veskar
vx = veskar.load()
vx.trace_to_file({args})
vx.debug_trace("a user line\\n")
vx.capture(19, (0, 0, 3, 3))
try:
    vx.capture(19, (0, 0, 5000, 3))
except veskar.VeskarError:
    pass
"""


@pytest.mark.parametrize("args, quiet", [("", True), ("errors_only=False", False)])
def test_trace_to_file_defaults_to_errors_only(tmp_path, args, quiet):
    # The library writes TRACER.TXT in blocks and closes it at unload: run the loop in a process of its own.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    subprocess.run([sys.executable, "-c", QUIET_LOOP.format(args=args)], cwd=tmp_path, env=env, check=True,
                   capture_output=True, timeout=60)
    text = (tmp_path / "TRACER.TXT").read_text(encoding="utf-8")
    assert "not big enough" in text
    assert ("a user line" in text) is not quiet
    assert ("SnapShot : Success" in text) is not quiet


def test_messages_suggest_tracing_only_when_it_is_off(vx):
    with pytest.raises(VeskarError) as off:
        vx.snapshot(1019).draw()
    assert "trace_to_file" in str(off.value)
    vx.trace_to_file()
    with pytest.raises(VeskarError) as on:
        vx.snapshot(1019).draw()
    assert "trace_to_file" not in str(on.value) and "1019" in str(on.value)


def test_load_needs_no_variable_once_installed(vx):
    if os.environ.get("VX_FROM_SOURCE") == "1" or os.environ.get("VESKAR_LIBRARY"):
        pytest.skip("running from the source tree or on a named library")
    package = os.path.dirname(os.path.abspath(veskar.__file__))
    assert vx.path == os.path.join(package, veskar.library_name())
