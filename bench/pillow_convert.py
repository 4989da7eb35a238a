#!/usr/bin/python3
"""Pillow as a peer of pictavo-convert: converts every file in one process.

    pillow_convert.py FORMAT WIDTH OUTDIR FILE...

FORMAT is jpeg, png, gif or tiff; WIDTH is a pixel width, a percentage ("50%") or "same".
A JPEG is decoded at the smallest DCT reduction that is still twice the target (draft), as the
other peers are told with their size hints, then reduced with Lanczos. JPEG quality 75; GIF takes
Pillow's own adaptive palette; PNG and TIFF Pillow's defaults.
"""
import os
import sys

from PIL import Image


def target_size(width_arg, w, h):
    if width_arg == "same":
        return w, h
    if width_arg.endswith("%"):
        tw = round(w * float(width_arg[:-1]) / 100)
    else:
        tw = int(width_arg)
    return tw, max(1, round(h * tw / w))


def main():
    fmt, width_arg, outdir, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    ext = {"jpeg": "jpg", "png": "png", "gif": "gif", "tiff": "tif"}[fmt]
    for path in files:
        im = Image.open(path)
        tw, th = target_size(width_arg, *im.size)
        if (tw, th) != im.size:
            im.draft("RGB", (2 * tw, 2 * th))
            im = im.convert("RGB").resize((tw, th), Image.Resampling.LANCZOS)
        else:
            im = im.convert("RGB")
        name = os.path.splitext(os.path.basename(path))[0]
        out = os.path.join(outdir, name + "." + ext)
        if fmt == "jpeg":
            im.save(out, quality=75)
        else:
            im.save(out)


if __name__ == "__main__":
    main()
