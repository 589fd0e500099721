"""The page in headless Chromium: picking colours, the shade, searches drawn on the picture, pieces,
every match at once, setups saved and loaded, and each generated Python snippet run against the same
picture giving the page's answer."""
import json
import statistics
import subprocess
import sys

import pytest

from conftest import GREEN, HEIGHT, PIECE_AT, WIDTH

pytest.importorskip("selenium")
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

IDLE = "return studio.ready === true && studio.busy === 0 && !studio.snippetsPending"


def idle(driver):
    WebDriverWait(driver, 30).until(lambda d: d.execute_script(IDLE))


def load(driver, studio):
    driver.get(studio.url)
    idle(driver)
    assert driver.find_element("id", "error").text == ""


def js(driver, code, *args):
    return driver.execute_script(code, *args)


def offset(driver, x, y):
    # Selenium's offsets are from the element's centre; the picture is shown at zoom 1.
    canvas = driver.find_element("id", "picture")
    return canvas, x - canvas.size["width"] // 2, y - canvas.size["height"] // 2


def click(driver, x, y, key=None):
    canvas, dx, dy = offset(driver, x, y)
    chain = ActionChains(driver).move_to_element_with_offset(canvas, dx, dy)
    if key:
        chain = chain.key_down(key)
    chain = chain.click()
    if key:
        chain = chain.key_up(key)
    chain.perform()
    idle(driver)


def drag(driver, start, end, key=None):
    canvas, sx, sy = offset(driver, *start)
    _, ex, ey = offset(driver, *end)
    chain = ActionChains(driver).move_to_element_with_offset(canvas, sx, sy)
    if key:
        chain = chain.key_down(key)
    chain = chain.click_and_hold().move_to_element_with_offset(canvas, ex, ey).release()
    if key:
        chain = chain.key_up(key)
    chain.perform()
    idle(driver)


def pixel(driver, canvas, x, y):
    return js(driver, "const d = document.getElementById(arguments[0]).getContext('2d')"
                      ".getImageData(arguments[1], arguments[2], 1, 1).data; return [d[0], d[1], d[2], d[3]];",
              canvas, x, y)


def set_search(driver, kind, **params):
    js(driver, "const k = document.getElementById('kind'); k.value = arguments[0];"
               "k.dispatchEvent(new Event('change'));", kind)
    for name, value in params.items():
        js(driver, "const i = document.getElementById('p-' + arguments[0]);"
                   "if (i.type === 'checkbox') i.checked = !!arguments[1]; else i.value = arguments[1];"
                   "i.dispatchEvent(new Event('change'));", name, value)
    idle(driver)


def run_search(driver):
    driver.find_element("id", "run").click()
    idle(driver)
    error = driver.find_element("id", "error").text + driver.find_element("id", "searcherror").text
    assert error == "", error
    return js(driver, "return studio.lastAnswer;")


def set_shade(driver, value):
    js(driver, "const s = document.getElementById('shade'); s.value = arguments[0];"
               "s.dispatchEvent(new Event('input'));", value)
    idle(driver)


def run_python_snippet(folder, code):
    path = folder / "snippet.py"
    path.write_text(code, encoding="utf-8")
    done = subprocess.run([sys.executable, str(path)], cwd=folder, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def reset_page(driver):
    js(driver, "Object.assign(studio, {colors: [], excluded: [], reference: [0, 0], shade: 0}); setupChanged();")
    idle(driver)


def screenshot(driver, path):
    """The README's picture, zoomed in twice so that the answers show; the zoom is given back."""
    driver.find_element("id", "zoomin").click()
    driver.save_screenshot(str(path))
    driver.find_element("id", "zoomout").click()


def drawn(driver, x, y):
    """Whether the marks canvas has something at window point (x, y) of the scene (drawn at 0, 0)."""
    return pixel(driver, "marks", x, y)[3] > 0


def test_click_a_colour_move_the_shade_and_find_a_spot_drawn_where_the_library_says(chrome, studio, folder, shots):
    load(chrome, studio)
    assert js(chrome, "return [studio.info.width, studio.info.height];") == [WIDTH, HEIGHT]
    assert pixel(chrome, "picture", 105, 205) == [*GREEN, 255]
    click(chrome, 105, 205)
    assert js(chrome, "return studio.colors;") == [0x00C800]
    assert chrome.find_element("id", "spy").text.startswith("105, 205 #00C800")
    # 20 x 15 + 10 x 10 green pixels; the near-green block joins from a shade of 10.
    assert chrome.find_element("id", "count").text == "400 pixels match"
    assert pixel(chrome, "highlight", 105, 205)[3] > 0 and pixel(chrome, "highlight", 402, 52)[3] == 0
    set_shade(chrome, 9)
    assert chrome.find_element("id", "count").text == "400 pixels match"
    set_shade(chrome, 10)
    assert chrome.find_element("id", "count").text == "425 pixels match"
    assert pixel(chrome, "highlight", 402, 52)[3] > 0 and pixel(chrome, "highlight", 300, 300)[3] == 0

    click(chrome, 520, 240, Keys.ALT)  # the reference point, near the small block
    assert js(chrome, "return studio.reference;") == [520, 240]
    set_search(chrome, "spot", size=5, count=25)
    answer = run_search(chrome)
    assert answer["answer"].startswith("SearchResult(found=True")
    x, y = (int(part.split("=")[1]) for part in answer["answer"].split(", ")[1:3])
    assert 500 <= x <= 509 and 250 <= y <= 259
    assert drawn(chrome, x, y) and drawn(chrome, x - 4, y) and not drawn(chrome, 110, 207)
    half = 2
    assert drawn(chrome, x - half, y - half) and drawn(chrome, x + 2, y + 2)  # the spot's window
    assert run_python_snippet(folder, js(chrome, "return studio.snippets.python;")) == answer["answer"]
    screenshot(chrome, shots / "studio-spot.png")


def test_cut_a_piece_find_it_and_every_match_at_once(chrome, studio, folder, shots):
    load(chrome, studio)
    reset_page(chrome)
    js(chrome, "document.getElementById('piecename').value = 'pattern';")
    (left, top), (left2, top2) = PIECE_AT
    drag(chrome, (left, top), (left + 11, top + 11), Keys.SHIFT)
    assert (folder / "pattern.png").is_file()
    assert "pattern.png" in js(chrome, "return studio.pictures.map(p => p.name);")
    assert js(chrome, "return studio.excluded;") == []  # a cut is no excluded area

    set_search(chrome, "picture")
    answer = run_search(chrome)
    assert answer["answer"] == f"SearchResult(found=True, x={left2}, y={top2}, count=1)"  # nearest to (0, 0)
    assert drawn(chrome, left2, top2) and drawn(chrome, left2 + 11, top2 + 11) and not drawn(chrome, left, top)
    assert run_python_snippet(folder, js(chrome, "return studio.snippets.python;")) == answer["answer"]

    set_search(chrome, "all_pictures")
    answer = run_search(chrome)
    assert answer["answer"] == f"[ImageMatch(x={left2}, y={top2}, misses=0, score=1), ImageMatch(x={left}, y={top}, misses=0, score=1)]"
    assert [m.get("label") for m in answer["marks"]] == ["1", "2"]
    for x, y in PIECE_AT:
        assert drawn(chrome, x, y) and drawn(chrome, x + 11, y) and drawn(chrome, x, y + 11)
    assert run_python_snippet(folder, js(chrome, "return studio.snippets.python;")) == answer["answer"]
    screenshot(chrome, shots / "studio-every-match.png")


SEARCHES = [
    ("pixel", {}),
    ("spot", {"size": 4, "count": 10}),
    ("progressive", {"size": 5, "count": 10, "opt": 25}),
    ("all_spots", {"size": 5, "count": 20}),
    ("regions", {"min": 20}),
    ("count", {"color": "#00C800"}),
    ("red_circle", {"strict": 1}),
    ("blue_circle", {}),
    ("changes", {"other": "later"}),
    ("changed_regions", {"other": "later", "gap": 1, "min": 5}),
    ("picture", {"misses": 3, "trans": "#FAdc00"}),
]


def test_every_python_snippet_gives_the_pages_answer(chrome, studio, folder):
    """With colours, a shade, an excluded area and a reference point set on the page."""
    load(chrome, studio)
    reset_page(chrome)
    status, later = studio.request("POST", "/api/open", {"name": "scene-later.png"})
    assert status == 200
    status, pattern = studio.request("POST", "/api/cut", {"slot": 0, "rect": [40, 300, 51, 311], "name": "pattern2"})
    assert status == 200, pattern
    js(chrome, "return refreshState();")
    click(chrome, 105, 205)
    click(chrome, 45, 305)  # a colour of the pattern
    set_shade(chrome, 12)
    drag(chrome, (95, 195), (108, 220))  # excludes part of the large green block
    assert js(chrome, "return studio.excluded;") == [[95, 195, 108, 220]]
    click(chrome, 450, 200, Keys.ALT)
    for kind, params in SEARCHES:
        params = dict(params)
        if params.get("other") == "later":
            params["other"] = later["slot"]
        if kind == "picture":
            params["piece"] = pattern["slot"]
        set_search(chrome, kind, **params)
        answer = run_search(chrome)
        code = js(chrome, "return studio.snippets.python;")
        assert run_python_snippet(folder, code) == answer["answer"], (kind, code)
    reset_page(chrome)


def test_a_setup_saved_reloaded_and_loaded_back(chrome, studio, folder):
    load(chrome, studio)
    reset_page(chrome)
    click(chrome, 105, 205)
    set_shade(chrome, 10)
    drag(chrome, (0, 0), (50, 40))
    click(chrome, 7, 9, Keys.ALT)
    set_search(chrome, "spot", size=6, count=30)
    js(chrome, "document.getElementById('setupname').value = 'greens';")
    chrome.find_element("id", "savesetup").click()
    idle(chrome)
    saved = json.loads((folder / "greens.json").read_text())
    assert saved == {"colors": ["#00C800"], "shade": 10, "excluded": [[0, 0, 50, 40]], "isometric": False,
                     "reference": [7, 9], "picture": "scene.png",
                     "search": {"kind": "spot", "size": 6, "count": 30}}

    chrome.refresh()
    idle(chrome)
    assert js(chrome, "return [studio.colors, studio.shade, studio.excluded];") == [[], 0, []]
    js(chrome, "document.getElementById('setups').value = 'greens.json';")
    chrome.find_element("id", "loadsetup").click()
    idle(chrome)
    assert js(chrome, "return [studio.colors, studio.shade, studio.excluded, studio.reference];") == \
        [[0x00C800], 10, [[0, 0, 50, 40]], [7, 9]]
    assert chrome.find_element("id", "shade").get_attribute("value") == "10"
    assert js(chrome, "return [document.getElementById('kind').value, document.getElementById('p-size').value,"
                      "document.getElementById('p-count').value];") == ["spot", "6", "30"]
    assert chrome.find_element("id", "count").text == "425 pixels match"
    # The excluded area and the reference point are drawn on the picture again.
    assert pixel(chrome, "areas", 30, 30)[3] > 0 and pixel(chrome, "areas", 51, 41)[3] == 0
    assert pixel(chrome, "areas", 7, 9) == [0xFF, 0xE0, 0x00, 255]
    reset_page(chrome)
    assert pixel(chrome, "areas", 30, 30)[3] == 0


def test_a_library_error_is_shown_in_its_own_words(chrome, studio):
    load(chrome, studio)
    status, small = studio.request("POST", "/api/open", {"name": "small.png"})
    assert status == 200
    js(chrome, "return refreshState();")
    set_search(chrome, "changes", other=small["slot"])
    chrome.find_element("id", "run").click()
    idle(chrome)
    error = chrome.find_element("id", "searcherror").text
    assert "LocalizeChanges" in error and "Traceback" not in error
    set_search(chrome, "spot")


def test_timing_of_a_large_picture_and_a_sixteen_colour_highlight(chrome, studio, shots):
    """Figures for the log, not a pass mark: opening a 1920 x 1080 picture, and the highlight of a list of
    16 colours, each from the page's request to the canvas drawn (median of five)."""
    load(chrome, studio)
    opens, highlights = [], []
    for _ in range(5):
        js(chrome, "document.getElementById('files').value = 'big.png';")
        chrome.find_element("id", "open").click()
        idle(chrome)
        opens.append(js(chrome, "return studio.timings.open;"))
        js(chrome, "studio.colors = Array.from({length: 16}, (_, i) => ((i * 15) << 16) | ((255 - i * 15) << 8) | 100);")
        js(chrome, "return refreshHighlight();")
        highlights.append(js(chrome, "return studio.timings.highlight;"))
    assert js(chrome, "return studio.count;") == 16 * 60 * 60
    line = (f"studio timing: open 1920x1080 = {statistics.median(opens):.1f} ms, "
            f"highlight 16 colours = {statistics.median(highlights):.1f} ms "
            f"(each the median of 5; all: open {[round(t) for t in opens]}, highlight {[round(t) for t in highlights]}; "
            f"steps of the last open, ms from the pixels asked: {js(chrome, 'return studio.timings.steps;')})")
    print("\n" + line)
    (shots / "timing.txt").write_text(line + "\n")
    reset_page(chrome)
    js(chrome, "return show(0);")


def open_file(driver, name):
    js(driver, "return refreshState();")
    js(driver, "document.getElementById('files').value = arguments[0];", name)
    driver.find_element("id", "open").click()
    idle(driver)
    assert driver.find_element("id", "error").text == ""


# The browser's decoding of the file drawn on a canvas of its own, against the library's pixels.
DECODED_DIFFERS = """
const b = studio.decoded, c = document.createElement('canvas');
if (!b) return null;
c.width = b.width; c.height = b.height;
const g = c.getContext('2d'); g.drawImage(b, 0, 0);
const d = g.getImageData(0, 0, c.width, c.height).data, r = studio.rgba;
if (d.length !== r.length) return -1;
let n = 0;
for (let i = 0; i < d.length; i++) if (d[i] !== r[i]) n++;
return n;
"""


@pytest.mark.parametrize("suffix", ["png", "bmp", "gif"])
def test_a_lossless_file_decoded_by_the_browser_is_the_librarys_pixels(chrome, studio, suffix):
    """The page draws the browser's decoding of a PNG, BMP or GIF file until the library's pixels arrive:
    the two must be the same, or the picture would change under the user's eyes."""
    from PIL import Image

    name = f"decoded.{suffix}"
    Image.open(studio.folder / "big.png").save(studio.folder / name)
    load(chrome, studio)
    open_file(chrome, name)
    assert js(chrome, DECODED_DIFFERS) == 0
    assert js(chrome, "return studio.decodedSame;") is True  # the page found it so by the checksum
    js(chrome, "return show(0);")


def test_what_the_library_reads_otherwise_replaces_the_browsers_decoding(chrome, studio):
    """Half transparent pixels, which the browser blends and the library reads opaque, and fully
    transparent ones: the picture ends as the library's pixels."""
    from PIL import Image

    clear = Image.new("RGBA", (40, 30), (200, 100, 50, 128))
    clear.paste((10, 20, 30, 0), (0, 0, 10, 10))
    clear.save(studio.folder / "halves.png")
    load(chrome, studio)
    open_file(chrome, "halves.png")
    assert js(chrome, DECODED_DIFFERS) > 0  # the browser's own decoding differs here
    assert js(chrome, "return studio.decodedSame;") is False
    assert pixel(chrome, "picture", 20, 20) == [200, 100, 50, 255]
    assert pixel(chrome, "picture", 5, 5)[3] == 0
    js(chrome, "return show(0);")


def test_the_highlight_drawn_is_every_pixel_the_library_counts_black_ones_included(chrome, studio):
    load(chrome, studio)
    reset_page(chrome)
    js(chrome, "document.getElementById('files').value = 'blacks.png';")
    chrome.find_element("id", "open").click()
    idle(chrome)
    for text in ("#000000", "#c80000"):
        chrome.find_element("id", "newcolor").send_keys(text)
        chrome.find_element("id", "addcolor").click()
        idle(chrome)
    assert js(chrome, "return studio.colors;") == [0, 0xC80000]
    drawn_pixels = js(chrome, "const d = document.getElementById('highlight').getContext('2d')"
                              ".getImageData(0, 0, 8, 4).data; let n = 0;"
                              "for (let i = 3; i < d.length; i += 4) if (d[i]) n++; return n;")
    assert chrome.find_element("id", "count").text == "24 pixels match" and drawn_pixels == 24
    reset_page(chrome)
    js(chrome, "return show(0);")


def visible_in(driver, inner, outer):
    """Whether element INNER's box lies wholly inside element OUTER's visible box."""
    return js(driver, "const a = document.getElementById(arguments[0]).getBoundingClientRect(),"
                      "b = document.getElementById(arguments[1]).getBoundingClientRect();"
                      "return a.left >= b.left - 0.5 && a.top >= b.top - 0.5 && a.right <= b.left + "
                      "document.getElementById(arguments[1]).clientWidth + 0.5 && a.bottom <= b.top + "
                      "document.getElementById(arguments[1]).clientHeight + 0.5;", inner, outer)


def test_a_failed_search_clears_the_old_answer_and_says_why_beside_the_button(chrome, studio):
    load(chrome, studio)
    reset_page(chrome)
    set_search(chrome, "spot", size=5, count=20)
    chrome.find_element("id", "run").click()
    idle(chrome)
    # An empty colour list: said before the search is run, and as its refusal.
    assert "colours of the list" in chrome.find_element("id", "hint").text
    assert "list is empty" in chrome.find_element("id", "searcherror").text
    click(chrome, 105, 205)
    assert chrome.find_element("id", "hint").text == ""
    run_search(chrome)
    assert chrome.find_element("id", "answer").text.startswith("1 found")
    assert "find_spot" in chrome.find_element("id", "code").text
    set_search(chrome, "spot", size=2, count=5)  # more than a 2 x 2 spot holds
    chrome.find_element("id", "run").click()
    idle(chrome)
    error = chrome.find_element("id", "searcherror")
    assert "more than a 2 x 2 spot" in error.text
    assert js(chrome, "return studio.lastAnswer;") is None
    assert chrome.find_element("id", "answer").text == "" and chrome.find_element("id", "code").text == ""
    assert js(chrome, "return document.querySelectorAll('#rows tbody tr').length;") == 0
    assert not drawn(chrome, 105, 205)
    # Beside the button, and in sight however the sidebar is scrolled.
    run, box = chrome.find_element("id", "run").rect, error.rect
    assert box["x"] > run["x"] + run["width"] - 1 and abs((box["y"] + box["height"] / 2) - (run["y"] + run["height"] / 2)) < 12
    assert visible_in(chrome, "searcherror", "side")
    set_search(chrome, "spot", size=5, count=1)
    reset_page(chrome)


def test_the_results_table_lists_every_match_and_a_click_centres_it(chrome, studio, folder, shots):
    load(chrome, studio)
    reset_page(chrome)
    status, pattern = studio.request("POST", "/api/cut", {"slot": 0, "rect": [40, 300, 51, 311], "name": "rows"})
    assert status == 200, pattern
    js(chrome, "return refreshState();")
    set_search(chrome, "all_pictures", piece=pattern["slot"])
    answer = run_search(chrome)
    cells = js(chrome, "return [...document.querySelectorAll('#rows tbody tr')].map(r => [...r.cells].map(c => c.textContent));")
    assert chrome.find_element("id", "answer").text.startswith("2 found")
    assert [c[1] for c in cells] == [f"{x}, {y}" for x, y in PIECE_AT[::-1]]
    assert all(c[3] == "12 x 12" and c[4] == "0 misses" and c[5] == "scene.png" for c in cells)
    assert answer["count"] == 2 and len(answer["rows"]) == 2
    # Zoomed in, the picture is larger than the view: a click on a row brings its match to the middle.
    for _ in range(3):
        chrome.find_element("id", "zoomin").click()
    assert js(chrome, "return studio.zoom;") == 8
    for row, (x, y) in ((0, PIECE_AT[1]), (1, PIECE_AT[0])):
        chrome.find_elements("css selector", "#rows tbody tr")[row].click()
        view = js(chrome, "const v = document.getElementById('viewport'); return [v.scrollLeft, v.scrollTop,"
                          "v.scrollWidth - v.clientWidth, v.scrollHeight - v.clientHeight, v.clientWidth, v.clientHeight];")
        # As near the middle as the scroll reaches (a match near the picture's edge stays at the edge).
        for axis, middle in ((0, x + 6), (1, y + 6)):
            wanted = min(max(middle * 8 - view[4 + axis] / 2, 0), view[2 + axis])
            assert abs(view[axis] - wanted) <= 8, (row, axis, view)
        assert chrome.find_element("id", "flash").is_displayed()
        assert "on" in chrome.find_elements("css selector", "#rows tbody tr")[row].get_attribute("class")
    chrome.find_element("id", "zoom1").click()
    (shots / "studio-results.png").write_bytes(chrome.get_screenshot_as_png())
    # Every spot of a block: overlapping matches are outlined, numbered only where numbers do not overlap.
    click(chrome, 105, 205)
    set_search(chrome, "all_spots", size=5, count=20)
    answer = run_search(chrome)
    assert len(answer["rows"]) > 3
    assert js(chrome, "return document.querySelectorAll('#rows tbody tr').length;") == len(answer["rows"])
    assert 1 <= js(chrome, "return document.querySelectorAll('#labels span').length;") < len(answer["rows"])
    reset_page(chrome)


def test_fit_to_window_shows_a_large_picture_whole_and_its_marks_stay_visible(chrome, studio):
    load(chrome, studio)
    reset_page(chrome)
    open_file(chrome, "big.png")
    chrome.find_element("id", "zoomfit").click()
    zoom = js(chrome, "return studio.zoom;")
    assert zoom < 1
    assert visible_in(chrome, "picture", "viewport")
    size = chrome.find_element("id", "picture").size
    assert size["width"] >= 1920 * zoom - 1 and size["height"] >= 1080 * zoom - 1
    view = js(chrome, "const v = document.getElementById('viewport'); return [v.clientWidth, v.clientHeight];")
    assert size["width"] >= view[0] - 1 or size["height"] >= view[1] - 1  # fits, and no smaller than that
    # The 16 blocks of 60 x 60: their outlines are at least two screen pixels wide at this zoom.
    js(chrome, "studio.colors = [0x00FF64]; setupChanged(true);")
    set_search(chrome, "regions", min=100)
    answer = run_search(chrome)
    assert [(r["left"], r["top"], r["right"], r["bottom"]) for r in answer["rows"]] == [(120, 500, 179, 559)]
    line = int(2 / zoom + 0.999)
    assert drawn(chrome, 120 + line - 1, 530) and not drawn(chrome, 120 + line + 1, 530)
    chrome.find_element("id", "zoomout").click()
    assert js(chrome, "return studio.zoom;") < zoom
    chrome.find_element("id", "zoom1").click()
    assert js(chrome, "return studio.zoom;") == 1
    reset_page(chrome)
    js(chrome, "return show(0);")
