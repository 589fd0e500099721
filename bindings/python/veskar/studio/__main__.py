"""python -m veskar.studio [PICTURE ...] [--window TITLE] [--port N] [--folder DIR] [--max-pixels N]"""
import argparse
import sys

from .. import VeskarError
from .server import MAX_PIXELS, Studio, StudioServer


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m veskar.studio",
        description="Pick colours, cut pieces and try the library's searches on a picture or a live capture.")
    parser.add_argument("pictures", nargs="*", metavar="PICTURE", help="picture files to open (BMP, PNG, JPEG, GIF)")
    parser.add_argument("--window", metavar="TITLE", help="capture the first window whose title holds TITLE")
    parser.add_argument("--port", type=int, default=0, help="the port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--folder", default=".", help="the working folder: pieces and setups are written here, "
                        "and only pictures here or named on the command line are read (default: the current one)")
    parser.add_argument("--max-pixels", type=int, default=MAX_PIXELS, metavar="N",
                        help="refuse, before decoding it, a picture declaring more pixels than N "
                        f"(default: {MAX_PIXELS})")
    args = parser.parse_args(argv)
    if args.max_pixels < 1:
        parser.error(f"--max-pixels {args.max_pixels} must be positive")
    if not 0 <= args.port <= 65535:
        parser.error(f"--port {args.port} is not a port number")
    try:
        studio = Studio(args.folder, args.pictures, args.window, max_pixels=args.max_pixels)
    except (VeskarError, OSError, ValueError) as error:
        print(f"veskar.studio: {error}", file=sys.stderr)
        return 1
    try:
        server = StudioServer(studio, args.port)
    except OSError as error:
        print(f"veskar.studio: cannot listen on 127.0.0.1:{args.port}: {error}", file=sys.stderr)
        return 1
    print(f"Veskar studio: {server.address}", flush=True)
    for problem in studio.startup_errors:
        print(f"veskar.studio: {problem}", file=sys.stderr, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
