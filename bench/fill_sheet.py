#!/usr/bin/python3
"""The bleed fills judged on real photographs, by numbers and by eye.

Each of scikit-image's real photographs (Debian's python3-skimage) loses a
band of 4 % of its short side on every side; each fill regenerates that band
from the picture that remains (orlavo-fill-bench), and the result is compared
with the true band, the corners (where the crop marks sit) left out:

- low-frequency error: mean absolute difference (0-255) after a Gaussian blur
  of sigma 4 px, the shading and colour carried on (lower is better);
- gradient ratio: the band's mean gradient magnitude over the true band's
  (1 is right; streaks and blur fall below 1);
- SSIM over the band (skimage.metrics.structural_similarity), for reference.

The contact sheet shows, for each photograph, the true picture and then the
inner picture with its regenerated border in each mode.

    /usr/bin/python3 bench/fill_sheet.py --build build/release --out /tmp/fills

Writes OUT/sheet.png (all photographs), OUT/sheet_<photo>.png (one each,
full size) and prints the table as Markdown.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw
from scipy import ndimage
import skimage
from skimage.metrics import structural_similarity

PHOTOS = ["astronaut", "chelsea", "coffee", "motorcycle_left", "rocket", "brick", "grass", "gravel"]
MODES = ["stretch", "mirror", "edge", "content"]


def photo_path(name):
    for ext in (".png", ".jpg"):
        path = os.path.join(skimage.data_dir, name + ext)
        if os.path.exists(path):
            return path
    raise SystemExit(f"{name}: not found in {skimage.data_dir} (install python3-skimage)")


def load(name):
    image = Image.open(photo_path(name))
    image = image.convert("L") if image.mode in ("L", "I", "I;16") else image.convert("RGB")
    return np.asarray(image)


def band_mask(shape, b):
    h, w = shape[:2]
    mask = np.zeros((h, w), bool)
    mask[:b, b:w - b] = True
    mask[h - b:, b:w - b] = True
    mask[b:h - b, :b] = True
    mask[b:h - b, w - b:] = True
    return mask


def luma(a):
    a = a.astype(np.float64)
    return a if a.ndim == 2 else a @ np.array([0.2126, 0.7152, 0.0722])


def gradient_magnitude(a):
    gy, gx = np.gradient(luma(a))
    return np.hypot(gx, gy)


def blurred(a):
    a = a.astype(np.float64)
    if a.ndim == 2:
        return ndimage.gaussian_filter(a, 4)
    return np.stack([ndimage.gaussian_filter(a[..., c], 4) for c in range(a.shape[2])], axis=-1)


def measure(made, truth, mask):
    low = np.abs(blurred(made) - blurred(truth))
    low = low[mask].mean()
    ratio = gradient_magnitude(made)[mask].mean() / gradient_magnitude(truth)[mask].mean()
    kwargs = {"data_range": 255, "full": True}
    if truth.ndim == 3:
        kwargs["channel_axis"] = 2
    _, ssim_map = structural_similarity(made, truth, **kwargs)
    if ssim_map.ndim == 3:
        ssim_map = ssim_map.mean(axis=2)
    return low, ratio, ssim_map[mask].mean()


def regenerate(tool, inner_path, out_path, b, mode, threads):
    result = subprocess.run([tool, inner_path, out_path, str(b), str(b), str(b), str(b), mode] +
                            ([str(threads)] if threads else []),
                            capture_output=True, text=True, check=True)
    return float(result.stdout.strip()), np.asarray(Image.open(out_path))


def label(tile, text, b=None):
    img = Image.fromarray(tile).convert("RGB")
    canvas = Image.new("RGB", (img.width, img.height + 18), "white")
    canvas.paste(img, (0, 18))
    ImageDraw.Draw(canvas).text((4, 3), text, fill="black")
    return canvas


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/release", help="build folder holding bin/orlavo-fill-bench")
    parser.add_argument("--out", default="fill-sheet", help="folder for the contact sheets")
    parser.add_argument("--photos", default=",".join(PHOTOS))
    parser.add_argument("--modes", default=",".join(MODES))
    parser.add_argument("--band", type=float, default=0.04, help="the band cut off, as a share of the short side")
    parser.add_argument("--threads", type=int, default=0)
    args = parser.parse_args()

    tool = os.path.join(args.build, "bin", "orlavo-fill-bench")
    if not os.path.exists(tool):
        tool = os.path.join(args.build, "bench", "orlavo-fill-bench")
    os.makedirs(args.out, exist_ok=True)
    photos = args.photos.split(",")
    modes = args.modes.split(",")

    rows = []
    sheet_rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name in photos:
            truth = load(name)
            h, w = truth.shape[:2]
            b = round(args.band * min(h, w))
            inner_path = os.path.join(tmp, name + "_inner.png")
            Image.fromarray(truth[b:h - b, b:w - b]).save(inner_path)
            mask = band_mask(truth.shape, b)
            tiles = [label(truth, f"{name}: true border ({b} px)")]
            for mode in modes:
                out_path = os.path.join(tmp, f"{name}_{mode}.png")
                ms, made = regenerate(tool, inner_path, out_path, b, mode, args.threads)
                low, ratio, ssim = measure(made, truth, mask)
                rows.append((name, mode, low, ratio, ssim, ms))
                tiles.append(label(made, f"{mode}  low {low:.1f}  grad {ratio:.2f}  ssim {ssim:.2f}"))
            width = sum(t.width for t in tiles) + 8 * (len(tiles) - 1)
            row = Image.new("RGB", (width, max(t.height for t in tiles)), "white")
            x = 0
            for t in tiles:
                row.paste(t, (x, 0))
                x += t.width + 8
            row.save(os.path.join(args.out, f"sheet_{name}.png"))
            sheet_rows.append(row)

    scale = 0.5
    small = [r.resize((int(r.width * scale), int(r.height * scale)), Image.LANCZOS) for r in sheet_rows]
    sheet = Image.new("RGB", (max(r.width for r in small), sum(r.height + 8 for r in small)), "white")
    y = 0
    for r in small:
        sheet.paste(r, (0, y))
        y += r.height + 8
    sheet.save(os.path.join(args.out, "sheet.png"))

    print("| photo | mode | low-frequency error | gradient ratio | SSIM | fill ms |")
    print("|---|---|---|---|---|---|")
    for name, mode, low, ratio, ssim, ms in rows:
        print(f"| {name} | {mode} | {low:.2f} | {ratio:.2f} | {ssim:.3f} | {ms:.0f} |")
    print()
    print("| mode | mean low-frequency error | vs stretch | gradient ratio min-max | mean SSIM |")
    print("|---|---|---|---|---|")
    stretch_low = np.mean([r[2] for r in rows if r[1] == "stretch"]) if "stretch" in modes else None
    for mode in modes:
        sel = [r for r in rows if r[1] == mode]
        low = np.mean([r[2] for r in sel])
        rel = f"{low / stretch_low:.2f}x" if stretch_low else "-"
        print(f"| {mode} | {low:.2f} | {rel} | {min(r[3] for r in sel):.2f}-{max(r[3] for r in sel):.2f} | "
              f"{np.mean([r[4] for r in sel]):.3f} |")
    print(f"\nsheets in {args.out}/", file=sys.stderr)


if __name__ == "__main__":
    main()
