"""What the binding handles for the script: slots it chooses and gives back, records as named tuples,
answers counted or as arrays without a second search, fractions of misses and scores, alpha in
and out, and the desktop named rather than reached by a None."""
import gc

import pytest

import veskar
from veskar import ImageMatch, Rect, Region, Spot, VeskarError

ORANGE = 0xFF8800


def test_pictures_without_a_number_take_a_free_slot_and_give_it_back(vx, tmp_path):
    numpy = pytest.importorskip("numpy")
    frame = numpy.zeros((4, 6, 3), numpy.uint8)
    vx.capture(30, (0, 0, 9, 9)).save_bmp(tmp_path / "small")
    free = vx.free_slots()
    for i in range(1000):
        made = (vx.put(frame), vx.load_image(tmp_path / "small.bmp"), vx.capture(rect=(0, 0, 4, 4)))[i % 3]
        made.crop((0, 0, 1, 1))  # collected at once: given back too
    del made
    gc.collect()
    assert vx.free_slots() == free
    with vx.put(frame) as held, vx.capture() as screen:
        assert held.number != screen.number and vx.free_slots() == free - 2
        assert screen.rect == Rect(0, 0, 1919, 1079) and held.size == (6, 4)
        # A numbered call would overwrite a picture still in use: it raises, and the picture stays.
        for overwrite in (
            lambda: vx.capture(held.number, (0, 0, 3, 3)),
            lambda: vx.put(held.number, frame[:2]),
            lambda: vx.snapshot(held.number).load(tmp_path / "small.bmp"),
            lambda: screen.crop((0, 0, 1, 1), held.number),
            lambda: screen.duplicate(held.number),
        ):
            with pytest.raises(VeskarError, match=f"slot {held.number} holds"):
                overwrite()
            assert held.size == (6, 4)
        held.put(numpy.ones((2, 3, 3), numpy.uint8))  # its own object may refill it
        assert held.size == (3, 2)
    assert vx.free_slots() == free
    # Numbered slots stay the script's: the binding never chooses one the script used.
    vx.capture(1020, (0, 0, 1, 1))
    assert all(vx.put(frame).number != 1020 for _ in range(40))


def test_records_are_named_tuples_and_answers_can_be_counted_or_arrays(vx):
    numpy = pytest.importorskip("numpy")
    snap = vx.capture(31, (0, 0, 299, 149))
    for x, y in ((110, 60), (111, 60), (180, 90), (181, 91), (250, 140)):
        snap.set_pixel(x, y, ORANGE)
    piece = snap.crop((110, 60, 111, 60), 32)
    match = snap.find_all_images(piece)[0]
    x, y, misses = match
    assert (x, y, misses) == (110, 60, 0) and match == (110, 60, 0) and match.score == 1.0 and match.name is None
    assert snap.find_all_spots(1, 1, (0, 0), ORANGE)[0] == (110, 60, 1) and isinstance(snap.regions(ORANGE)[0], Region)
    assert snap.regions(ORANGE)[0] == (110, 60, 111, 60, 2)
    assert Spot(1, 2, 3) == (1, 2, 3) and Region(1, 2, 3, 4, 5)[4] == 5
    # find_spot's positional order for both spot searches.
    one = snap.find_spot(2, 2, (300, 150), ORANGE)
    assert (one.x, one.y) == snap.find_all_spots(2, 2, (300, 150), ORANGE)[0][:2]
    with pytest.raises(TypeError, match="min_pixels"):
        snap.find_all_spots(2, count=2)
    # Counts: no records; arrays: every record, in the list's order.
    assert snap.regions(ORANGE, count=True) == 3 == snap.regions(ORANGE, limit=0)
    assert snap.find_all_images(piece, max_misses=1, count=True) == len(snap.find_all_images(piece, max_misses=1))
    array = snap.regions(ORANGE, as_array=True)
    assert array.dtype.names == ("left", "top", "right", "bottom", "pixels") and len(array) == 3
    assert [tuple(int(v) for v in r) for r in array] == snap.regions(ORANGE)
    assert snap.find_all_spots(1, 1, color=ORANGE, as_array=True)["pixels"].tolist() == [1] * 5
    with pytest.raises(ValueError):
        snap.regions(ORANGE, count=True, as_array=True)
    with pytest.raises(VeskarError):
        vx.snapshot(1019).regions(ORANGE, count=True)


def test_long_answers_come_whole_from_one_search(vx, monkeypatch):
    numpy = pytest.importorskip("numpy")
    # 100 x 100 lone pixels: 10,000 regions, more than any fixed first room.
    frame = numpy.zeros((200, 200), numpy.uint32)
    frame[::2, ::2] = ORANGE
    snap = vx.put(33, frame)
    calls = []
    export = vx.raw.ColorRegions
    monkeypatch.setattr(vx.raw, "ColorRegions", lambda *args: calls.append(args[-2]) or export(*args))
    regions = snap.regions(ORANGE)
    assert len(regions) == 10000 and regions[-1] == (198, 198, 198, 198, 1)
    assert len(calls) == 1 and calls[0] >= 10000  # one search, with room for all
    assert len(snap.regions(ORANGE, as_array=True)) == 10000


def test_misses_as_a_fraction_and_the_score(vx):
    numpy = pytest.importorskip("numpy")
    rng = numpy.random.default_rng(3)
    scene = rng.integers(0, 1 << 24, (30, 40), dtype=numpy.uint32)
    picture = scene[5:15, 10:20].copy()  # 100 pixels
    picture[0, :6] ^= 0x010101  # 6 differ
    picture[9, 9] = 0x01000000  # transparent: does not count
    snap, image = vx.put(34, scene), vx.put(35, picture)
    for fraction, found in ((0.05, False), (0.0606, False), (0.061, True), (0.5, True)):  # 99 count: 6 = 6.06 %
        assert bool(snap.find_image(image, max_misses=fraction)) == found, fraction
        assert bool(snap.find_all_images(image, max_misses=fraction)) == found, fraction
    match = snap.find_all_images(image, max_misses=0.1)[0]
    assert match == (10, 5, 6) and match.score == pytest.approx(1 - 6 / 99)
    with pytest.raises(ValueError):
        snap.find_all_images(image, max_misses=1.5)


def test_alpha_in_and_out_round_trips_with_numpy_pillow_and_opencv(vx, tmp_path):
    numpy = pytest.importorskip("numpy")
    Image = pytest.importorskip("PIL.Image")
    bgra = numpy.random.default_rng(4).integers(0, 256, (6, 9, 4), dtype=numpy.uint8)
    bgra[..., 3] = numpy.where(numpy.arange(9) % 3 == 0, 0, 255)
    snap = vx.put(36, bgra)
    assert (snap.to_numpy() == bgra).all() and (vx.put(37, snap.to_numpy()).array() == snap.array()).all()
    assert snap.array()[0, 0] >> 24 == 1 and snap.array()[0, 1] >> 24 == 0
    opaque = vx.capture(38, (0, 0, 4, 4))
    assert Image.fromarray(opaque.to_numpy("RGBA"), "RGBA").getextrema()[3] == (255, 255)
    assert (numpy.asarray(opaque)[..., 3] == 255).all()
    cv2 = pytest.importorskip("cv2")
    rgb = numpy.random.default_rng(5).integers(0, 256, (5, 7, 3), dtype=numpy.uint8)
    assert cv2.imwrite(str(tmp_path / "frame.png"), rgb)
    loaded = vx.load_image(tmp_path / "frame.png", 39)
    put = vx.put(40, cv2.cvtColor(cv2.imread(str(tmp_path / "frame.png")), cv2.COLOR_BGR2BGRA))
    assert (put.array() == loaded.array()).all()  # all 32 bits, top byte included


def test_the_desktop_is_named_not_reached_by_none(vx):
    assert veskar.DESKTOP is None
    vx.set_window(0x1234, True)
    vx.set_window()
    assert vx.target_rect() == Rect(0, 0, 1919, 1079)
    vx.set_window(0x1234, True)
    vx.set_window(veskar.DESKTOP)
    assert vx.target_rect() == Rect(0, 0, 1919, 1079)


def board_of_touching_cells(numpy, layout, misses=None):
    """Cells of 22 x 22 cut with both grid lines (neighbours share one), laid out by `layout` (rows of
    names a, b, c): the board, and the three cell pictures."""
    rng = numpy.random.default_rng(7)
    cells = {n: rng.integers(0, 1 << 24, (22, 22), dtype=numpy.uint32) for n in "abc"}
    for a in cells.values():
        a[0, :] = a[-1, :] = a[:, 0] = a[:, -1] = 0x808080
    board = numpy.zeros((len(layout) * 21 + 1, len(layout[0]) * 21 + 1), numpy.uint32)
    for r, row in enumerate(layout):
        for c, n in enumerate(row):
            board[r * 21:r * 21 + 22, c * 21:c * 21 + 22] = cells[n]
    return board, cells


def test_a_picture_set_reads_a_board_of_touching_cells_in_one_search(vx, monkeypatch):
    numpy = pytest.importorskip("numpy")
    layout = ["abcab", "ccbaa", "aaabc", "bbbbb"]
    board, cells = board_of_touching_cells(numpy, layout)
    board[1 * 21 + 5, 3 * 21 + 5] ^= 0x0F0F0F  # one pixel off in the cell at row 1, column 3
    snap = vx.put(40, board)
    calls = []
    export = vx.raw.ImageSetSearchAll
    monkeypatch.setattr(vx.raw, "ImageSetSearchAll", lambda *args: calls.append(args) or export(*args))
    with veskar.PictureSet(cells, vx) as pictures:
        grid = snap.read_grid(pictures, (0, 0), (21, 21), (4, 5), max_misses=1)
        assert len(calls) == 1  # the whole board in one search
        assert grid.tolist() == [list(row) for row in layout]
        # Without the one miss allowed, that cell reads as nothing.
        assert snap.read_grid(pictures, (0, 0), (21, 21), (4, 5))[1, 3] is None
        # Every placement: all 20 cells; one object per place loses the touching neighbours.
        every = snap.find_all(pictures, overlap=True, max_misses=1)
        assert len(every) == 20 and snap.find_all(pictures, max_misses=1, count=True) < 20
        assert {(m.x // 21, m.y // 21, m.name) for m in every} == {
            (c, r, n) for r, row in enumerate(layout) for c, n in enumerate(row)}
        odd = next(m for m in every if (m.x, m.y) == (63, 21))
        assert odd.misses == 1 and odd.name == "a" and odd.score == pytest.approx(1 - 1 / 484)
        # A single picture with every placement goes through the same search.
        alone = snap.find_all_images(pictures["a"], overlap=True)
        assert sorted(alone) == sorted((m.x, m.y, 0) for m in every if m.name == "a" and m.misses == 0)
        array = snap.find_all(pictures, overlap=True, max_misses=1, as_array=True)
        assert array.dtype.names == ("x", "y", "misses", "index") and len(array) == 20
    # Pictures whose pixels that count differ: a fraction allows each its own number of misses.
    b = cells["b"].copy()
    b[1:12, 1:12] = 0x01000000  # 121 transparent pixels: 363 count
    with veskar.PictureSet({"a": cells["a"], "b": b, "c": cells["c"]}, vx) as pictures:
        assert snap.read_grid(pictures, (0, 0), (21, 21), (4, 5), max_misses=0.005).tolist()  # 2 misses for a and c, 1 for b == [list(r) for r in layout]
        # 1 of 484 is 0.2 %: above 0.1 %, the cell with a pixel off is lost, the others stay.
        tight = snap.find_all(pictures, max_misses=0.001, overlap=True)
        assert len(tight) == 19 and all(m.misses == 0 for m in tight)


def test_the_mask_tells_black_from_the_rest_and_honours_excluded_areas(vx):
    numpy = pytest.importorskip("numpy")
    frame = numpy.random.default_rng(9).choice(numpy.array([0, 0x050505, 0xFFFFFF], numpy.uint32), (40, 60))
    snap = vx.put(41, frame)
    assert (snap.mask(0) == (frame == 0)).all()
    assert (snap.mask("#000000", shade=5) == (frame != 0xFFFFFF)).all()
    vx.add_color(0xFFFFFF)
    assert (snap.mask() == (frame == 0xFFFFFF)).all()
    vx.set_window(veskar.DESKTOP)
    vx.add_excluded_area(10, 5, 19, 9)
    want = frame == 0
    want[5:10, 10:20] = False
    mask = snap.mask(0)
    assert mask.dtype == bool and mask.shape == (40, 60) and (mask == want).all()
    with pytest.raises(VeskarError):
        vx.snapshot(1019).mask(0)
