#!/usr/bin/env python3
"""Writes the ZIP reader's test fixtures into installer/engine/archive/testdata/zip/.

    python3 tools/make_zip_fixtures.py [output-folder]

good/     archives that must extract, made by ordinary tools (Info-ZIP zip,
          Python's zipfile, bsdtar, 7-Zip) from one small tree (TREE below,
          mirrored by standard_tree() in installer/engine/archive/zip_reader_test.cpp),
          plus a few crafted ones for what the tools do not write by default
          (ZIP64 end records, descriptors without signature, CP437 names, ...).
hostile/  archives that must be refused: unsafe member names, encryption,
          other methods, and structural damage.

Needs: zip (apt package zip), bsdtar (libarchive-tools), 7zz or 7z (7zip or
p7zip-full). The fixtures are committed; run this only to change them. The
tools' output is not byte-for-byte reproducible (7-Zip stores creation
times), which does not matter to the tests.
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "installer", "engine", "archive", "testdata", "zip")

# ---------------------------------------------------------------------------
# The standard tree (keep in step with standard_tree() in zip_reader_test.cpp)


def lcg_bytes(n, seed=1):
    """x = x * 1103515245 + 12345 (mod 2^32); each byte is bits 16..23."""
    x, out = seed, bytearray()
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


README = "".join("Kestrune kurulum paketi, satır %d.\n" % i for i in range(1, 41)).encode()
TREE = [  # (name, content or None for a directory)
    ("hello.txt", b"Hello, Kestrune!\r\n"),
    ("empty.txt", b""),
    ("docs/", None),
    ("docs/readme.md", README),
    ("docs/ünicode çalışma.txt", "Türkçe ğüşıöç ÜĞŞİÖÇ\n".encode()),
    ("bin/", None),
    ("bin/random.bin", lcg_bytes(1500)),
    ("bin/zeros.bin", bytes(6000)),
    ("bin/empty_dir/", None),
]
TOP = ["hello.txt", "empty.txt", "docs", "bin"]
MTIME = 1704110400  # 2024-01-01 12:00:00 UTC

ENV = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")


def write_tree(folder):
    for name, data in TREE:
        path = os.path.join(folder, *name.rstrip("/").split("/"))
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    for dirpath, dirnames, filenames in os.walk(folder):
        for n in dirnames + filenames:
            os.utime(os.path.join(dirpath, n), (MTIME, MTIME))


def run(cmd, cwd, stdout=None):
    subprocess.run(cmd, cwd=cwd, env=ENV, check=True, stdout=stdout or subprocess.DEVNULL)


def seven_zip():
    for exe in ("7zz", "7z", "7za"):
        if shutil.which(exe):
            return exe
    sys.exit("7-Zip not found: apt-get install -y 7zip (or p7zip-full)")


# ---------------------------------------------------------------------------
# Archives made by the tools


def tool_archives(good, hostile):
    for exe in ("zip", "bsdtar"):
        if not shutil.which(exe):
            sys.exit("%s not found: apt-get install -y zip libarchive-tools" % exe)
    sz = seven_zip()
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        write_tree(src)

        def out(folder, name):
            p = os.path.join(folder, name)
            if os.path.exists(p):
                os.remove(p)
            return p

        # Info-ZIP: seekable output, and streamed into a pipe (data descriptors).
        run(["zip", "-q", "-r", out(good, "infozip.zip")] + TOP, src)
        with open(out(good, "infozip_stream.zip"), "wb") as f:
            p1 = subprocess.Popen(["zip", "-q", "-r", "-"] + TOP, cwd=src, env=ENV, stdout=subprocess.PIPE)
            p2 = subprocess.Popen(["cat"], stdin=p1.stdout, stdout=f)
            p1.stdout.close()
            if p2.wait() or p1.wait():
                sys.exit("zip into a pipe failed")
        # bsdtar (libarchive): deflate members with data descriptors.
        run(["bsdtar", "-a", "-cf", out(good, "bsdtar.zip")] + TOP, src)
        # 7-Zip: default (deflate where it helps) and stored.
        run([sz, "a", "-tzip", out(good, "7zip.zip")] + TOP, src)
        run([sz, "a", "-tzip", "-mx0", out(good, "7zip_stored.zip")] + TOP, src)

        # Refused: encryption (ZipCrypto, AES) and methods other than stored/deflate.
        run(["zip", "-q", "-P", "secret", out(hostile, "infozip_encrypted.zip"), "hello.txt", "docs/readme.md"], src)
        run([sz, "a", "-tzip", "-psecret", "-mem=AES256", out(hostile, "7zip_aes.zip"), "docs/readme.md"], src)
        run([sz, "a", "-tzip", "-mm=Deflate64", out(hostile, "7zip_deflate64.zip"), "docs/readme.md"], src)
        run([sz, "a", "-tzip", "-mm=BZip2", out(hostile, "7zip_bzip2.zip"), "docs/readme.md"], src)


class Unseekable(io.RawIOBase):
    """A write-only file without tell/seek: zipfile then writes data descriptors."""

    def __init__(self):
        self.buf = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.buf += b
        return len(b)

    def seekable(self):
        return False

    def tell(self):
        raise OSError("not seekable")


def python_archives(good):
    def add_tree(zf, compress_type, force_zip64=False):
        for name, data in TREE:
            zi = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 12, 0, 0))
            zi.compress_type = compress_type
            if data is None:
                zi.external_attr = (0o40755 << 16) | 0x10
                zf.writestr(zi, b"")
            elif force_zip64:
                with zf.open(zi, "w", force_zip64=True) as f:
                    f.write(data)
            else:
                zf.writestr(zi, data)

    for name, ct, z64 in (("python_stored.zip", zipfile.ZIP_STORED, False),
                          ("python_deflated.zip", zipfile.ZIP_DEFLATED, False),
                          ("python_zip64.zip", zipfile.ZIP_DEFLATED, True)):
        with zipfile.ZipFile(os.path.join(good, name), "w", ct) as zf:
            add_tree(zf, ct, z64)
    raw = Unseekable()
    with zipfile.ZipFile(raw, "w", zipfile.ZIP_DEFLATED) as zf:
        add_tree(zf, zipfile.ZIP_DEFLATED)
    with open(os.path.join(good, "python_stream.zip"), "wb") as f:
        f.write(raw.buf)
    # Output larger than the reader's 256 KiB buffers, in a 1 KB file.
    with zipfile.ZipFile(os.path.join(good, "python_big_zeros.zip"), "w", zipfile.ZIP_DEFLATED) as zf:
        zf.writestr(zipfile.ZipInfo("zeros_1m.bin", date_time=(2024, 1, 1, 12, 0, 0)), bytes(1048576 + 123),
                    compress_type=zipfile.ZIP_DEFLATED)


# ---------------------------------------------------------------------------
# Crafted archives: a small writer with a switch for every field


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class M:
    """One member. Fields left None are computed; local_*/central_* override."""

    def __init__(self, name, data=b"x", method=0, flags=None, **kw):
        self.name = name.encode("utf-8") if isinstance(name, str) else name
        self.data = data
        self.method = method
        self.flags = flags if flags is not None else (0x800 if isinstance(name, str) and not name.isascii() else 0)
        self.comp = kw.pop("comp", None)
        self.descriptor = kw.pop("descriptor", None)  # None, "sig", "nosig"
        self.zip64 = kw.pop("zip64", False)  # ZIP64 extra in both headers, sizes and offset as 0xFFFFFFFF
        self.made_by = kw.pop("made_by", 0x031E)  # Unix, 3.0
        self.kw = kw  # local_name, local_method, local_flags, local_crc, local_csize, local_usize,
        #               local_extra, crc, csize, usize, lho, central_extra


def build(members, *, eocd=None, zip64_eocd=False, comment=b"", locator=None, record=None):
    out = bytearray()
    cds = []
    for m in members:
        kw = m.kw
        comp = m.comp if m.comp is not None else (deflate(m.data) if m.method == 8 else m.data)
        crc = kw.get("crc", zlib.crc32(m.data))
        csize = kw.get("csize", len(comp))
        usize = kw.get("usize", len(m.data))
        lho = len(out)
        desc = m.descriptor is not None
        flags = m.flags | (0x08 if desc else 0)
        lflags = kw.get("local_flags", flags)
        lname = kw.get("local_name", m.name)
        lcrc, lcs, lus = (0, 0, 0) if desc else (crc, csize, usize)
        lcrc = kw.get("local_crc", lcrc)
        lcs = kw.get("local_csize", lcs)
        lus = kw.get("local_usize", lus)
        lextra = kw.get("local_extra", b"")
        if m.zip64:
            lextra = struct.pack("<HHQQ", 1, 16, lus, lcs) + lextra
            lcs = lus = 0xFFFFFFFF
        version = 45 if m.zip64 else 20
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, lflags, kw.get("local_method", m.method),
                           0x6000, 0x5821, lcrc, lcs, lus, len(lname), len(lextra)) + lname + lextra
        out += comp
        if m.descriptor == "sig":
            out += struct.pack("<I", 0x08074B50)
        if desc:
            out += struct.pack("<III", crc, csize, usize)
        lho = kw.get("lho", lho)
        cextra = kw.get("central_extra", b"")
        ccs, cus, clho = csize, usize, lho
        if m.zip64:
            cextra = struct.pack("<HHQQQ", 1, 24, usize, csize, lho) + cextra
            ccs = cus = clho = 0xFFFFFFFF
        cds.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, m.made_by, version, flags, m.method, 0x6000, 0x5821,
                               crc, ccs, cus, len(m.name), len(cextra), 0, 0, 0,
                               (0o40755 << 16) | 0x10 if m.name.endswith(b"/") else (0o100644 << 16), clho)
                   + m.name + cextra)
    cd_off = len(out)
    for c in cds:
        out += c
    cd_size = len(out) - cd_off
    e = dict(disk=0, cd_disk=0, count_disk=len(members), count=len(members), cd_size=cd_size, cd_off=cd_off,
             comment_len=len(comment))
    if zip64_eocd:
        rec_pos = len(out)
        r = dict(size=44, disk=0, cd_disk=0, count_disk=len(members), count=len(members), cd_size=cd_size,
                 cd_off=cd_off)
        r.update(record or {})
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, r["size"], 0x031E, 45, r["disk"], r["cd_disk"],
                           r["count_disk"], r["count"], r["cd_size"], r["cd_off"])
        loc = dict(disk=0, pos=rec_pos, disks=1)
        loc.update(locator or {})
        out += struct.pack("<IIQI", 0x07064B50, loc["disk"], loc["pos"], loc["disks"])
        e.update(count_disk=0xFFFF, count=0xFFFF, cd_size=0xFFFFFFFF, cd_off=0xFFFFFFFF)
    e.update(eocd or {})
    out += struct.pack("<IHHHHIIH", 0x06054B50, e["disk"], e["cd_disk"], e["count_disk"], e["count"],
                       e["cd_size"], e["cd_off"], e["comment_len"]) + comment
    return bytes(out)


def crafted_good(good):
    hello = b"Hello, Kestrune!\r\n"
    files = {
        # ZIP64 everywhere: end record and locator, sentinels in the classic
        # end record, ZIP64 extra fields with sizes and offsets.
        "crafted_zip64_eocd.zip": build([
            M("hello.txt", hello, zip64=True),
            M("docs/", b"", zip64=True),
            M("docs/readme.md", README, method=8, zip64=True),
        ], zip64_eocd=True),
        # Data descriptors without their optional signature.
        "crafted_descriptor_nosig.zip": build([
            M("hello.txt", hello, descriptor="nosig"),
            M("docs/readme.md", README, method=8, descriptor="nosig"),
        ]),
        # Names in code page 437 (no UTF-8 flag, written by "MS-DOS"):
        # 0x82 é, 0x80 Ç, 0xE1 ß, 0x94 ö.
        "crafted_cp437.zip": build([
            M(b"caf\x82.txt", b"cafe", made_by=0x0014),
            M(b"\x80\xe1/", b"", made_by=0x0014),
            M(b"\x80\xe1/g\x94k.txt", b"gok", method=8, made_by=0x0014),
        ]),
        # Info-ZIP's Unicode Path extra field (0x7075) over a CP437 name.
        "crafted_unicode_path.zip": build([
            M(b"sar?.txt", b"sari", made_by=0x0014,
              central_extra=struct.pack("<HHBI", 0x7075, 5 + len("sarı.txt".encode()), 1, zlib.crc32(b"sar?.txt"))
              + "sarı.txt".encode()),
        ]),
        # A local ZIP64 field with only the marked size (APPNOTE asks for both).
        "crafted_local_zip64_partial.zip": build([
            M("a.txt", b"x", local_csize=0xFFFFFFFF, local_extra=struct.pack("<HHQ", 1, 8, 1)),
        ]),
        # No members at all.
        "crafted_empty.zip": build([]),
        # An archive comment.
        "crafted_comment.zip": build([M("hello.txt", hello)], comment="Kestrune 8.2.0 – payload".encode()),
        # A comment holding a false end-of-central-directory signature (the
        # reader takes the record whose comment reaches the end of the file;
        # Python's zipfile and Info-ZIP's unzip take the false one and fail).
        "crafted_comment_fake_eocd.zip": build([M("hello.txt", hello)],
                                               comment=b"fake PK\x05\x06 record inside the comment" + bytes(18)),
    }
    for name, data in files.items():
        with open(os.path.join(good, name), "wb") as f:
            f.write(data)


def crafted_hostile(hostile):
    def one(name, **kw):
        return build([M(name, **kw)])

    base = build([M("a.txt", b"first member\n"), M("b.txt", README, method=8)])
    files = {}
    # Unsafe names (the reader lists them; safe_member_path refuses them).
    for fixture, name in [
        ("name_dotdot", "../evil.txt"),
        ("name_dotdot_inner", "docs/../../evil.txt"),
        ("name_dotdot_backslash", "..\\evil.txt"),
        ("name_dot", "./evil.txt"),
        ("name_abs_slash", "/tmp/evil.txt"),
        ("name_abs_backslash", "\\evil.txt"),
        ("name_drive_relative", "C:evil.txt"),
        ("name_drive_absolute", "C:\\evil.txt"),
        ("name_drive_slash", "c:/evil.txt"),
        ("name_unc", "\\\\server\\share\\evil.txt"),
        ("name_unc_slash", "//server/share/evil.txt"),
        ("name_con", "CON.txt"),
        ("name_device_dir", "docs/lpt1/evil.txt"),
        ("name_nul_blank", "nul .txt"),
        ("name_com_superscript", "COM\u00b9.log"),
        ("name_conin", "conin$"),
        ("name_ads", "a:b"),
        ("name_ads_stream", "docs/readme.md::$DATA"),
        ("name_trailing_dot", "evil."),
        ("name_trailing_blank", "docs /evil.txt"),
        ("name_control", "evil\x01.txt"),
        ("name_pipe", "evil|x.txt"),
        ("name_question", "evil?.txt"),
        ("name_empty_component", "docs//evil.txt"),
        ("name_empty", ""),
    ]:
        files[fixture] = one(name, flags=0x800)
    files["name_cp437_superscript"] = one(b"LPT\xfd", made_by=0x0014)  # CP437 0xFD is ²
    files["name_bad_utf8"] = one(b"evil\xff.txt", flags=0x800)

    # Encryption and methods, flagged by hand.
    files["encrypted_flag"] = one("a.txt", flags=0x0001)
    files["encrypted_strong"] = one("a.txt", flags=0x0041)
    files["method_aes"] = one("a.txt", method=99, comp=b"x")
    files["method_bzip2"] = one("a.txt", method=12, comp=b"x")
    files["method_lzma"] = one("a.txt", method=14, comp=b"x")

    # The end records.
    files["empty_file"] = b""
    files["no_eocd"] = base[:-22]
    files["truncated_half"] = base[:len(base) // 2]
    files["eocd_comment_length"] = base[:-2] + struct.pack("<H", 5)
    files["multi_disk"] = build([M("a.txt")], eocd=dict(disk=1, cd_disk=1))
    files["cd_offset_beyond"] = build([M("a.txt")], eocd=dict(cd_off=0x7FFFFFF0))
    files["cd_size_beyond"] = build([M("a.txt")], eocd=dict(cd_size=0x7FFFFFF0))
    files["cd_size_wraps"] = build([M("a.txt")], eocd=dict(cd_off=0xFFFFFFF0, cd_size=0x20))
    # Central directory cut short: the end record still claims all of it.
    cut = bytearray(base)
    eocd_at = len(cut) - 22
    cd_size, cd_off = struct.unpack_from("<II", cut, eocd_at + 12)
    files["truncated_cd"] = bytes(cut[:cd_off + cd_size - 10]) + bytes(cut[eocd_at:])
    files["count_too_high"] = build([M("a.txt"), M("b.txt")], eocd=dict(count=3, count_disk=3))
    files["count_too_low"] = build([M("a.txt"), M("b.txt")], eocd=dict(count=1, count_disk=1))
    files["count_huge"] = build([M("a.txt")], eocd=dict(count=0xFFFE, count_disk=0xFFFE))
    files["zip64_locator_beyond"] = build([M("a.txt")], zip64_eocd=True, locator=dict(pos=0xFFFFFFFF00))
    files["zip64_record_count_huge"] = build([M("a.txt")], zip64_eocd=True,
                                             record=dict(count=1 << 60, count_disk=1 << 60))
    files["zip64_record_cd_beyond"] = build([M("a.txt")], zip64_eocd=True, record=dict(cd_off=1 << 62))
    files["zip64_missing_extra"] = build([M("a.txt", csize=0xFFFFFFFF, usize=0xFFFFFFFF)])

    # Sizes the archive could not hold.
    files["huge_stored"] = one("a.txt", csize=0xFFFFFFF0, usize=0xFFFFFFF0)
    files["huge_deflate"] = one("a.txt", data=b"x" * 64, method=8, usize=0xFFFFFFF0)
    files["huge_zip64"] = one("a.txt", zip64=True, csize=1 << 62, usize=1 << 62)
    files["stored_size_mismatch"] = one("a.txt", data=b"abcdef", usize=3)
    files["directory_with_content"] = one("dir/", data=b"content")

    # Offsets and overlap.
    files["local_offset_beyond"] = one("a.txt", lho=0x00100000)
    a = M("a.txt", README, method=8)
    files["overlap_same_offset"] = build([a, M("b.txt", README, method=8, lho=0)])
    quine = build([M("a.txt", README), M("b.txt", b"y")])
    # b's central record points into a's data: the same bytes read twice.
    q = bytearray(quine)
    eocd_at = len(q) - 22
    cd_off = struct.unpack_from("<I", q, eocd_at + 16)[0]
    second_cd = cd_off + 46 + len(b"a.txt")
    struct.pack_into("<I", q, second_cd + 42, 30 + len(b"a.txt") + 100)
    files["overlap_inside_data"] = bytes(q)

    # Local header against the central directory.
    files["local_no_signature"] = bytes(base[:0]) + b"XX" + base[2:]
    files["local_name_mismatch"] = one("a.txt", local_name=b"b.txt")
    files["local_method_mismatch"] = one("a.txt", local_method=8)
    files["local_crc_mismatch"] = one("a.txt", local_crc=0x12345678)
    files["local_size_mismatch"] = one("a.txt", data=b"abc", local_csize=2, local_usize=2)
    files["local_zip64_missing"] = one("a.txt", local_csize=0xFFFFFFFF, local_usize=0xFFFFFFFF)
    files["local_encrypted"] = one("a.txt", local_flags=0x0001)
    # The local extra field grows past the data the central directory allows.
    l = bytearray(build([M("a.txt", b"abc"), M("b.txt")]))
    struct.pack_into("<H", l, 28, 40)
    files["local_extra_overrun"] = bytes(l)

    # Content.
    files["crc_stored"] = one("a.txt", data=b"payload", crc=zlib.crc32(b"payloaX"))
    files["crc_deflate"] = one("a.txt", data=README, method=8, crc=zlib.crc32(README) ^ 1)
    files["crc_descriptor"] = build([M("a.txt", README, method=8, descriptor="sig", crc=zlib.crc32(README) ^ 0x100)])
    files["inflate_garbage"] = one("a.txt", data=README, method=8, comp=b"\xff" * 64)
    files["inflate_fewer_bytes"] = one("a.txt", data=README, method=8, usize=len(README) + 10)
    files["inflate_more_bytes"] = one("a.txt", data=README, method=8, usize=len(README) - 10)
    full = deflate(README)
    files["inflate_truncated"] = one("a.txt", data=README, method=8, comp=full[:len(full) // 2])
    files["inflate_trailing_data"] = one("a.txt", data=README, method=8, comp=full + b"junk")
    files["inflate_stored_block_lie"] = one("a.txt", data=b"abc", method=8, comp=b"\x01\x03\x00\xfc\xffab")

    for name, data in files.items():
        with open(os.path.join(hostile, name + ".zip"), "wb") as f:
            f.write(data)


def main():
    good = os.path.join(OUT, "good")
    hostile = os.path.join(OUT, "hostile")
    for d in (good, hostile):
        if os.path.isdir(d):
            for n in os.listdir(d):
                if n.endswith(".zip"):
                    os.remove(os.path.join(d, n))
        os.makedirs(d, exist_ok=True)
    tool_archives(good, hostile)
    python_archives(good)
    crafted_good(good)
    crafted_hostile(hostile)
    for d in (good, hostile):
        print("%s: %d archives" % (os.path.relpath(d, ROOT), len(os.listdir(d))))


if __name__ == "__main__":
    main()
