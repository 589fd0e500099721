"""A live capture of an X11 window on Xvfb: ``--window TITLE`` captures the window the test made and
painted, the page shows its pixels, and capturing again after a repaint keeps the earlier capture for
the changes search."""
import os
import sys

import pytest

from conftest import REPO, Studio
from test_page import click, idle, js, load, pixel, run_search, set_search

pytestmark = pytest.mark.skipif(not os.environ.get("DISPLAY"), reason="needs an X display")


@pytest.fixture
def painter():
    sys.path.insert(0, str(REPO / "bindings" / "python" / "tests"))
    from test_x11 import Painter

    p = Painter()
    yield p
    p.close()


def test_capture_of_a_named_window_then_again_after_it_changed(chrome, painter, tmp_path):
    wid = painter.window(50, 60, 120, 80, 0x3366CC, "Veskar studio capture target")
    studio = Studio(tmp_path, "--window", "studio capture target")
    try:
        load(chrome, studio)
        assert js(chrome, "return [studio.info.width, studio.info.height, studio.info.left, studio.info.top];") \
            == [120, 80, 0, 0]
        assert pixel(chrome, "picture", 10, 10) == [0x33, 0x66, 0xCC, 255]
        click(chrome, 10, 10)
        assert js(chrome, "return studio.colors;") == [0x3366CC]
        assert chrome.find_element("id", "count").text == f"{120 * 80} pixels match"

        # Repaint part of the window, then capture again: the earlier capture stays for comparison.
        painter.window(70, 70, 20, 10, 0xCC3300)  # over the target, at (20, 10) of its client area
        chrome.find_element("id", "capture").click()
        idle(chrome)
        assert pixel(chrome, "picture", 25, 12) == [0xCC, 0x33, 0x00, 255]
        assert chrome.find_element("id", "count").text == f"{120 * 80 - 200} pixels match"
        pictures = js(chrome, "return studio.pictures.map(p => [p.slot, p.kind]);")
        earlier = next(slot for slot, kind in pictures if kind == "earlier")
        set_search(chrome, "changes", other=earlier)
        answer = run_search(chrome)
        assert answer["answer"] == "Changes(changed=True, left=20, top=10, right=39, bottom=19, count=200)"
        code = js(chrome, "return studio.snippets.python;")
        assert "vx.set_window(veskar.find_window('studio capture target'))" in code
        assert "snap = vx.capture(0)" in code and "other = vx.capture(2)" in code
    finally:
        studio.close()
    assert wid
