#!/usr/bin/env python3
"""Draws the six built-in wallpapers into backend/app/static/walls/.

Each image is computed here (ridgelines, skylines, stars, soft colour fields, all from
a fixed random seed, so a run always draws the same pictures) and written as an
ImageMagick vector script; ImageMagick's `convert` rasterises it and encodes it as
WebP: soft gradients and skylines at 1920x1200 come to 10-40 KB each, where a PNG of
the same picture was over 900 KB. Each image also gets a 320x200 thumbnail under
walls/thumbs/ for the settings page, which shows all six at once. The images are
committed, so building Drillwise never needs this; run it only to change them:

    scripts/make_wallpapers.py            (needs Debian's imagemagick)
"""
import math
import os
import random
import subprocess
import sys
import tempfile

W, H = 1920, 1200
THUMB = "320x200"
# WebP quality: above 80 the files grow fast with no visible gain on these soft images;
# below 70 the long sky gradients start to band.
QUALITY = 80
THUMB_QUALITY = 72
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "backend", "app", "static", "walls")


def ridge(rng, y0, amp, rough=0.52, levels=8):
    """A mountain ridgeline by midpoint displacement: broad shapes with finer detail
    that fades with each halving, like real ridges seen from afar."""
    n = 2 ** levels
    ys = [0.0] * (n + 1)
    ys[0], ys[n] = rng.uniform(-amp, amp) * 0.5, rng.uniform(-amp, amp) * 0.5
    step, scale = n, amp
    while step > 1:
        half = step // 2
        for i in range(half, n, step):
            ys[i] = (ys[i - half] + ys[i + half]) / 2 + rng.uniform(-scale, scale)
        step, scale = half, scale * rough
    pts = []
    for i, dy in enumerate(ys):
        pts.append((-20 + i * (W + 40) / n, y0 - dy))
    return pts


def polygon(pts, fill):
    body = " ".join(f"{x:.1f},{y:.1f}" for x, y in pts + [(W + 40, H + 40), (-40, H + 40)])
    return f"fill '{fill}' polygon {body}"


def stars(rng, n, max_y, colour="#ffffff"):
    out = []
    for _ in range(n):
        x, y = rng.uniform(0, W), rng.uniform(0, max_y) ** 1.0
        r = rng.choice([0.7, 0.9, 1.1, 1.4, 1.8])
        a = rng.uniform(0.35, 0.95) * (1 - y / max_y * 0.6)
        out.append(f"fill-opacity {a:.2f} fill '{colour}' circle {x:.1f},{y:.1f} {x + r:.1f},{y:.1f}")
    out.append("fill-opacity 1")
    return out


def blobs(rng, colours, n, rmin, rmax):
    out = []
    for i in range(n):
        c = colours[i % len(colours)]
        x, y = rng.uniform(-0.1, 1.1) * W, rng.uniform(-0.1, 1.1) * H
        r = rng.uniform(rmin, rmax)
        out.append(f"fill '{c}' circle {x:.0f},{y:.0f} {x + r:.0f},{y:.0f}")
    return out


def _soft(args, blur):
    """A wide blur, done at a tenth of the size: the same look at a fraction of the time."""
    if blur >= 8:
        return args + ["-resize", "10%", "-blur", f"0x{blur / 10:.1f}", "-resize", f"{W}x{H}!"]
    if blur:
        return args + ["-blur", f"0x{blur}"]
    return args


def render(name, sky, layers, glow=None):
    """sky: (top, bottom) colours; layers: list of (mvg lines, blur sigma)."""
    with tempfile.TemporaryDirectory() as tmp:
        def layer_file(i, lines):
            path = os.path.join(tmp, f"layer{i}.mvg")
            with open(path, "w") as f:
                f.write(f"viewbox 0 0 {W} {H}\n" + "\n".join(lines) + "\n")
            return path

        args = ["convert", "-size", f"{W}x{H}", f"gradient:{sky[0]}-{sky[1]}"]
        if glow:
            x, y, r, colour = glow
            path = layer_file("glow", [f"fill '{colour}' circle {x},{y} {x + r},{y}"])
            args += _soft(["(", "-background", "none", f"mvg:{path}"], r * 0.9)
            args += [")", "-compose", "screen", "-composite", "-compose", "over"]
        for i, (lines, blur) in enumerate(layers):
            path = layer_file(i, lines)
            args += _soft(["(", "-background", "none", f"mvg:{path}"], blur) + [")", "-composite"]
        # A whisper of grain keeps the long gradients from banding.
        args += ["-attenuate", "0.25", "+noise", "Uniform", "-strip"]
        out = os.path.join(OUT, name)
        full = os.path.join(tmp, "full.png")
        subprocess.run(args + ["-depth", "8", full], check=True)
        webp = ["-define", "webp:method=6", "-strip"]
        subprocess.run(["convert", full, "-quality", str(QUALITY)] + webp + [out], check=True)
        thumb = os.path.join(OUT, "thumbs", name)
        subprocess.run(["convert", full, "-resize", THUMB, "-quality", str(THUMB_QUALITY)] + webp + [thumb],
                       check=True)
        print(f"{name}: {os.path.getsize(out) // 1024} KiB, thumbnail {os.path.getsize(thumb) // 1024} KiB")


def monterra(day):
    rng = random.Random(7)
    if day:
        sky = ("#86b3dc", "#f5dcc4")
        tones = ["#c4d2e2", "#a4b9d0", "#7f9bb8", "#5d7b98", "#3f5c78"]
        glow = (1320, 520, 170, "#fff1d6")
        extra = []
    else:
        sky = ("#070d1e", "#27304f")
        tones = ["#2a3452", "#212a45", "#1a2238", "#131a2c", "#0d1320"]
        glow = (1380, 250, 60, "#c9d4f0")
        extra = [(stars(rng, 260, 640), 0)]
    layers = list(extra)
    if not day:
        layers.append((["fill '#eef2ff' circle 1380,250 1418,250"], 0))
    for i, tone in enumerate(tones):
        y0 = 560 + i * 120
        layers.append(([polygon(ridge(rng, y0, 190 - i * 25), tone)], 1.5 if i == 0 else 0.7))
    render("monterra-day.webp" if day else "monterra-night.webp", sky, layers, glow)


def skyline(rng, base, hmin, hmax, wmin, wmax, fill, windows=None):
    lines, win = [], []
    x = -20
    while x < W + 20:
        w = rng.randint(wmin, wmax)
        h = rng.randint(hmin, hmax)
        top = base - h
        lines.append(f"fill '{fill}' rectangle {x},{top} {x + w},{H + 10}")
        if rng.random() < 0.22:  # a stepped crown
            cw = w * 0.55
            lines.append(f"fill '{fill}' rectangle {x + (w - cw) / 2:.0f},{top - h * 0.12:.0f} {x + (w + cw) / 2:.0f},{top}")
            if rng.random() < 0.5:
                mx = x + w / 2
                lines.append(f"fill '{fill}' rectangle {mx - 2:.0f},{top - h * 0.3:.0f} {mx + 2:.0f},{top}")
        if windows:
            colour, density = windows
            for wy in range(int(top) + 10, H, 16):
                for wx in range(x + 6, x + w - 8, 11):
                    if rng.random() < density:
                        win.append(f"fill-opacity {rng.uniform(0.45, 0.95):.2f} fill '{colour}' rectangle {wx},{wy} {wx + 4},{wy + 7}")
        x += w + rng.randint(0, 6)
    return lines, win


def nyc(day):
    rng = random.Random(11)
    if day:
        sky = ("#b9d3ea", "#f3e7d6")
        glow = (560, 700, 260, "#fff4e0")
        back, _ = skyline(rng, 930, 140, 430, 50, 120, "#aebfd1")
        mid, _ = skyline(rng, 1010, 120, 470, 60, 140, "#8aa0b8")
        front, _ = skyline(rng, 1120, 90, 380, 70, 170, "#5e7590")
        layers = [(back, 1.5), (mid, 0.8), (front, 0)]
    else:
        sky = ("#070b1a", "#2a2550")
        glow = (960, 1150, 420, "#4b3a6e")
        back, wb = skyline(rng, 930, 140, 430, 50, 120, "#1c2340", ("#f2c46d", 0.05))
        mid, wm = skyline(rng, 1010, 120, 470, 60, 140, "#141a31", ("#ffd37a", 0.09))
        front, wf = skyline(rng, 1120, 90, 380, 70, 170, "#0c1122", ("#ffdc8c", 0.12))
        layers = [(stars(rng, 120, 450), 0), (back, 1.0), (wb, 0.6), (mid, 0.5), (wm, 0), (front, 0), (wf, 0)]
    render("nyc-day.webp" if day else "nyc-night.webp", sky, layers, glow)


def dream(day):
    rng = random.Random(23)
    if day:
        sky = ("#f6eefc", "#fde9e1")
        fields = blobs(rng, ["#f9c6d8", "#cfc6fb", "#ffd9b8", "#bfe8de", "#c9e2ff"], 14, 160, 420)
        layers = [(fields, 120), (blobs(rng, ["#ffffff"], 5, 80, 200), 90)]
    else:
        sky = ("#0d0a24", "#23123a")
        fields = blobs(rng, ["#5b2a86", "#1f4f7a", "#7a2a64", "#2b2f7e", "#144d57"], 14, 160, 420)
        layers = [(fields, 120), (stars(rng, 140, H, "#e8e2ff"), 0)]
    render("dream-day.webp" if day else "dream-night.webp", sky, layers)


def main():
    os.makedirs(os.path.join(OUT, "thumbs"), exist_ok=True)
    for day in (True, False):
        monterra(day)
        nyc(day)
        dream(day)
    return 0


if __name__ == "__main__":
    sys.exit(main())
