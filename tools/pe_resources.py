#!/usr/bin/env python3
"""Reads the resources linked into a Windows executable straight from its PE
file: the resource tree (read_resources) and a version resource
(parse_version). Shared by the resource test (test_resources.py) and the
release's end-to-end test (tests/e2e_release.py)."""
import struct

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def read_resources(path):
    """{type: {name: bytes}} of the first language of each resource."""
    with open(path, "rb") as f:
        pe = f.read()
    (pe_off,) = struct.unpack_from("<I", pe, 0x3C)
    assert pe[pe_off:pe_off + 4] == b"PE\0\0", "not a PE file"
    nsect, opt_size = struct.unpack_from("<H12xH", pe, pe_off + 6)
    opt = pe_off + 24
    magic = struct.unpack_from("<H", pe, opt)[0]
    dirs = opt + (112 if magic == 0x20B else 96)
    rsrc_rva, _ = struct.unpack_from("<II", pe, dirs + 2 * 8)
    sections = []
    for i in range(nsect):
        s = opt + opt_size + 40 * i
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", pe, s + 8)
        sections.append((va, max(vsize, rawsize), rawptr))

    def off(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f"RVA {rva:#x} outside every section")

    base = off(rsrc_rva)

    def entries(table):
        named, ids = struct.unpack_from("<HH", pe, base + table + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, base + table + 16 + 8 * i)
            if name & 0x80000000:
                n = base + (name & 0x7FFFFFFF)
                (ln,) = struct.unpack_from("<H", pe, n)
                name = pe[n + 2:n + 2 + 2 * ln].decode("utf-16-le")
            yield name, target

    out = {}
    for rtype, t1 in entries(0):
        for rname, t2 in entries(t1 & 0x7FFFFFFF):
            for _, t3 in entries(t2 & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", pe, base + t3)
                out.setdefault(rtype, {})[rname] = pe[off(data_rva):off(data_rva) + size]
                break
    return out


def parse_version(data):
    """(fixed file info as a tuple, {string name: value}) from a VS_VERSIONINFO block."""
    def node(pos):
        length, vlen, vtype = struct.unpack_from("<HHH", data, pos)
        end = pos + length
        k = pos + 6
        key_end = data.index(b"\0\0", k)
        while (key_end - k) % 2:
            key_end = data.index(b"\0\0", key_end + 1)
        key = data[k:key_end].decode("utf-16-le")
        p = (key_end + 2 + 3) & ~3
        vbytes = vlen * 2 if vtype == 1 else vlen
        value = data[p:p + vbytes]
        p = (p + vbytes + 3) & ~3
        children = []
        while p < end:
            child, p = node(p)
            children.append(child)
            p = (p + 3) & ~3
        return (key, vtype, value, children), end

    (key, _, fixed, children), _ = node(0)
    assert key == "VS_VERSION_INFO", key
    ffi = struct.unpack_from("<13I", fixed)
    strings = {}
    for ckey, _, _, tables in children:
        if ckey == "StringFileInfo":
            for _, _, _, items in tables:
                for name, _, value, _ in items:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    return ffi, strings
