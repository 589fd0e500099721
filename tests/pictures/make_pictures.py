#!/usr/bin/env python3
"""Writes the picture files LoadSnapShot is tested on, with independent encoders.

Every variant the reader must take is written by Pillow (Debian's python3-pil) or by ImageMagick
(Debian's imagemagick, the `convert` program): BMP at 1, 4, 8, 16, 24 and 32 bits, bottom-up and
top-down, BI_RGB and BI_BITFIELDS, with and without alpha; PNG (grey, RGB, RGBA, palette with
transparency, 16 bits, interlaced); JPEG (baseline, progressive, grey); GIF (transparent index,
interlaced, animated: the first frame counts). Beside each file NAME.EXT goes NAME.expect: what
LoadSnapShot must put in the slot, as little-endian 32-bit values: the magic 0x58455856 ('VXEX'),
width, height, the tolerance per channel (0: exact), then width * height pixels 0x00RRGGBB, or
0x01RRGGBB where the pixel is transparent, or ANY_TRANSPARENT (0xFF000000) for a transparent pixel
whose colour the format does not keep (a GIF's transparent index has one colour), top row first.

Broken files (truncated, huge sizes, bad offsets and palettes) go beside them as NAME.EXT with
NAME.refuse holding a piece of the reason the trace must give.

Usage: make_pictures.py OUTPUT_FOLDER
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

W, H = 13, 7  # odd: BMP rows of every depth need a fill, and no JPEG block is whole

MAGIC = 0x58455856
ANY_TRANSPARENT = 0xFF000000


def write_expect(out, name, width, height, pixels, tolerance=0):
    with open(os.path.join(out, name + ".expect"), "wb") as f:
        f.write(struct.pack("<4I", MAGIC, width, height, tolerance))
        f.write(struct.pack("<%dI" % len(pixels), *pixels))


def write_refuse(out, name, data, reason):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    with open(os.path.join(out, os.path.splitext(name)[0] + ".refuse"), "w") as f:
        f.write(reason)


def rgb(p):
    return (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF


def pattern(palette, w=W, h=H):
    """Pixels 0x00RRGGBB taken from `palette` in an order that mixes rows and columns."""
    return [palette[(x * 3 + y * 5 + (x * y) % 7) % len(palette)] for y in range(h) for x in range(w)]


def image_rgb(pixels, w=W, h=H):
    img = Image.new("RGB", (w, h))
    img.putdata([rgb(p) for p in pixels])
    return img


def image_rgba(pixels, alphas, w=W, h=H):
    img = Image.new("RGBA", (w, h))
    img.putdata([rgb(p) + (a,) for p, a in zip(pixels, alphas)])
    return img


def loaded(pixels, alphas=None):
    """What LoadSnapShot makes of pixels with these alphas: below 128 is transparent (top byte 1)."""
    if alphas is None:
        return list(pixels)
    return [p | (0x01000000 if a < 128 else 0) for p, a in zip(pixels, alphas)]


def magick(out, name, src_img, *args, prefix=""):
    """Writes `src_img` through ImageMagick's convert with `args` into out/name, the output format
    forced by `prefix` (such as "BMP3:") when given."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.png")
        src_img.save(src, "PNG")
        subprocess.run(["convert", src, *args, prefix + os.path.join(out, name)], check=True)


def bmp_fields(data):
    offset, = struct.unpack_from("<I", data, 10)
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    return offset, size, width, height, bits, compression


def top_down(data):
    """The same BMP stored top-down: the height negated and the rows in the other order."""
    offset, _, width, height, bits, _ = bmp_fields(data)
    stride = ((width * bits + 31) // 32) * 4
    rows = [data[offset + r * stride: offset + (r + 1) * stride] for r in range(height)]
    out = bytearray(data[:offset]) + b"".join(reversed(rows)) + data[offset + height * stride:]
    struct.pack_into("<i", out, 22, -height)
    return bytes(out)


def exact_555_levels():
    """The values a 5-bit channel reads back as: round(v * 255 / 31)."""
    return [(v * 255 + 15) // 31 for v in range(32)]


def make_bmp(out):
    two = [0x102030, 0xF0E0D0]
    sixteen = [(i * 0x10) << 16 | (255 - i * 0x11) << 8 | (i * 0x0B) for i in range(16)]
    many = [((i * 37) & 0xFF) << 16 | ((i * 91) & 0xFF) << 8 | ((i * 53 + 7) & 0xFF) for i in range(200)]
    colours = [0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x000000, 0xFFFFFF, 0x80FF01]

    # Pillow: 1 bit (two colours), 8 bits (grey and palette), 24 bits, 32 bits BI_RGB.
    px = pattern([0x000000, 0xFFFFFF])
    img = image_rgb(px).convert("1", dither=Image.Dither.NONE)
    img.save(os.path.join(out, "bmp_pil_1bit.bmp"))
    write_expect(out, "bmp_pil_1bit", W, H, loaded(px))

    px = pattern(many)
    pal = Image.new("P", (W, H))
    palette = []
    for c in many:
        palette += list(rgb(c))
    pal.putpalette(palette + [0] * (768 - len(palette)))
    pal.putdata([many.index(p) for p in px])
    pal.save(os.path.join(out, "bmp_pil_8bit_palette.bmp"))
    write_expect(out, "bmp_pil_8bit_palette", W, H, loaded(px))
    with open(os.path.join(out, "bmp_pil_8bit_palette.bmp"), "rb") as f:
        data = f.read()
    with open(os.path.join(out, "bmp_pil_8bit_topdown.bmp"), "wb") as f:
        f.write(top_down(data))
    write_expect(out, "bmp_pil_8bit_topdown", W, H, loaded(px))

    greys = [g * 0x010101 for g in (0, 17, 100, 128, 200, 255)]
    px = pattern(greys)
    image_rgb(px).convert("L").save(os.path.join(out, "bmp_pil_8bit_grey.bmp"))
    write_expect(out, "bmp_pil_8bit_grey", W, H, loaded(px))

    px = pattern(colours)
    image_rgb(px).save(os.path.join(out, "bmp_pil_24bit.bmp"))
    write_expect(out, "bmp_pil_24bit", W, H, loaded(px))
    with open(os.path.join(out, "bmp_pil_24bit.bmp"), "rb") as f:
        data = f.read()
    with open(os.path.join(out, "bmp_pil_24bit_topdown.bmp"), "wb") as f:
        f.write(top_down(data))
    write_expect(out, "bmp_pil_24bit_topdown", W, H, loaded(px))

    # Pillow writes RGBA as 32-bit BI_RGB: the fourth byte is unused, so every pixel is opaque.
    alphas = [0 if (i % 3) == 0 else 255 for i in range(W * H)]
    image_rgba(px, alphas).save(os.path.join(out, "bmp_pil_32bit_rgb.bmp"))
    write_expect(out, "bmp_pil_32bit_rgb", W, H, loaded(px))

    # ImageMagick: 1 and 4 bits (palette), 8 bits (BMP3), 16 bits (BI_BITFIELDS 565 and 555, and
    # 1555 with its one-bit alpha), 32 bits with an alpha mask (V5 header).
    px = pattern(two)
    magick(out, "bmp_im_1bit.bmp", image_rgb(px), "-type", "Palette", "-colors", "2", prefix="BMP3:")
    write_expect(out, "bmp_im_1bit", W, H, loaded(px))

    px = pattern(sixteen)
    magick(out, "bmp_im_4bit.bmp", image_rgb(px), "-type", "Palette", "-colors", "16", prefix="BMP3:")
    write_expect(out, "bmp_im_4bit", W, H, loaded(px))

    px = pattern(many)
    magick(out, "bmp_im_8bit.bmp", image_rgb(px), "-type", "Palette", "-compress", "None", prefix="BMP3:")
    write_expect(out, "bmp_im_8bit", W, H, loaded(px))

    levels = exact_555_levels()
    px565 = pattern([l << 16 | l << 8 | l for l in levels] + [levels[3] << 16 | levels[-2] << 8 | levels[5]])
    magick(out, "bmp_im_16bit_565.bmp", image_rgb(px565), "-define", "bmp:subtype=RGB565")
    # A writer may round a channel down to 5 or 6 bits (ImageMagick does): within one step of it.
    write_expect(out, "bmp_im_16bit_565", W, H, loaded(px565), tolerance=8)
    magick(out, "bmp_im_16bit_555.bmp", image_rgb(px565), "-define", "bmp:subtype=RGB555")
    write_expect(out, "bmp_im_16bit_555", W, H, loaded(px565), tolerance=8)
    alphas = [0 if (i % 4) == 1 else 255 for i in range(W * H)]
    magick(out, "bmp_im_16bit_1555.bmp", image_rgba(px565, alphas), "-define", "bmp:subtype=ARGB1555")
    write_expect(out, "bmp_im_16bit_1555", W, H, loaded(px565, alphas), tolerance=8)

    px = pattern(colours)
    alphas = [(0, 60, 127, 128, 200, 255)[i % 6] for i in range(W * H)]
    magick(out, "bmp_im_32bit_alpha.bmp", image_rgba(px, alphas))
    write_expect(out, "bmp_im_32bit_alpha", W, H, loaded(px, alphas))
    with open(os.path.join(out, "bmp_im_32bit_alpha.bmp"), "rb") as f:
        data = f.read()
    with open(os.path.join(out, "bmp_im_32bit_alpha_topdown.bmp"), "wb") as f:
        f.write(top_down(data))
    write_expect(out, "bmp_im_32bit_alpha_topdown", W, H, loaded(px, alphas))
    magick(out, "bmp_im_24bit.bmp", image_rgb(px), "-type", "TrueColor")
    write_expect(out, "bmp_im_24bit", W, H, loaded(px))


def make_png(out):
    colours = [0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x000000, 0xFFFFFF, 0x80FF01, 0x7F7F7F]
    px = pattern(colours)
    alphas = [(0, 1, 127, 128, 254, 255)[i % 6] for i in range(W * H)]
    image_rgb(px).save(os.path.join(out, "png_pil_rgb.png"))
    write_expect(out, "png_pil_rgb", W, H, loaded(px))
    image_rgba(px, alphas).save(os.path.join(out, "png_pil_rgba.png"))
    write_expect(out, "png_pil_rgba", W, H, loaded(px, alphas))
    greys = [g * 0x010101 for g in (0, 17, 100, 128, 200, 255)]
    gx = pattern(greys)
    image_rgb(gx).convert("L").save(os.path.join(out, "png_pil_grey.png"))
    write_expect(out, "png_pil_grey", W, H, loaded(gx))
    image_rgba(gx, alphas).convert("LA").save(os.path.join(out, "png_pil_grey_alpha.png"))
    write_expect(out, "png_pil_grey_alpha", W, H, loaded(gx, alphas))
    # A palette with one transparent entry (tRNS).
    pal = Image.new("P", (W, H))
    flat = []
    for c in colours:
        flat += list(rgb(c))
    pal.putpalette(flat + [0] * (768 - len(flat)))
    idx = [colours.index(p) for p in px]
    pal.putdata(idx)
    pal.info["transparency"] = 3
    pal.save(os.path.join(out, "png_pil_palette_trns.png"), transparency=3)
    write_expect(out, "png_pil_palette_trns", W, H, [p | (0x01000000 if i == 3 else 0) for p, i in zip(px, idx)])
    magick(out, "png_im_interlaced.png", image_rgb(px), "-interlace", "PNG")
    write_expect(out, "png_im_interlaced", W, H, loaded(px))
    magick(out, "png_im_rgba.png", image_rgba(px, alphas), prefix="PNG32:")
    write_expect(out, "png_im_rgba", W, H, loaded(px, alphas))
    magick(out, "png_im_16bit.png", image_rgb(px), prefix="PNG48:")
    write_expect(out, "png_im_16bit", W, H, loaded(px))
    magick(out, "png_im_palette.png", image_rgb(px), prefix="PNG8:")
    write_expect(out, "png_im_palette", W, H, loaded(px))


def make_jpeg(out):
    # 8 x 8 blocks of one colour each, so that the decoded values stay close to the source.
    blocks = [0xC03020, 0x20C040, 0x3050D0, 0xE0E0E0, 0x404040, 0xD0A000]
    w, h = 37, 23
    px = [blocks[((x // 8) + 2 * (y // 8)) % len(blocks)] for y in range(h) for x in range(w)]
    img = image_rgb(px, w, h)
    img.save(os.path.join(out, "jpeg_pil.jpg"), quality=95, subsampling=0)
    write_expect(out, "jpeg_pil", w, h, px, tolerance=12)
    img.save(os.path.join(out, "jpeg_pil_progressive.jpg"), quality=95, subsampling=0, progressive=True)
    write_expect(out, "jpeg_pil_progressive", w, h, px, tolerance=12)
    greys = [((p >> 16) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114 + 500) // 1000 * 0x010101 for p in px]
    img.convert("L").save(os.path.join(out, "jpeg_pil_grey.jpg"), quality=95)
    write_expect(out, "jpeg_pil_grey", w, h, greys, tolerance=24)
    magick(out, "jpeg_im.jpg", img, "-quality", "95", "-sampling-factor", "1x1")
    write_expect(out, "jpeg_im", w, h, px, tolerance=12)


def make_gif(out):
    colours = [0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x000000, 0xFFFFFF, 0x80FF01]
    px = pattern(colours)
    pal = Image.new("P", (W, H))
    flat = []
    for c in colours:
        flat += list(rgb(c))
    pal.putpalette(flat + [0] * (768 - len(flat)))
    idx = [colours.index(p) for p in px]
    pal.putdata(idx)
    pal.save(os.path.join(out, "gif_pil.gif"))
    write_expect(out, "gif_pil", W, H, loaded(px))
    pal.save(os.path.join(out, "gif_pil_transparent.gif"), transparency=2)
    write_expect(out, "gif_pil_transparent", W, H, [p | (0x01000000 if i == 2 else 0) for p, i in zip(px, idx)])
    # Animated: the second frame differs everywhere; only the first is read.
    second = Image.new("P", (W, H))
    second.putpalette(flat + [0] * (768 - len(flat)))
    second.putdata([(i + 1) % len(colours) for i in idx])
    pal.save(os.path.join(out, "gif_pil_animated.gif"), save_all=True, append_images=[second], duration=100, loop=0)
    write_expect(out, "gif_pil_animated", W, H, loaded(px))
    alphas = [0 if (i % 5) == 2 else 255 for i in range(W * H)]
    magick(out, "gif_im_transparent.gif", image_rgba(px, alphas))
    write_expect(out, "gif_im_transparent", W, H, [ANY_TRANSPARENT if a < 128 else p for p, a in zip(px, alphas)])
    big = pattern(colours, 9, 21)  # tall enough for all four passes
    magick(out, "gif_im_interlaced.gif", image_rgb(big, 9, 21), "-interlace", "GIF")
    write_expect(out, "gif_im_interlaced", 9, 21, loaded(big))


def make_broken(out):
    """Files that must be refused, each with a piece of the reason."""
    def read(name):
        with open(os.path.join(out, name), "rb") as f:
            return f.read()

    bmp = read("bmp_pil_24bit.bmp")
    write_refuse(out, "bad_bmp_truncated.bmp", bmp[:-30], "truncated BMP file")
    write_refuse(out, "bad_bmp_header_only.bmp", bmp[:20], "truncated BMP header")
    huge = bytearray(bmp)
    struct.pack_into("<i", huge, 18, 40000)
    write_refuse(out, "bad_bmp_huge_width.bmp", bytes(huge), "above the limit of 32767")
    huge = bytearray(bmp)
    struct.pack_into("<ii", huge, 18, 30000, -30000)
    write_refuse(out, "bad_bmp_huge_both.bmp", bytes(huge), "truncated BMP file")
    off = bytearray(bmp)
    struct.pack_into("<I", off, 10, 0x7FFFFFF0)
    write_refuse(out, "bad_bmp_offset_past_end.bmp", bytes(off), "bad BMP pixel data offset")
    off = bytearray(bmp)
    struct.pack_into("<I", off, 10, 20)
    write_refuse(out, "bad_bmp_offset_in_header.bmp", bytes(off), "bad BMP pixel data offset")
    pal8 = bytearray(read("bmp_pil_8bit_palette.bmp"))
    struct.pack_into("<I", pal8, 46, 100000)
    write_refuse(out, "bad_bmp_palette_count.bmp", bytes(pal8), "bad BMP palette")
    pal8 = bytearray(read("bmp_pil_8bit_palette.bmp"))
    struct.pack_into("<I", pal8, 10, 54 + 16)
    write_refuse(out, "bad_bmp_palette_overlap.bmp", bytes(pal8), "bad BMP palette")
    rle = bytearray(read("bmp_pil_8bit_palette.bmp"))
    struct.pack_into("<I", rle, 30, 1)
    write_refuse(out, "bad_bmp_rle.bmp", bytes(rle), "unsupported BMP compression")
    depth = bytearray(bmp)
    struct.pack_into("<H", depth, 28, 7)
    write_refuse(out, "bad_bmp_depth.bmp", bytes(depth), "unsupported BMP depth")
    zero = bytearray(bmp)
    struct.pack_into("<i", zero, 18, 0)
    write_refuse(out, "bad_bmp_zero_width.bmp", bytes(zero), "bad BMP size")
    hdr = bytearray(bmp)
    struct.pack_into("<I", hdr, 14, 1000)
    write_refuse(out, "bad_bmp_header_size.bmp", bytes(hdr), "unsupported BMP header")

    png = read("png_pil_rgba.png")
    write_refuse(out, "bad_png_truncated.png", png[: len(png) // 2], "PNG")
    write_refuse(out, "bad_png_signature_only.png", png[:8], "PNG")
    big = bytearray(png)
    struct.pack_into(">II", big, 16, 40000, 7)  # IHDR width (its CRC no longer matches)
    write_refuse(out, "bad_png_huge.png", bytes(big), "PNG")
    jpg = read("jpeg_pil.jpg")
    write_refuse(out, "bad_jpeg_truncated.jpg", jpg[: len(jpg) // 2], "JPEG")
    write_refuse(out, "bad_jpeg_marker_only.jpg", jpg[:4], "JPEG")
    gif = read("gif_pil.gif")
    write_refuse(out, "bad_gif_truncated.gif", gif[: len(gif) - 8], "GIF")
    write_refuse(out, "bad_gif_header_only.gif", gif[:13], "GIF")
    write_refuse(out, "bad_unknown.bmp", b"BN" + bmp[2:], "unknown picture format")
    write_refuse(out, "bad_text.png", b"this is not a picture\n", "unknown picture format")
    write_refuse(out, "bad_empty.gif", b"", "the file is empty")


def main():
    out = sys.argv[1]
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    make_bmp(out)
    make_png(out)
    make_jpeg(out)
    make_gif(out)
    make_broken(out)
    names = sorted(n for n in os.listdir(out) if n.endswith((".expect", ".refuse")))
    print(f"pictures: {len(names)} files written into {out}")


if __name__ == "__main__":
    main()
