#!/usr/bin/env python3
"""Writes installer/base/case_table.h: the simple lower-case mapping of the
Basic Multilingual Plane as runs, for locale-free path comparison."""
import sys

pairs = []
for cp in range(0x80, 0x10000):
    if 0xD800 <= cp <= 0xDFFF:
        continue
    c = chr(cp)
    low = 'i' if cp == 0x130 else c.lower()
    if len(low) == 1 and low != c:
        pairs.append((cp, ord(low)))
runs = []
for cp, low in pairs:
    d = low - cp
    if runs:
        first, last, stride, delta = runs[-1]
        if delta == d and (cp - last) in (1, 2) and (stride == 0 or cp - last == stride):
            runs[-1] = (first, cp, cp - last, d)
            continue
    runs.append((cp, cp, 0, d))
out = ["// Generated from Unicode simple lower-case mappings (BMP; U+0130 maps to 'i').",
       "// Each row: first, last, stride (0 = single), delta. Do not edit by hand.",
       "#pragma once", "#include <cstdint>", "namespace kes::detail {",
       "struct CaseRun { std::uint16_t first, last; std::uint8_t stride; std::int32_t delta; };",
       "inline constexpr CaseRun LOWER_RUNS[] = {"]
out += ["    {0x%04X, 0x%04X, %d, %d}," % r for r in runs]
out += ["};", "}  // namespace kes::detail", ""]
path = sys.argv[1] if len(sys.argv) > 1 else "installer/base/case_table.h"
open(path, "w").write("\n".join(out))
