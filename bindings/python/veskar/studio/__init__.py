"""The studio: a page served on 127.0.0.1 to pick colours, cut pieces and try every search of the library
on a real picture or capture, with the calls written out for Python, AutoIt, AutoHotkey v2 and C.

Run it with ``python -m veskar.studio [PICTURE ...] [--window TITLE] [--port N] [--max-pixels N]``. The server is the
standard library's ``http.server``; the page is plain HTML, CSS and JavaScript in ``static/``. Every
search runs in the library; the page only draws what the server answers.
"""
from .server import Studio, StudioServer

__all__ = ["Studio", "StudioServer"]
