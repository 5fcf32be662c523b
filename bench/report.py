#!/usr/bin/env python3
"""Turns the benchmark's samples into the table and bench/results.txt.

    report.py SAMPLES.tsv RESULTS.txt --package LABEL=DIR [--package ...] [--delta LABEL=DIR ...]

SAMPLES.tsv has one row per measured process tree (bench/run.sh writes it):
label, round, variant (ours, nsis, floor, wine), step, seconds, main_s,
peak_mb, peak_main_mb, outer_s, exit. Medians are over the rounds; a ratio is
taken round by round (both sides of a round ran back to back) and its median
is reported. The table goes to stdout and, with one line per figure for
comparing runs ("ratio install_vs_nsis 0.83", "seconds install 12.3",
"peak_mb install 17.2", ...), to RESULTS.txt. Figures of a package other than
"ref" carry its label as a suffix ("peak_mb install_big").
"""
import argparse
import csv
import datetime
import json
import os
import statistics
import subprocess
import sys
from collections import defaultdict

import delta_bench

STEPS = ["install", "update", "uninstall"]
PEAK_TARGET_MB = 192.0
# A download at 50 Mbit/s: 6.25 MB (10^6 bytes) a second.
LINK_MBPS = 6.25
SETUPS = [("ours", "setup-8.2.0.exe"), ("nsis", "nsis-setup.exe"), ("nsislzma", "nsis-lzma-setup.exe")]
# Figures against NSIS /SOLID lzma and the download (the realistic package).
PEER_TARGETS = [("setup_size_vs_nsislzma", 0.95), ("install_vs_nsislzma", 0.5), ("installed_at_50mbit_vs_nsislzma", 0.8)]
# The figures the setup is to reach (ours÷NSIS and ours÷floor, medians of per-round ratios).
RATIO_TARGETS = [("install", "nsis", 0.6), ("update", "nsis", 0.8), ("uninstall", "nsis", 0.5),
                 ("install", "floor", 1.0)]
PHASES = ["unpack_overlay", "verify", "inflate_only", "extract", "overlapped", "create_empty", "remove",
          "remove_parallel", "remove_overlay"]


def load(path):
    rows = defaultdict(dict)  # (label, variant, step) -> {round: row}
    with open(path, newline="") as f:
        for r in csv.DictReader(f, delimiter="\t"):
            rows[(r["label"], r["variant"], r["step"])][int(r["round"])] = r
    return rows


def med(values):
    return statistics.median(values) if values else None


def fmt(v, unit="", digits=2):
    return "—" if v is None else f"{v:.{digits}f}{unit}"


def git_rev(root):
    try:
        rev = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                             check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--untracked-files=no", "--",
                                "installer", "tools"], capture_output=True, text=True).stdout.strip()
        return rev + (" + uncommitted changes in installer/ or tools/" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


def nsis_version():
    try:
        return subprocess.run(["makensis", "-VERSION"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return "?"


DELTA_PHASES = ["load", "check_base", "extract", "assemble", "remove_staging"]
DELTA_PARTS = ["open_only", "open_by_handle_info", "list_tree", "read_only", "hash_1thread", "hash_2threads", "links",
               "dirs", "patches"]


def mb(n):
    return n / 1e6


def delta_section(label, pdir, series, ratio, out, lines):
    """The figures of a version pair's delta setup (bench/run.sh's bench_delta):
    the sizes and what the delta carries, the full update A->B against the
    delta update and NSIS's full install of B, the delta's peak and its refusal
    of a changed base."""
    sfx = "_" + label
    sizes = {}
    for name, setup in (("a", "setup-A.exe"), ("b", "setup-B.exe"), ("delta", "delta.exe")):
        try:
            sizes[name] = os.path.getsize(os.path.join(pdir, setup))
        except OSError:
            pass
    try:
        delta_json = delta_bench.delta_manifest(os.path.join(pdir, "delta.exe"))
        counts = {k: sum(1 for f in delta_json["files"] if f["from"] == k) for k in ("same", "patch", "whole")}
        b_bytes = sum(f["size"] for f in delta_json["files"])
        desc = (f"B {len(delta_json['files'])} files, {mb(b_bytes):.1f} MB: {counts['same']} taken as installed, "
                f"{counts['patch']} patched, {counts['whole']} carried whole")
    except (OSError, KeyError, ValueError):
        counts, desc = None, "?"
    rounds = len(series(label, "ours", "update_delta"))
    out.append("")
    kind = {"pair_real": "realistic", "pair_syn": "synthetic"}.get(label, label)
    out.append(f"Delta setup of the version pair \"{label}\" (bench/gen_delta_pair.py {kind}: "
               f"{desc}); {rounds} round(s), medians (min–max).")
    if len(sizes) == 3:
        share = sizes["delta"] / sizes["b"]
        out.append(f"  setup sizes: full A {mb(sizes['a']):.1f} MB, full B {mb(sizes['b']):.1f} MB, delta A→B "
                   f"{mb(sizes['delta']):.2f} MB = {100 * share:.1f} % of full B")
        out.append(f"  target: delta at most 10 % of the full setup of B: {'met' if share <= 0.10 else 'MISSED'}"
                   f" ({100 * share:.1f} %)")
        lines.append(f"mb setup_a{sfx} {mb(sizes['a']):.2f}")
        lines.append(f"mb setup_b{sfx} {mb(sizes['b']):.2f}")
        lines.append(f"mb setup_delta{sfx} {mb(sizes['delta']):.2f}")
        lines.append(f"ratio delta_size_vs_full_b{sfx} {share:.3f}")
    try:
        with open(os.path.join(pdir, "delta-parts.json"), encoding="utf-8") as f:
            parts = json.load(f)
        whole_name = next((n for n in ("payload.zip.xz", "payload.zip") if n in parts["files"]), "payload.zip")
        out.append(f"  the delta carries: program part {mb(parts['program']):.2f} MB (program image "
                   f"{mb(parts['image']):.2f} MB, uninstaller patch {parts['uninstaller'] / 1e3:.1f} KB, documents and"
                   f" icon {parts['documents'] / 1e3:.1f} KB, overlay index {parts['index'] / 1e3:.1f} KB); descriptions"
                   f" (payload.json, delta.json.xz) {parts['descriptions'] / 1e3:.1f} KB; patches (delta.bin"
                   f"{'' if counts is None else ', %d files' % counts['patch']}) {mb(parts['patches']):.2f} MB;"
                   f" files carried whole ({whole_name}{'' if counts is None else ', %d files' % counts['whole']})"
                   f" {mb(parts['whole']):.2f} MB")
        for k in ("program", "image", "uninstaller", "documents", "descriptions", "patches", "whole"):
            lines.append(f"mb delta_{k}{sfx} {mb(parts[k]):.3f}")
    except (OSError, KeyError, ValueError):
        pass
    columns = [("full update A→B", "ours", "update_full"), ("delta update A→B", "ours", "update_delta"),
               ("NSIS install B", "nsis", "install_b"), ("NSIS-lzma install B", "nsislzma", "install_b")]
    columns = [c for c in columns if series(label, c[1], c[2])]
    if columns:
        out.append("  " + " ".join(f"{c[0]:>22}" for c in columns))
        cells_s, cells_p = [], []
        for _, variant, step in columns:
            s_ = list(series(label, variant, step).values())
            p_ = list(series(label, variant, step, "peak_mb").values())
            rng = f" ({min(s_):.1f}–{max(s_):.1f})" if len(s_) > 1 else ""
            cells_s.append(f"{med(s_):.2f} s{rng}")
            cells_p.append(f"peak {med(p_):.1f} MB")
            name = f"{variant}_{step}" if variant != "ours" else step
            lines.append(f"seconds {name}{sfx} {med(s_):.2f}")
            lines.append(f"peak_mb {name}{sfx} {med(p_):.1f}")
        out.append("  " + " ".join(f"{c:>22}" for c in cells_s))
        out.append("  " + " ".join(f"{c:>22}" for c in cells_p))
    for other, target, name, strict in ((("ours", "update_full"), 0.7, "delta_vs_full_update", False),
                                        (("nsis", "install_b"), 1.0, "delta_vs_nsis_install_b", True),
                                        (("nsislzma", "install_b"), None, "delta_vs_nsislzma_install_b", True)):
        r, per = ratio(label, ("ours", "update_delta"), other)
        if r is None:
            continue
        lines.append(f"ratio {name}{sfx} {r:.2f}")
        rr = f"; round by round {min(per):.2f}–{max(per):.2f}"
        if target is None:
            out.append(f"  {name}: {r:.2f}{rr}")
        else:
            ok = r < target if strict else r <= target
            out.append(f"  target: {name} {'below' if strict else 'at most'} {target:.2f}: "
                       f"{'met' if ok else 'MISSED'} (ratio {r:.2f}{rr})")
    peak = med(list(series(label, "ours", "update_delta", "peak_mb").values()))
    if peak is not None:
        out.append(f"  target: the delta update's peak under {PEAK_TARGET_MB:.0f} MB: "
                   f"{'met' if peak < PEAK_TARGET_MB else 'MISSED'} ({peak:.1f} MB)")
    # Updated at 50 Mbit/s: the download plus the update (or NSIS's install of B).
    setups = {("ours", "update_full"): sizes.get("b"), ("ours", "update_delta"): sizes.get("delta")}
    for variant, setup in (("nsis", "nsis-setup-B.exe"), ("nsislzma", "nsis-lzma-setup-B.exe")):
        try:
            setups[(variant, "install_b")] = os.path.getsize(os.path.join(pdir, setup))
        except OSError:
            pass
    parts_50 = []
    for (variant, step), size in setups.items():
        t = series(label, variant, step)
        if size and t:
            w = med([mb(size) / LINK_MBPS + v for v in t.values()])
            parts_50.append(f"{dict(((c[1], c[2]), c[0]) for c in columns)[(variant, step)]} {w:.1f} s"
                            f" ({mb(size):.1f} MB)")
            lines.append(f"seconds updated_at_50mbit_{variant}_{step}{sfx} {w:.2f}")
    if parts_50:
        out.append(f"  updated at 50 Mbit/s (size ÷ {LINK_MBPS} MB/s + time): " + ", ".join(parts_50))
    phases = [(n, list(series(label, "delta_phase", n).values())) for n in DELTA_PHASES + DELTA_PARTS]
    phases = {n: med(v) for n, v in phases if v}
    if phases:
        out.append("  Diagnosis, in process (bench/delta_phase_probe.cpp, the engine's own code; medians): "
                   + ", ".join(f"{n} {phases[n]:.2f} s" for n in DELTA_PHASES if n in phases))
        out.append("    assemble's work, each part alone: " + ", ".join(f"{n} {phases[n]:.2f} s" for n in DELTA_PARTS
                                                                     if n in phases))
        for n, v in phases.items():
            lines.append(f"phase_s delta_{n}{sfx} {v:.2f}")
    try:
        with open(os.path.join(pdir, "refusal.tsv"), newline="", encoding="utf-8") as f:
            for r in csv.DictReader(f, delimiter="\t"):
                same = r["before"] == r["after"]
                ok = r["exit"] == "6" and same
                out.append(f"  refusal: the {'file taken as installed' if r['kind'] == 'same' else 'base of a patch'}"
                           f" {r['name']} ({int(r['size']) / 1e6:.1f} MB) changed by one byte, same size: exit code"
                           f" {r['exit']}, installation tree {'the same before and after' if same else 'CHANGED'}"
                           f" ({r['before'].split()[0][:16]}…, {r['after'].split()[0][:16]}…): {'met' if ok else 'MISSED'};"
                           f" log: {r['reason'] or '—'}")
                lines.append(f"refusal_{r['kind']}{sfx} exit {r['exit']} tree_{'same' if same else 'changed'}")
    except (OSError, KeyError, ValueError):
        pass
    for name, what in (("delta_package_s", "./dev package --delta-from"), ("package_s", "./dev package (full B)")):
        try:
            with open(os.path.join(pdir, name)) as f:
                secs = float(f.read())
            out.append(f"  build time: {what} {secs:.0f} s")
            lines.append(f"seconds build_{name.removesuffix('_s')}{sfx} {secs:.0f}")
        except (OSError, ValueError):
            pass


def main(argv=None):
    ap = argparse.ArgumentParser()
    ap.add_argument("samples")
    ap.add_argument("results")
    ap.add_argument("--package", action="append", default=[], help="LABEL=DIR (DIR/app.stamp, DIR/payload.zip)")
    ap.add_argument("--delta", action="append", default=[],
                    help="LABEL=DIR of a version pair (DIR/setup-A.exe, setup-B.exe, delta.exe, refusal.tsv)")
    ap.add_argument("--note", default="", help="a line on the conditions of the run")
    a = ap.parse_args(argv)
    rows = load(a.samples)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    def series(label, variant, step, field="seconds"):
        d = rows.get((label, variant, step), {})
        return {k: float(v[field]) for k, v in sorted(d.items())}

    def ratio(label, num, den):
        n, d = series(label, *num), series(label, *den)
        per_round = [n[k] / d[k] for k in n if k in d and d[k] > 0]
        return med(per_round), per_round

    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    out = []
    lines = []
    out.append(f"Kestrune setup benchmark (bench/run.sh), {now}, commit {git_rev(root)}")
    out.append(f"Machine: {cpu_model()}, {os.cpu_count()} cores. Compare the ratios (taken round by round) and runs with each other")
    out.append("rather than absolute seconds. Every figure is a whole process tree, timed from its start to the end")
    out.append("of its last process (bench/kesrun.exe, a job object around it; Wine's own helper processes left out).")
    out.append("Peak = the largest PeakWorkingSetSize (GetProcessMemoryInfo) of a process of the tree; under Wine")
    out.append("that is the VmHWM of its Unix process, Wine's own share included (about 19-21 MB for any program).")
    if a.note:
        out.append(f"Conditions: {a.note}.")
    for spec in a.package:
        label, _, pdir = spec.partition("=")
        sfx = "" if label == "ref" else "_" + label
        try:
            with open(os.path.join(pdir, "app.stamp"), encoding="utf-8") as f:
                st = json.load(f)
            zip_mb = os.path.getsize(os.path.join(pdir, "payload.zip")) / 1e6
            desc = f"{st['files']} files, {st['bytes'] / 1e6:.1f} MB unpacked, payload.zip {zip_mb:.1f} MB"
            if os.path.exists(os.path.join(pdir, "payload.zip.xz")):
                desc += f" (stored members), carried as payload.zip.xz {os.path.getsize(os.path.join(pdir, 'payload.zip.xz')) / 1e6:.1f} MB"
        except (OSError, ValueError, KeyError):
            desc, zip_mb = "?", None
        rounds = len(series(label, "ours", "install"))
        out.append("")
        out.append(f"Package \"{label}\": {desc}; {rounds} round(s), medians (min–max).")
        out.append(f"{'':10} {'ours':>8} {'(min–max)':>11} {'peak':>7}  {'NSIS':>8} {'(min–max)':>11} {'peak':>7}"
                   f"  {'floor':>7} {'peak':>6}  {'ours÷NSIS':>9} {'ours÷floor':>10}")
        for step in STEPS:
            row = f"{step:10}"
            for variant in ("ours", "nsis", "floor"):
                s = list(series(label, variant, step).values())
                p = list(series(label, variant, step, "peak_mb").values())
                name = ("" if variant == "ours" else variant + "_") + step
                has_peak = variant != "floor" or step == "install"
                if variant == "floor":
                    row += f"  {fmt(med(s), ' s'):>7} {fmt(med(p) if has_peak else None, '', 1):>6}"
                else:
                    rng = f"({min(s):.1f}–{max(s):.1f})" if len(s) > 1 else ""
                    row += f" {fmt(med(s), ' s'):>8} {rng:>11} {fmt(med(p), ' MB', 1):>7} "
                if s:
                    lines.append(f"seconds {name}{sfx} {med(s):.2f}")
                    if has_peak:
                        lines.append(f"peak_mb {name}{sfx} {med(p):.1f}")
            rn, _ = ratio(label, ("ours", step), ("nsis", step))
            rf, _ = ratio(label, ("ours", step), ("floor", step))
            row += f"  {fmt(rn):>9} {fmt(rf):>10}"
            if rn is not None:
                lines.append(f"ratio {step}_vs_nsis{sfx} {rn:.2f}")
            if rf is not None:
                lines.append(f"ratio {step}_vs_floor{sfx} {rf:.2f}")
            out.append(row)
        out.append("  (floor: sha256sum + unzip -q of the same payload.zip natively, after xz -dc -T2 when ours carries it"
                   " compressed; its uninstall: rm -rf of what unzip wrote)")
        # The uninstall command returns before its hand-off copy has removed the last files.
        um = list(series(label, "ours", "uninstall", "main_s").values())
        if um:
            out.append(f"  ours' uninstall command returns after {med(um):.2f} s; its copy in %TEMP% ends the tree.")
            lines.append(f"seconds uninstall_command{sfx} {med(um):.2f}")
        # The hand-off: the registered uninstall (through the copy in %TEMP%)
        # against the same uninstall.exe run from outside the folder, in its own process.
        ud = series(label, "ours", "uninstall_direct")
        if ud:
            full = series(label, "ours", "uninstall")
            per_round = [full[k] - ud[k] for k in ud if k in full]
            if per_round:
                out.append(f"  hand-off alone: {med(per_round):.2f} s (the registered quiet uninstall {med(list(full.values())):.2f} s"
                           f" minus the same uninstall.exe run from outside the folder {med(list(ud.values())):.2f} s,"
                           f" round by round {min(per_round):.2f}–{max(per_round):.2f})")
                lines.append(f"seconds uninstall_direct{sfx} {med(list(ud.values())):.2f}")
                lines.append(f"seconds handoff{sfx} {med(per_round):.2f}")
        # Wine deleting the same files by itself: the lower bound of any
        # uninstaller's removal here (bench/delete_probe.cpp).
        d1 = list(series(label, "wine", "delete_1").values())
        d2 = list(series(label, "wine", "delete_2").values())
        if d1 and d2:
            fr = list(series(label, "floor", "uninstall").values())
            native = f"; rm -rf natively {med(fr):.2f} s" if fr else ""
            out.append(f"  Wine deleting the same files by itself (delete_probe.exe: one DeleteFileW each, listed beforehand,"
                       f" written out first): one thread {med(d1):.2f} s, two threads {med(d2):.2f} s{native}")
            lines.append(f"seconds wine_delete_1thread{sfx} {med(d1):.2f}")
            lines.append(f"seconds wine_delete_2threads{sfx} {med(d2):.2f}")
        ws = list(series(label, "wine", "sha256").values())
        ns = list(series(label, "floor", "sha256").values())
        if ws and zip_mb:
            out.append(f"  SHA-256 of payload.zip: Wine's CNG {med(ws):.2f} s ({zip_mb / med(ws):.0f} MB/s, sha_probe.exe),"
                       f" sha256sum natively {med(ns):.2f} s ({zip_mb / med(ns):.0f} MB/s);")
            out.append(f"  ours checks the package with CNG once per install and per update, so about "
                       f"{med(ws):.2f} s of each is Wine's hashing.")
            lines.append(f"seconds sha256_wine{sfx} {med(ws):.2f}")
            lines.append(f"seconds sha256_native{sfx} {med(ns):.2f}")
            lines.append(f"mbps sha256_wine{sfx} {zip_mb / med(ws):.0f}")
            lines.append(f"mbps sha256_native{sfx} {zip_mb / med(ns):.0f}")
            os_ = list(series(label, "floor", "sha256_openssl").values())
            if os_:
                out.append(f"  (for reference, this CPU hashes it in {med(os_):.2f} s with OpenSSL and the SHA extensions,"
                           f" {zip_mb / med(os_):.0f} MB/s)")
                lines.append(f"mbps sha256_openssl{sfx} {zip_mb / med(os_):.0f}")
        phases = [(n, list(series(label, "phase", n).values())) for n in PHASES]
        phases = [(n, v) for n, v in phases if v]
        if phases:
            out.append("  Diagnosis, in process (bench/phase_probe.cpp, the engine's own code; medians):")
            out.append("    " + ", ".join(f"{n} {med(v):.2f} s" for n, v in phases))
            for n, v in phases:
                lines.append(f"phase_s {n}{sfx} {med(v):.2f}")
        # NSIS with its smallest setting, the setup sizes and the download.
        lz = {step: list(series(label, "nsislzma", step).values()) for step in STEPS}
        if any(lz.values()):
            parts = []
            for step in STEPS:
                rl, _ = ratio(label, ("ours", step), ("nsislzma", step))
                parts.append(f"{step} {fmt(med(lz[step]), ' s')} (ours÷it {fmt(rl)})")
                if lz[step]:
                    lines.append(f"seconds nsislzma_{step}{sfx} {med(lz[step]):.2f}")
                if rl is not None:
                    lines.append(f"ratio {step}_vs_nsislzma{sfx} {rl:.2f}")
            pk = med(list(series(label, "nsislzma", "install", "peak_mb").values()))
            out.append(f"  NSIS /SOLID lzma: " + ", ".join(parts) + f"; install peak {fmt(pk, ' MB', 1)}")
        sizes = {}
        for variant, name in SETUPS:
            try:
                sizes[variant] = os.path.getsize(os.path.join(pdir, name)) / 1e6
            except OSError:
                pass
        computed = {}
        if "ours" in sizes:
            out.append("  setup sizes: " + ", ".join(f"{v} {sizes[v]:.1f} MB" for v, _ in SETUPS if v in sizes) +
                       (f" (ours÷NSIS-lzma {sizes['ours'] / sizes['nsislzma']:.2f})" if "nsislzma" in sizes else ""))
            for v, mb in sizes.items():
                lines.append(f"mb setup_{v}{sfx} {mb:.1f}")
            if "nsislzma" in sizes:
                computed["setup_size_vs_nsislzma"] = (sizes["ours"] / sizes["nsislzma"], [])
                lines.append(f"ratio setup_size_vs_nsislzma{sfx} {sizes['ours'] / sizes['nsislzma']:.2f}")
            # Time to installed at 50 Mbit/s: the download plus the install, round by round.
            waits = {v: {k: mb / LINK_MBPS + t for k, t in series(label, v, "install").items()}
                     for v, mb in sizes.items()}
            parts = []
            for v, _ in SETUPS:
                if waits.get(v):
                    parts.append(f"{v} {med(list(waits[v].values())):.1f} s")
                    lines.append(f"seconds installed_at_50mbit_{v}{sfx} {med(list(waits[v].values())):.2f}")
            for other in ("nsis", "nsislzma"):
                if waits.get(other) and waits.get("ours"):
                    per = [waits["ours"][k] / waits[other][k] for k in waits["ours"] if k in waits[other]]
                    if per:
                        computed[f"installed_at_50mbit_vs_{other}"] = (med(per), per)
                        parts.append(f"ours÷{other} {med(per):.2f}")
                        lines.append(f"ratio installed_at_50mbit_vs_{other}{sfx} {med(per):.2f}")
            if parts:
                out.append(f"  time to installed at 50 Mbit/s (size ÷ {LINK_MBPS} MB/s + install): " + ", ".join(parts))
        for name in ("package_s", "nsislzma_package_s"):
            try:
                with open(os.path.join(pdir, name)) as f:
                    secs = float(f.read())
                out.append(f"  build time: {'./dev package' if name == 'package_s' else 'makensis /SOLID lzma'} {secs:.0f} s")
                lines.append(f"seconds build_{name.replace('_package_s', '').replace('package_s', 'ours')}{sfx} {secs:.0f}")
            except (OSError, ValueError):
                pass
        rl, per = ratio(label, ("ours", "install"), ("nsislzma", "install"))
        if rl is not None:
            computed["install_vs_nsislzma"] = (rl, per)
        for name, target in PEER_TARGETS:
            if name in computed:
                v, per = computed[name]
                rr = f"; round by round {min(per):.2f}–{max(per):.2f}" if per else ""
                out.append(f"  target: {name} at most {target:.2f}: {'met' if v <= target else 'MISSED'} (ratio {v:.2f}{rr})")
        peak = med(list(series(label, "ours", "install", "peak_mb").values()))
        if peak is not None:
            out.append(f"  target: ours' install peak under {PEAK_TARGET_MB:.0f} MB: "
                       f"{'met' if peak < PEAK_TARGET_MB else 'MISSED'} ({peak:.1f} MB)")
        for step, other, target in RATIO_TARGETS:
            rn, per_round = ratio(label, ("ours", step), (other, step))
            if rn is not None:
                out.append(f"  target: {step}_vs_{other} at most {target:.1f}: {'met' if rn <= target else 'MISSED'}"
                           f" (ratio {rn:.2f}; round by round {min(per_round):.2f}–{max(per_round):.2f})")
    for spec in a.delta:
        label, _, pdir = spec.partition("=")
        delta_section(label, pdir, series, ratio, out, lines)
    text = "\n".join(out) + "\n\n" + "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(a.results, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
