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
