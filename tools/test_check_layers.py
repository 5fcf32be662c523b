#!/usr/bin/env python3
"""check_layers.py on small fixture trees: a clean tree passes, each kind of
wrong include fails with the file, the line and both layers."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_layers  # noqa: E402

# A tree that keeps every rule: each layer includes its own folder and lower ones.
CLEAN = {
    "installer/base/utf.h": "#pragma once\n#include <string>\n",
    "installer/base/fs_win.h": "#pragma once\n#include <windows.h>\n",
    "installer/base/fs_win.cpp": '#include "installer/base/fs_win.h"\n#include "installer/base/utf.h"\n',
    "installer/foundation/log.h": '#pragma once\n#include "installer/base/utf.h"\n',
    "installer/engine/fileops.h": '#pragma once\n#include "installer/foundation/log.h"\n',
    "installer/engine/fileops_test.cpp": (
        '#include "installer/engine/fileops.h"\n'
        "#ifdef _WIN32\n#include <windows.h>\n"
        '#include "installer/base/fs_win.h"\n#endif\n'),
    "installer/procedures/install.h": '#pragma once\n#include "installer/engine/fileops.h"\n',
    "installer/command_line/requests.h": '#pragma once\n#include "installer/procedures/install.h"\n',
    "installer/program/entry_win.cpp": (
        '#include "installer/command_line/requests.h"\n#include "installer/base/fs_win.h"\n'),
}

# (what, file, text, the words the fault must name); each case adds one file to CLEAN.
WRONG = [
    ("an include of a higher layer", "installer/engine/marker.cpp",
     '#include "installer/engine/fileops.h"\n#include "installer/procedures/install.h"\n',
     ["installer/engine/marker.cpp:2:", "installer/procedures/install.h", "engine (layer 3", "procedures (layer 5",
      "a higher layer"]),
    ("a sideways include within one layer", "installer/consent/record.cpp",
     '#include "installer/engine/fileops.h"\n',
     ["installer/consent/record.cpp:1:", "consent (layer 3", "engine (layer 3", "the same layer"]),
    ("the bottom layer reaching up", "installer/base/path_text.cpp",
     '#include "installer/foundation/log.h"\n',
     ["installer/base/path_text.cpp:1:", "base (layer 0", "foundation (layer 2"]),
    ("a folder that is in no layer", "installer/gadgets/entry.cpp",
     '#include "installer/base/utf.h"\n', ["installer/gadgets", "no layer"]),
    ("a portable file including <windows.h>", "installer/engine/removal.cpp",
     "#include <windows.h>\n", ["installer/engine/removal.cpp:1:", "<windows.h>", "_win"]),
    ("a portable header including a _win.h header", "installer/engine/removal.h",
     '#pragma once\n#include "installer/base/fs_win.h"\n',
     ["installer/engine/removal.h:2:", "installer/base/fs_win.h", "Windows-only header"]),
    ("<windows.h> in the #else of #ifdef _WIN32", "installer/engine/guard.cpp",
     "#ifdef _WIN32\n#include <string>\n#else\n#include <windows.h>\n#endif\n",
     ["installer/engine/guard.cpp:4:", "<windows.h>"]),
    ("<windows.h> under #ifndef _WIN32", "installer/engine/guard2.cpp",
     "#ifndef _WIN32\n#include <windows.h>\n#endif\n", ["installer/engine/guard2.cpp:2:"]),
    ("a native-only file including a _win.h header", "installer/engine/fileops_host.cpp",
     '#include "installer/base/fs_win.h"\n', ["installer/engine/fileops_host.cpp:1:", "native-only file"]),
    ("a native-only file including <windows.h>", "installer/engine/env_host.cpp",
     "#include <windows.h>\n", ["installer/engine/env_host.cpp:1:", "native-only file"]),
]


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN)
            self.assertEqual(check_layers.check_tree(root), [])
            r = subprocess.run([sys.executable, os.path.join(HERE, "check_layers.py"), root],
                               capture_output=True, text=True)
            self.assertEqual((r.returncode, r.stdout), (0, ""))

    def test_each_wrong_include_fails_naming_file_line_and_layers(self):
        for what, rel, text, words in WRONG:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                make_tree(root, {**CLEAN, rel: text})
                faults = check_layers.check_tree(root)
                self.assertEqual(len(faults), 1, faults)
                for word in words:
                    self.assertIn(word, faults[0])
                r = subprocess.run([sys.executable, os.path.join(HERE, "check_layers.py"), root],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 1)
                self.assertIn(faults[0], r.stdout)

    def test_every_folder_of_the_source_tree_is_in_one_layer(self):
        folders = [f for _, fs in check_layers.LAYERS for f in fs]
        self.assertEqual(len(folders), len(set(folders)))
        installer = os.path.join(os.path.dirname(HERE), "installer")
        on_disk = {d for d in os.listdir(installer) if os.path.isdir(os.path.join(installer, d))}
        self.assertEqual(on_disk, set(folders))


if __name__ == "__main__":
    unittest.main()
