#!/usr/bin/env python3
"""Checks the resources linked into built executables, read straight from the PE file.

    test_resources.py --notice TEXT KIND=EXE [KIND=EXE ...]

KIND is uninstall, setup or app. Every executable must carry the product icon
(group 1 with 16, 32, 48 and 256 px images) and a version resource for the
product version in config/brand.h; setup and uninstall also need the manifest.
The uninstaller's version strings are checked field by field.
"""
import os
import re
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from pe_resources import RT_GROUP_ICON, RT_MANIFEST, RT_VERSION, parse_version, read_resources  # noqa: E402

VOS_NT_WINDOWS32, VFT_APP = 0x00040004, 1


def product_version():
    with open(os.path.join(HERE, "..", "config", "brand.h"), encoding="utf-8") as f:
        return re.search(r'APP_VERSION = "([0-9.]+)"', f.read()).group(1)


class ResourceTest(unittest.TestCase):
    exes = []
    notice = None

    def check_common(self, kind, res):
        version = product_version()
        nums = [int(x) for x in version.split(".")] + [0]
        self.assertIn(RT_GROUP_ICON, res, f"{kind}: no icon")
        group = res[RT_GROUP_ICON].get(1)
        self.assertIsNotNone(group, f"{kind}: icon group 1 missing")
        _, _, count = struct.unpack_from("<HHH", group, 0)
        sizes = sorted((group[6 + 14 * i] or 256) for i in range(count))
        self.assertEqual(sizes, [16, 32, 48, 256], kind)

        ffi, strings = parse_version(res[RT_VERSION][1])
        self.assertEqual(ffi[0], 0xFEEF04BD)
        self.assertEqual((ffi[2] >> 16, ffi[2] & 0xFFFF, ffi[3] >> 16, ffi[3] & 0xFFFF), tuple(nums), kind)
        self.assertEqual((ffi[4], ffi[5]), (ffi[2], ffi[3]), f"{kind}: product version")
        self.assertEqual((ffi[8], ffi[9]), (VOS_NT_WINDOWS32, VFT_APP), kind)
        self.assertEqual(strings["FileVersion"], ".".join(map(str, nums)), kind)
        self.assertEqual(strings["ProductVersion"], version, kind)
        return strings

    def check_manifest(self, kind, res):
        root = ET.fromstring(res[RT_MANIFEST][1])
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "ws05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
              "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        nums = [int(x) for x in product_version().split(".")] + [0]
        identity = root.find("v1:assemblyIdentity", ns)
        self.assertEqual((identity.get("name"), identity.get("version")),
                         ("Kestrune.Setup", ".".join(map(str, nums))), f"{kind}: manifest identity")
        level = root.find(".//v3:requestedExecutionLevel", ns)
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"), kind)
        deps = [d.get("name") + " " + d.get("version")
                for d in root.findall("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)]
        self.assertEqual(deps, ["Microsoft.Windows.Common-Controls 6.0.0.0"], kind)
        self.assertEqual(root.find(".//ws16:longPathAware", ns).text, "true", kind)
        self.assertIn("PerMonitorV2", root.find(".//ws16:dpiAwareness", ns).text, kind)
        self.assertEqual(root.find(".//ws05:dpiAware", ns).text, "true/pm", kind)
        self.assertIn("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                      [o.get("Id") for o in root.findall(".//c:supportedOS", ns)], kind)

    def test_executables(self):
        self.assertTrue(self.exes, "no executables given")
        for kind, exe in self.exes:
            with self.subTest(kind=kind):
                res = read_resources(exe)
                strings = self.check_common(kind, res)
                self.assertEqual(strings["LegalCopyright"], self.notice, kind)
                if kind in ("setup", "uninstall"):
                    self.check_manifest(kind, res)
                if kind == "setup":
                    self.assertEqual(strings["FileDescription"], "Kestrune Setup")
                if kind == "uninstall":
                    version = product_version()
                    self.assertEqual(strings, {
                        "CompanyName": "Kestrune",
                        "FileDescription": "Kestrune Uninstaller",
                        "FileVersion": version + ".0",
                        "InternalName": "Kestrune-Uninstall",
                        "LegalCopyright": self.notice,
                        "OriginalFilename": "uninstall.exe",
                        "ProductName": "Kestrune",
                        "ProductVersion": version,
                    })


def main():
    args = sys.argv[1:]
    if "--notice" in args:
        i = args.index("--notice")
        ResourceTest.notice = args[i + 1]
        args = args[:i] + args[i + 2:]
    ResourceTest.exes = [tuple(a.split("=", 1)) for a in args]
    unittest.main(argv=[sys.argv[0]])


if __name__ == "__main__":
    main()
