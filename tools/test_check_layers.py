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
    "installer/engine/ops/fileops.h": '#pragma once\n#include "installer/foundation/log.h"\n',
    "installer/engine/ops/fileops_test.cpp": (
        '#include "installer/engine/ops/fileops.h"\n'
        "#ifdef _WIN32\n#include <windows.h>\n"
        '#include "installer/base/fs_win.h"\n#endif\n'),
    "installer/procedures/install.h": '#pragma once\n#include "installer/engine/ops/fileops.h"\n',
    "installer/command_line/requests.h": '#pragma once\n#include "installer/procedures/install.h"\n',
    "installer/program/entry_win.cpp": (
        '#include "installer/command_line/requests.h"\n#include "installer/base/fs_win.h"\n'),
}

# (what, file, text, the words the fault must name); each case adds one file to CLEAN.
WRONG = [
    ("an include of a higher layer", "installer/engine/core/marker.cpp",
     '#include "installer/base/utf.h"\n#include "installer/procedures/install.h"\n',
     ["installer/engine/core/marker.cpp:2:", "installer/procedures/install.h", "engine/core (layer 4", "procedures (layer 7",
      "a higher layer"]),
    ("a sideways include within one layer", "installer/consent/record.cpp",
     '#include "installer/engine/core/marker.h"\n',
     ["installer/consent/record.cpp:1:", "consent (layer 4", "engine/core (layer 4", "the same layer"]),
    ("a lower part of the engine reaching up", "installer/engine/archive/zip_reader.cpp",
     '#include "installer/engine/ops/fileops.h"\n',
     ["installer/engine/archive/zip_reader.cpp:1:", "engine/archive (layer 3", "engine/ops (layer 5", "a higher layer"]),
    ("a file at the top of a split folder", "installer/engine/leftover.cpp",
     '#include "installer/base/utf.h"\n', ["installer/engine is in no layer"]),
    ("the bottom layer reaching up", "installer/base/path_text.cpp",
     '#include "installer/foundation/log.h"\n',
     ["installer/base/path_text.cpp:1:", "base (layer 0", "foundation (layer 2"]),
    ("a folder that is in no layer", "installer/gadgets/entry.cpp",
     '#include "installer/base/utf.h"\n', ["installer/gadgets", "no layer"]),
    ("a portable file including <windows.h>", "installer/engine/ops/removal.cpp",
     "#include <windows.h>\n", ["installer/engine/ops/removal.cpp:1:", "<windows.h>", "_win"]),
    ("a portable header including a _win.h header", "installer/engine/ops/removal.h",
     '#pragma once\n#include "installer/base/fs_win.h"\n',
     ["installer/engine/ops/removal.h:2:", "installer/base/fs_win.h", "Windows-only header"]),
    ("<windows.h> in the #else of #ifdef _WIN32", "installer/engine/ops/guard.cpp",
     "#ifdef _WIN32\n#include <string>\n#else\n#include <windows.h>\n#endif\n",
     ["installer/engine/ops/guard.cpp:4:", "<windows.h>"]),
    ("<windows.h> under #ifndef _WIN32", "installer/engine/ops/guard2.cpp",
     "#ifndef _WIN32\n#include <windows.h>\n#endif\n", ["installer/engine/ops/guard2.cpp:2:"]),
    ("a native-only file including a _win.h header", "installer/engine/ops/fileops_host.cpp",
     '#include "installer/base/fs_win.h"\n', ["installer/engine/ops/fileops_host.cpp:1:", "native-only file"]),
    ("a native-only file including <windows.h>", "installer/engine/ops/env_host.cpp",
     "#include <windows.h>\n", ["installer/engine/ops/env_host.cpp:1:", "native-only file"]),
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
        # Every folder holding sources is listed or lies inside a listed one, and
        # every listed folder exists.
        for dirpath, _, names in os.walk(installer):
            if any(n.endswith(check_layers.SOURCE_EXTS) for n in names):
                rel = os.path.relpath(dirpath, os.path.dirname(installer)).replace(os.sep, "/") + "/x.cpp"
                self.assertIn(check_layers.folder_of(rel, check_layers.layer_of()), folders, rel)
        for folder in folders:
            self.assertTrue(os.path.isdir(os.path.join(installer, folder)), folder)


if __name__ == "__main__":
    unittest.main()
