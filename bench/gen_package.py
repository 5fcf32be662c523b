#!/usr/bin/env python3
"""Generates the reference application folder of the benchmark.

    gen_package.py [--size-mb MB] [--files N] [--seed S] APP_EXE OUT_DIR

OUT_DIR receives a folder shaped like a real desktop application's: APP_EXE
copied as Kestrune.exe and the folder _internal at the top; below _internal,
many small compressible files a few folders deep (text, markup, translations,
byte code, small libraries), some medium libraries that compress about by half,
and a few large binaries that barely compress (about 5%), which carry most of
the bytes. The default is about 4,000 files and 250 MB (10^6 bytes).

The content is a function of the seed, the size and the file count alone:
every run writes the same bytes and the same modification times, so that
payload.zip is the same archive every time. The folder is rebuilt only when
its stamp file (OUT_DIR/../<name>.stamp) does not match the parameters.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import sys

MTIME = 1_700_000_000  # fixed modification time of every file and folder
GEN_VERSION = 1        # bump when the layout or the content rules change

SYLLABLES = ["ka", "ri", "to", "mel", "san", "dor", "vek", "lu", "pa", "qen", "zo", "tir", "bal", "ne",
             "fos", "gra", "hu", "jin", "ost", "rem", "sul", "tav", "wen", "yor", "cel", "dra", "ek", "fi"]

# Top-level groups below _internal: (name, sub-folder depth, weight of files, kinds of files).
GROUPS = [
    ("lib", 2, 10, ["pyc", "pyc", "pyc", "py", "pyd"]),
    ("ui", 3, 6, ["qml", "qml", "js", "json", "png"]),
    ("translations", 1, 2, ["qm", "ts"]),
    ("plugins", 2, 3, ["dll", "json"]),
    ("data", 3, 5, ["json", "csv", "xml", "txt", "bin"]),
    ("resources", 2, 4, ["png", "svg", "css", "html", "ttf"]),
    ("docs", 2, 2, ["html", "css", "txt", "md"]),
    ("certs", 0, 1, ["pem"]),
]
TEXT_KINDS = {"py", "qml", "js", "json", "ts", "csv", "xml", "txt", "svg", "css", "html", "md", "pem"}
# Large binaries: fractions of the large share of the bytes.
LARGE = [("core_engine.dll", 0.34), ("webview_runtime.dll", 0.22), ("render_backend.dll", 0.14),
         ("media_codecs.dll", 0.11), ("maps_tiles.pak", 0.08), ("icu_data.dat", 0.06), ("python_runtime.dll", 0.05)]
MEDIUM_COUNT = 60          # medium libraries (0.2-4 MB, about half compressible)
SMALL_SHARE_MB = 45.0      # bytes of small files in the default package, in 10^6
MEDIUM_SHARE_MB = 45.0


def name(rng, parts=(2, 3)):
    return "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(*parts)))


class Content:
    """Pseudo-random content of three kinds, all from one generator."""

    def __init__(self, rng):
        self.rng = rng
        words = sorted({name(rng, (1, 4)) for _ in range(3000)})
        rng.shuffle(words)
        # A fixed pool of text (Zipf-like word choice) that files take slices of:
        # compresses about 3-4 times with deflate, as source and markup do.
        weights = [1.0 / (i + 1) for i in range(len(words))]
        lines = []
        size = 0
        while size < 4_000_000:
            n = rng.randint(3, 14)
            line = " " * (4 * rng.randint(0, 3)) + " ".join(rng.choices(words, weights, k=n))
            line += rng.choice([":", ";", ",", " {", " }", "()", " = 0;", ""])
            lines.append(line)
            size += len(line) + 1
        self.text = ("\n".join(lines) + "\n").encode()

    def text_bytes(self, n):
        start = self.rng.randrange(0, len(self.text) - n) if n < len(self.text) else 0
        out = self.text[start:start + n]
        while len(out) < n:
            out += self.text[: n - len(out)]
        return out

    def random_bytes(self, n):
        return self.rng.randbytes(n)

    def binary_bytes(self, n, compressible):
        """Machine-code-like bytes: random blocks with a `compressible` share
        of runs of zeros and repeated tables."""
        out = bytearray()
        while len(out) < n:
            block = min(n - len(out), self.rng.randint(512, 8192))
            if self.rng.random() < compressible:
                if self.rng.random() < 0.5:
                    out += bytes(block)
                else:
                    out += self.text_bytes(block)
            else:
                out += self.rng.randbytes(block)
        return bytes(out)


def small_size(rng):
    # Log-normal around 6 KB, from 64 bytes to 400 KB.
    return int(min(max(rng.lognormvariate(8.7, 1.3), 64), 400_000))


def layout(rng, files, size_mb):
    """[(relative path, kind, size)] without writing anything."""
    scale = 1.0  # small and medium shares stay the same whatever the size
    small_bytes_goal = SMALL_SHARE_MB * 1e6 * scale
    medium_bytes_goal = MEDIUM_SHARE_MB * 1e6 * scale
    large_goal = max(size_mb * 1e6 - small_bytes_goal - medium_bytes_goal, 10e6)

    folders = {}
    for group, depth, _, _ in GROUPS:
        tree = [f"_internal/{group}"]
        frontier = [f"_internal/{group}"]
        for _level in range(depth):
            nxt = []
            for f in frontier:
                for _ in range(rng.randint(2, 5)):
                    sub = f"{f}/{name(rng)}"
                    nxt.append(sub)
                    tree.append(sub)
            frontier = nxt
        folders[group] = tree

    out = []
    used = set()

    def add(path, kind, size):
        base, dot, ext = path.rpartition(".")
        k = 1
        while path.lower() in used:
            path = f"{base}_{k}.{ext}"
            k += 1
        used.add(path.lower())
        out.append((path, kind, size))

    for i, (fname, share) in enumerate(LARGE):
        add(f"_internal/{fname}", "large", int(large_goal * share))
    medium_sizes = [rng.uniform(0.2, 4.0) for _ in range(MEDIUM_COUNT)]
    k = medium_bytes_goal / sum(medium_sizes)
    for s in medium_sizes:
        folder = rng.choice(folders["lib"] + folders["plugins"] + ["_internal"])
        add(f"{folder}/{name(rng)}.{rng.choice(['dll', 'pyd'])}", "medium", int(s * k))

    n_small = files - len(out) - 1  # Kestrune.exe
    sizes = [small_size(rng) for _ in range(n_small)]
    k = small_bytes_goal / sum(sizes)
    total_weight = sum(g[2] for g in GROUPS)
    picks = rng.choices(GROUPS, weights=[g[2] / total_weight for g in GROUPS], k=n_small)
    for (group, _, _, kinds), size in zip(picks, sizes):
        folder = rng.choice(folders[group])
        ext = rng.choice(kinds)
        add(f"{folder}/{name(rng)}.{ext}", "text" if ext in TEXT_KINDS else "smallbin", max(1, int(size * k)))
    return out


def generate(app_exe, out_dir, size_mb, files, seed):
    rng = random.Random(seed)
    plan = layout(rng, files, size_mb)
    content = Content(random.Random(seed + 1))
    tmp = out_dir + ".tmp"
    if os.path.exists(tmp):
        shutil.rmtree(tmp)
    os.makedirs(os.path.join(tmp, "_internal"))
    digest = hashlib.sha256()
    total = 0
    for path, kind, size in plan:
        if kind == "large":
            data = content.binary_bytes(size, 0.05)
        elif kind == "medium":
            data = content.binary_bytes(size, 0.5)
        elif kind == "text":
            data = content.text_bytes(size)
        else:  # small binaries: icons, fonts, byte code, compiled translations
            data = content.binary_bytes(size, 0.45)
        full = os.path.join(tmp, *path.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        digest.update(path.encode() + b"\0" + hashlib.sha256(data).digest())
        total += size
    shutil.copyfile(app_exe, os.path.join(tmp, "Kestrune.exe"))
    total += os.path.getsize(app_exe)
    for dirpath, dirnames, filenames in os.walk(tmp, topdown=False):
        for n in filenames + dirnames:
            os.utime(os.path.join(dirpath, n), (MTIME, MTIME))
    if os.path.exists(out_dir):
        shutil.rmtree(out_dir)
    os.replace(tmp, out_dir)
    return {"files": len(plan) + 1, "bytes": total, "content_sha256": digest.hexdigest()}


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("app_exe")
    ap.add_argument("out_dir")
    ap.add_argument("--size-mb", type=float, default=250.0)
    ap.add_argument("--files", type=int, default=4000)
    ap.add_argument("--seed", type=int, default=20261215)
    a = ap.parse_args(argv)
    out_dir = os.path.abspath(a.out_dir)
    exe_sha = hashlib.sha256(open(a.app_exe, "rb").read()).hexdigest()
    params = {"gen": GEN_VERSION, "size_mb": a.size_mb, "files": a.files, "seed": a.seed, "exe": exe_sha}
    stamp = out_dir + ".stamp"
    try:
        with open(stamp, encoding="utf-8") as f:
            old = json.load(f)
        if old.get("params") == params and os.path.isdir(out_dir):
            print(f"package up to date: {old['files']} files, {old['bytes'] / 1e6:.1f} MB in {out_dir}")
            return 0
    except (OSError, ValueError):
        pass
    if os.path.exists(stamp):
        os.remove(stamp)
    info = generate(a.app_exe, out_dir, a.size_mb, a.files, a.seed)
    with open(stamp, "w", encoding="utf-8") as f:
        json.dump({"params": params, **info}, f, indent=2)
        f.write("\n")
    print(f"package generated: {info['files']} files, {info['bytes'] / 1e6:.1f} MB in {out_dir} "
          f"(content {info['content_sha256'][:16]})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
