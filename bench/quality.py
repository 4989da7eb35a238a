#!/usr/bin/python3
"""Quality of reduced images against a float Lanczos reduction of their source.

    quality.py SOURCE OUTPUT...                     one line per output: PSNR and specks
    quality.py --crop X,Y,W,H,ZOOM DIR SOURCE OUTPUT...
                                                    also saves each crop (and the reference's)
                                                    zoomed, nearest neighbour, into DIR

The reference is the source reduced to each output's size with Lanczos3 in floating point
(pixel centres at i + 0.5, the kernel stretched by the reduction, weights normalised over the
samples that exist), never rounded. PSNR is over R, G and B together, in dB.

A speck is a pixel whose colour lies far (Euclidean RGB distance above 48) from the reference
where the reference is flat around it (every channel within 24 over 5 x 5 pixels): a stray
pixel of a foreign colour, not an edge a tool placed differently.
"""
import math
import os
import sys

import numpy as np
from PIL import Image

SPECK_DISTANCE = 48.0
FLAT_RANGE = 24.0


def lanczos3(x):
    x = np.abs(x)
    out = np.where(x < 1e-12, 1.0, 3.0 * np.sin(np.pi * x) * np.sin(np.pi * x / 3.0)
                   / np.maximum((np.pi * x) ** 2, 1e-300))
    return np.where(x < 3.0, out, 0.0)


def reduce_axis(img, n_out):
    """Reduces axis 0 of img (float32) to n_out samples."""
    n_in = img.shape[0]
    scale = n_in / n_out
    stretch = max(scale, 1.0)
    support = 3.0 * stretch
    centres = (np.arange(n_out) + 0.5) * scale
    first = np.floor(centres - support).astype(np.int64)
    taps = int(math.ceil(2 * support)) + 2
    idx = first[:, None] + np.arange(taps)[None, :]
    weights = lanczos3((idx + 0.5 - centres[:, None]) / stretch)
    weights[(idx < 0) | (idx >= n_in)] = 0.0
    weights /= weights.sum(axis=1, keepdims=True)
    idx = np.clip(idx, 0, n_in - 1)
    out = np.zeros((n_out,) + img.shape[1:], dtype=np.float64)
    for k in range(taps):
        w = weights[:, k]
        if not np.any(w):
            continue
        out += w.reshape((n_out,) + (1,) * (img.ndim - 1)) * img[idx[:, k]]
    return out.astype(np.float32)


def reference(source, size, cache):
    if size not in cache:
        w, h = size
        img = cache["source"]
        cache[size] = reduce_axis(reduce_axis(img, h).swapaxes(0, 1), w).swapaxes(0, 1)
    return cache[size]


def flat_mask(ref):
    """True where every channel of the reference varies by at most FLAT_RANGE over 5 x 5."""
    h, w, _ = ref.shape
    pad = np.pad(ref, ((2, 2), (2, 2), (0, 0)), mode="edge")
    lo = np.full(ref.shape, np.inf, dtype=np.float32)
    hi = np.full(ref.shape, -np.inf, dtype=np.float32)
    for dy in range(5):
        for dx in range(5):
            win = pad[dy:dy + h, dx:dx + w]
            lo = np.minimum(lo, win)
            hi = np.maximum(hi, win)
    return np.all(hi - lo <= FLAT_RANGE, axis=2)


def measure(ref, out):
    diff = out.astype(np.float64) - ref
    mse = float(np.mean(diff * diff))
    psnr = math.inf if mse == 0 else 10.0 * math.log10(255.0 ** 2 / mse)
    far = np.sqrt(np.sum(diff * diff, axis=2)) > SPECK_DISTANCE
    specks = int(np.count_nonzero(far & flat_mask(ref)))
    return psnr, specks


def save_crop(arr, crop, path):
    x, y, w, h, zoom = crop
    part = np.clip(np.rint(arr[y:y + h, x:x + w]), 0, 255).astype(np.uint8)
    Image.fromarray(part).resize((w * zoom, h * zoom), Image.Resampling.NEAREST).save(path)


def main(argv):
    crop = None
    if argv and argv[0] == "--crop":
        crop = tuple(int(v) for v in argv[1].split(","))
        crop_dir = argv[2]
        argv = argv[3:]
    source, outputs = argv[0], argv[1:]
    cache = {"source": np.asarray(Image.open(source).convert("RGB"), dtype=np.float32)}
    for path in outputs:
        out = np.asarray(Image.open(path).convert("RGB"), dtype=np.float32)
        ref = reference(source, (out.shape[1], out.shape[0]), cache)
        psnr, specks = measure(ref, out)
        print(f"{psnr:.2f}\t{specks}\t{path}")
        if crop:
            base = os.path.basename(path)
            save_crop(out, crop, os.path.join(crop_dir, base + ".crop.png"))
            save_crop(ref, crop, os.path.join(crop_dir, "reference.crop.png"))


if __name__ == "__main__":
    main(sys.argv[1:])
