"""The binding with the real libraries Python users bring: Debian's NumPy, Pillow and OpenCV. Frames
put from OpenCV search as the same picture loaded from a file does, captures read back through
OpenCV match to_numpy, and Pillow round trips are exact."""
import pytest

numpy = pytest.importorskip("numpy")
cv2 = pytest.importorskip("cv2")
Image = pytest.importorskip("PIL.Image")


def scene(height=60, width=90):
    """A BGR picture with texture, and a 7 x 5 piece of it that appears once."""
    rng = numpy.random.default_rng(11)
    return rng.integers(0, 256, (height, width, 3), dtype=numpy.uint8)


def test_a_frame_put_from_opencv_searches_as_the_same_picture_loaded_from_a_file(vx, tmp_path):
    bgr = scene()
    assert cv2.imwrite(str(tmp_path / "scene.png"), bgr)
    assert cv2.imwrite(str(tmp_path / "piece.png"), bgr[33:38, 51:58])
    loaded = vx.load_image(tmp_path / "scene.png", 70)
    put = vx.put(71, cv2.imread(str(tmp_path / "scene.png")), order="BGR")
    assert (put.to_numpy() == loaded.to_numpy()).all()
    piece_file = vx.load_image(tmp_path / "piece.png", 72)
    piece_put = vx.put(73, bgr[33:38, 51:58], order="BGR")  # a view into the scene: rows apart
    for picture in (piece_file, piece_put):
        assert loaded.find_image(picture) == put.find_image(picture)
        assert put.find_image(picture).found and (put.find_image(picture).x, put.find_image(picture).y) == (51, 33)
    # And as OpenCV's own template matching places it.
    scores = cv2.matchTemplate(bgr, bgr[33:38, 51:58], cv2.TM_SQDIFF)
    assert cv2.minMaxLoc(scores)[2] == (51, 33)


def test_to_numpy_of_a_capture_equals_opencvs_reading_of_its_bmp(vx, tmp_path):
    snap = vx.capture(74, (0, 0, 36, 22))  # 37 wide
    colours = numpy.random.default_rng(5).integers(0, 1 << 24, (23, 37), dtype=numpy.uint32)
    for y in range(0, 23, 3):
        for x in range(0, 37, 2):
            snap.set_pixel(x, y, int(colours[y, x]))
    written = snap.save_bmp(tmp_path / "capture")
    read = cv2.imread(written, cv2.IMREAD_COLOR)
    # The library's BMP is as wide as a multiple of 8 pixels: the W columns are the snapshot's.
    assert read.shape == (23, 40, 3)
    assert (snap.to_numpy()[..., :3] == read[:, :37]).all()


def test_pillow_round_trips_are_exact(vx):
    rgba = scene(20, 30)
    alpha = numpy.where(numpy.arange(30) % 4 == 0, 0, 255).astype(numpy.uint8)
    image = Image.fromarray(numpy.dstack([rgba, numpy.broadcast_to(alpha, (20, 30))]), "RGBA")
    snap = vx.put(75, image)
    back = snap.to_pil()
    assert back.mode == "RGBA" and back.tobytes() == image.tobytes()
    rgb = Image.fromarray(rgba, "RGB")
    assert vx.put(76, rgb).to_pil().tobytes() == rgb.tobytes()
    # The bytes themselves, through Pillow's frombuffer as python-mss users write it.
    again = Image.frombuffer("RGB", snap.size, vx.snapshot(76).bgra(), "raw", "BGRX", 0, 1)
    assert again.tobytes() == rgb.tobytes()


def test_opencv_takes_to_numpy_as_it_is(vx):
    snap = vx.put(77, scene(16, 24), order="BGR")
    bgra = snap.to_numpy()
    grey = cv2.cvtColor(bgra, cv2.COLOR_BGRA2GRAY)
    assert grey.shape == (16, 24)
    assert (cv2.cvtColor(bgra, cv2.COLOR_BGRA2BGR) == scene(16, 24)).all()
