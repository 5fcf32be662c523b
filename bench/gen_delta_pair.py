#!/usr/bin/env python3
"""Makes a version pair of an application folder, A (installed) and B (the
update), for measuring delta setups (bench/delta_probe.cpp).

    gen_delta_pair.py realistic [--cache DIR] APP_EXE OUT_DIR
    gen_delta_pair.py synthetic APP_EXE OUT_DIR

OUT_DIR receives A/, B/ and manifest.json, what a delta from A to B names:
per file of B "same" (unchanged: name, size, SHA-256), "patch" (changed: the
base file of A with its size and SHA-256, and the result's) or "whole" (new
in B), and the files of A that B no longer has. The patches themselves and
their sizes are the probe's. Files of B that A has with the same bytes are
hard links to A's (a copy where the file system has none).

realistic: A is bench/gen_realistic.py's folder (real Windows binaries and
library files that Debian installs on this machine) with a folder of boot
programs, _internal/boot, taken from Debian packages at one version; in B
those are the same packages at the next version Debian's archive has, i.e.
genuine rebuilds of the same programs with a few fixes (Authenticode-signed
GRUB images for x64, the largest at 4.2 MB, unsigned ones for ia32,
systemd-boot and its stub, memtest86+): about 1 % of the files. B also drops
three of A's files and gains five (three Wine DLLs that gen_realistic.py
left out, two modules of Debian's Python packages). The packages come through apt with
a private configuration (the archive's signatures checked as for any package,
then the SHA-256 of each .deb below); they are kept in --cache (default
OUT_DIR/../delta-debs). When Debian's archive no longer has one of these
versions, the script stops and says which.

synthetic: A is bench/gen_package.py's reference package (default size, seed
and file count); B rebuilds about 1 % of its binaries (a few spans replaced,
inserted or removed, and scattered 4-byte values changed as relocated
addresses are), changes the largest library in a few places only, drops five
files and adds five.

Both are deterministic: the same machine and APP_EXE give the same bytes.
Nothing of them is committed.
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MTIME = 1_700_000_000

# (package, version in A, version in B, {path in the package: folder below _internal/boot})
REAL_PACKAGES = [
    ("grub-efi-amd64-signed", "1+2.06+13+deb12u1", "1+2.06+13+deb12u2",
     {"usr/lib/grub/x86_64-efi-signed": "grub-x64"}),
    ("grub-efi-ia32-bin", "2.06-13+deb12u1", "2.06-13+deb12u2",
     {"usr/lib/grub/i386-efi/monolithic": "grub-ia32"}),
    ("systemd-boot-efi", "252.38-1~deb12u1", "252.39-1~deb12u2",
     {"usr/lib/systemd/boot/efi": "systemd"}),
    ("memtest86+", "6.10-4", "7.20-1~bpo12+1",
     {"boot": "memtest"}),
]
DEB_SHA256 = {
    "grub-efi-amd64-signed_1+2.06+13+deb12u1_amd64.deb": "009cf7628c0b6cf1f4472df8b9bf5db603028185db63670686d5b985c4f4bc9d",
    "grub-efi-amd64-signed_1+2.06+13+deb12u2_amd64.deb": "fbe2b28166a6dca8111bbf6a30d52d4781973c3a0440d8080f901e039b1f83f2",
    "grub-efi-ia32-bin_2.06-13+deb12u1_amd64.deb": "65704dc4f952cab538b69eb437985eac9930e6310aabc551fe4f07c81a7b87b7",
    "grub-efi-ia32-bin_2.06-13+deb12u2_amd64.deb": "fb6b84509380487f1d88093eb9d7af8730f5e316028a0e478f1a415f9e2407d3",
    "systemd-boot-efi_252.38-1~deb12u1_amd64.deb": "099343ccb3ad569ee1f0c838423f83267f65b8555fbcc8114167621a3350f245",
    "systemd-boot-efi_252.39-1~deb12u2_amd64.deb": "8f2b81bdcfafc466882a0cae460272dbf10d8d97c6a3c1c6ea33038c155a2f5e",
    "memtest86+_6.10-4_amd64.deb": "76a2939452a8b7dba642c97a63e42b985b76eba51ea1330038957239d4a47154",
    "memtest86+_7.20-1~bpo12+1_amd64.deb": "be69f1d02388bef2ad3a4f444bead7bb932c193b71aad4460b26b732236d7f8d",
}
# Only the programs themselves: PE images (.efi, the signed GRUB images, the EFI stub).
def _is_program(name):
    return name.endswith((".efi", ".efi.signed", ".efi.stub"))

SOURCES_LIST = """\
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-backports main
"""
WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
PYTHON_PACKAGES = "/usr/lib/python3/dist-packages"


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def files_of(root):
    """{relative '/' path: absolute path} of the regular files below root."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for n in sorted(filenames):
            p = os.path.join(dirpath, n)
            if os.path.isfile(p) and not os.path.islink(p):
                out[os.path.relpath(p, root).replace(os.sep, "/")] = p
    return out


def link_or_copy(src, dst):
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    try:
        os.link(src, dst)
    except OSError:
        shutil.copyfile(src, dst)
        os.utime(dst, (MTIME, MTIME))


def write_new(path, data):
    """Writes a file of B without touching a hard-linked file of A."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (MTIME, MTIME))


def copy_new(src, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        os.remove(path)
    shutil.copyfile(src, path)
    os.utime(path, (MTIME, MTIME))


def rank(names):
    """A stable, content-free order that does not favour the start of the alphabet."""
    return sorted(names, key=lambda n: hashlib.sha256(n.encode()).hexdigest())


# ---- the Debian packages of the realistic pair --------------------------------

class Apt:
    def __init__(self, cache):
        self.root = os.path.join(cache, "apt")
        self.debs = os.path.join(cache, "debs")
        for d in ("lists/partial", "cache/archives/partial", "etc/preferences.d"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        os.makedirs(self.debs, exist_ok=True)
        status = os.path.join(self.root, "status")
        if not os.path.exists(status):
            open(status, "w").close()
        with open(os.path.join(self.root, "etc", "sources.list"), "w") as f:
            f.write(SOURCES_LIST)
        self.opts = [f"-oDir::State={self.root}", f"-oDir::State::status={status}", f"-oDir::Cache={self.root}/cache",
                     f"-oDir::Etc::SourceList={self.root}/etc/sources.list", "-oDir::Etc::SourceParts=-",
                     f"-oDir::Etc::PreferencesParts={self.root}/etc/preferences.d", "-oAPT::Architecture=amd64",
                     "-oAPT::Sandbox::User=root", "-qq"]
        self.updated = False

    def deb(self, package, version):
        name = f"{package}_{version.split(':')[-1]}_amd64.deb"
        path = os.path.join(self.debs, name)
        if not (os.path.exists(path) and sha256_file(path) == DEB_SHA256[name]):
            if not self.updated:
                subprocess.run(["apt-get", *self.opts, "update"], check=True)
                self.updated = True
            r = subprocess.run(["apt-get", *self.opts, "download", f"{package}={version}"], cwd=self.debs)
            if r.returncode != 0 or not os.path.exists(path):
                sys.exit(f"gen_delta_pair: Debian's archive did not give {package} {version} "
                         "(the pair needs exactly these versions; see REAL_PACKAGES)")
            if sha256_file(path) != DEB_SHA256[name]:
                sys.exit(f"gen_delta_pair: {name} is not the file this pair was made from (SHA-256 differs)")
        return path

    def programs(self, package, version, folders):
        """{path below _internal/boot: extracted file} of the package's programs."""
        deb = self.deb(package, version)
        tree = os.path.join(self.debs, "x", os.path.basename(deb)[:-4])
        if not os.path.isdir(tree):
            tmp = tree + ".tmp"
            shutil.rmtree(tmp, ignore_errors=True)
            os.makedirs(tmp)
            subprocess.run(["dpkg-deb", "-x", deb, tmp], check=True)
            os.replace(tmp, tree)
        out = {}
        for inside, folder in folders.items():
            src = os.path.join(tree, inside)
            for name in sorted(os.listdir(src)):
                p = os.path.join(src, name)
                if _is_program(name) and os.path.isfile(p) and not os.path.islink(p):
                    # The signed GRUB images go by the names a boot folder gives them.
                    out[f"{folder}/{name.removesuffix('.signed')}"] = p
        return out


def realistic(app_exe, out, cache):
    a_dir, b_dir = os.path.join(out, "A"), os.path.join(out, "B")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_realistic.py"), app_exe, a_dir], check=True)
    apt = Apt(cache)
    boot_a, boot_b = {}, {}
    for package, va, vb, folders in REAL_PACKAGES:
        boot_a.update(apt.programs(package, va, folders))
        boot_b.update(apt.programs(package, vb, folders))
    # A: gen_realistic's folder with the boot programs at the older versions.
    boot_root = os.path.join(a_dir, "_internal", "boot")
    shutil.rmtree(boot_root, ignore_errors=True)
    for rel, src in boot_a.items():
        copy_new(src, os.path.join(boot_root, *rel.split("/")))
    os.utime(boot_root, (MTIME, MTIME))

    a_files = files_of(a_dir)
    shutil.rmtree(b_dir, ignore_errors=True)
    for rel, src in a_files.items():
        link_or_copy(src, os.path.join(b_dir, *rel.split("/")))
    # The update's boot programs: the packages' next versions.
    for rel in boot_a:
        if rel not in boot_b:
            os.remove(os.path.join(b_dir, "_internal", "boot", *rel.split("/")))
    for rel, src in boot_b.items():
        copy_new(src, os.path.join(b_dir, "_internal", "boot", *rel.split("/")))
    # Three files dropped: two Python modules and one Wine program.
    dropped = (rank([n for n in a_files if n.startswith("_internal/python/")])[:2] +
               rank([n for n in a_files if n.startswith("_internal/bin/")])[:1])
    for rel in dropped:
        os.remove(os.path.join(b_dir, *rel.split("/")))
    # Five files added: three Wine DLLs and two Python modules A does not have.
    have = set(a_files)
    wine = [n for n in sorted(os.listdir(WINE_DLLS)) if n.endswith(".dll") and f"_internal/bin/{n}" not in have
            and not os.path.islink(os.path.join(WINE_DLLS, n)) and os.path.getsize(os.path.join(WINE_DLLS, n)) < 3_000_000]
    # gen_realistic.py takes every module of the standard library: the new
    # ones come from Debian's Python packages, as a new dependency would.
    py = [n for n in files_of(PYTHON_PACKAGES) if n.endswith(".py") and f"_internal/python/site-packages/{n}" not in have]
    for n in rank(wine)[:3]:
        copy_new(os.path.join(WINE_DLLS, n), os.path.join(b_dir, "_internal", "bin", n))
    for n in rank(py)[:2]:
        copy_new(os.path.join(PYTHON_PACKAGES, *n.split("/")),
                 os.path.join(b_dir, "_internal", "python", "site-packages", *n.split("/")))
    versions = {p: [va, vb] for p, va, vb, _ in REAL_PACKAGES}
    return a_dir, b_dir, {"packages": versions}


# ---- the synthetic pair -------------------------------------------------------

def rebuild(rng, data, edits, relocations):
    """A binary as a rebuild changes it: spans replaced, inserted and removed,
    and 4-byte values changed here and there (addresses that moved)."""
    b = bytearray(data)
    for _ in range(edits):
        kind = rng.choice(["replace", "insert", "remove"])
        at = rng.randrange(0, max(1, len(b)))
        n = rng.randint(32, 4096)
        if kind == "replace":
            b[at:at + n] = rng.randbytes(min(n, len(b) - at))
        elif kind == "insert":
            b[at:at] = rng.randbytes(n)
        else:
            del b[at:at + n]
    for _ in range(relocations):
        at = rng.randrange(0, max(1, len(b) - 4))
        b[at:at + 4] = rng.randbytes(4)
    return bytes(b)


def synthetic(app_exe, out):
    sys.path.insert(0, HERE)
    import gen_package
    a_dir, b_dir = os.path.join(out, "A"), os.path.join(out, "B")
    subprocess.run([sys.executable, os.path.join(HERE, "gen_package.py"), app_exe, a_dir], check=True)
    a_files = files_of(a_dir)
    shutil.rmtree(b_dir, ignore_errors=True)
    for rel, src in a_files.items():
        link_or_copy(src, os.path.join(b_dir, *rel.split("/")))
    rng = random.Random(20261218)
    binaries = [n for n in a_files if n.endswith((".dll", ".pyd", ".bin")) and n.startswith("_internal/")]
    largest = max(binaries, key=lambda n: (os.path.getsize(a_files[n]), n))
    rebuilt = [n for n in rank(binaries) if n != largest][:39]
    with open(a_files[largest], "rb") as f:
        write_new(os.path.join(b_dir, *largest.split("/")), rebuild(rng, f.read(), edits=6, relocations=40))
    for rel in rebuilt:
        with open(a_files[rel], "rb") as f:
            data = f.read()
        write_new(os.path.join(b_dir, *rel.split("/")),
                  rebuild(rng, data, edits=rng.randint(1, 5), relocations=max(4, len(data) // 20000)))
    others = [n for n in rank(a_files) if n not in rebuilt and n != largest and n != "Kestrune.exe"]
    for rel in others[:5]:
        os.remove(os.path.join(b_dir, *rel.split("/")))
    content = gen_package.Content(random.Random(7))
    for k in range(5):
        folder = os.path.dirname(others[5 + k])
        if k < 3:
            data = content.binary_bytes(rng.randint(20_000, 900_000), 0.5)
            name = f"added_{k}.dll"
        else:
            data = content.text_bytes(rng.randint(2_000, 40_000))
            name = f"added_{k}.json"
        write_new(os.path.join(b_dir, *folder.split("/"), name), data)
    return a_dir, b_dir, {"largest": largest}


# ---- the manifest -------------------------------------------------------------

def manifest(a_dir, b_dir, extra):
    """What a delta from A to B names, in the form proposed for the delta setup."""
    a, b = files_of(a_dir), files_of(b_dir)
    digests = {}

    def digest(path):
        if path not in digests:
            digests[path] = sha256_file(path)
        return digests[path]

    files = []
    counts = {"same": 0, "patch": 0, "whole": 0}
    for rel in sorted(b, key=lambda n: n.encode()):
        new = b[rel]
        entry = {"path": rel, "size": os.path.getsize(new), "sha256": digest(new)}
        if rel in a and os.path.samefile(a[rel], new) or rel in a and digest(a[rel]) == entry["sha256"]:
            entry["action"] = "same"
        elif rel in a:
            entry.update(action="patch", base=rel, base_size=os.path.getsize(a[rel]), base_sha256=digest(a[rel]))
        else:
            entry["action"] = "whole"
        counts[entry["action"]] += 1
        files.append(entry)
    removed = sorted((n for n in a if n not in b), key=lambda n: n.encode())
    doc = {"format": 1, "base_version": "A", "version": "B", **extra, "files": files, "remove": removed}
    return doc, dict(counts, remove=len(removed))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("kind", choices=["realistic", "synthetic"])
    ap.add_argument("app_exe")
    ap.add_argument("out_dir")
    ap.add_argument("--cache", help="where the Debian packages are kept (realistic)")
    a = ap.parse_args(argv)
    out = os.path.abspath(a.out_dir)
    os.makedirs(out, exist_ok=True)
    if a.kind == "realistic":
        cache = os.path.abspath(a.cache or os.path.join(os.path.dirname(out), "delta-debs"))
        a_dir, b_dir, extra = realistic(a.app_exe, out, cache)
    else:
        a_dir, b_dir, extra = synthetic(a.app_exe, out)
    doc, counts = manifest(a_dir, b_dir, extra)
    path = os.path.join(out, "manifest.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=1, ensure_ascii=False)
        f.write("\n")
    print(f"gen_delta_pair {a.kind}: {counts['same']} same, {counts['patch']} patched, {counts['whole']} whole, "
          f"{counts['remove']} removed; {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
