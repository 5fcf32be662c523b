#!/usr/bin/env python3
"""The include-direction and platform-file check of installer/.

    check_layers.py [ROOT]      (ROOT: the source tree, default: this file's parent's parent)

1. Layers. Every folder of installer/ sits in one layer of LAYERS (bottom
   first); a folder may be nested ("engine/ops"), and a file belongs to the
   longest listed folder its path starts with (installer/wizard/testing/ is
   wizard). A file includes ("#include "installer/<folder>/...") only its own
   folder and folders of lower layers.
2. Platform files. A file whose name ends in _win (foo_win.cpp, foo_win.h, and
   the tests of one, foo_win_test.cpp) builds only for Windows; one ending in
   _host only natively; every other file builds on both. A file of both
   includes <windows.h> (or another Windows SDK header) or a _win.h header only
   inside "#ifdef _WIN32" (or a macro only the Windows build defines); a _host
   file never includes a _win.h header, nor a _win file a _host.h header.

Prints one line per fault (file:line, the include, and why) and exits 1 when
there is any; silent with exit 0 on a clean tree.
"""
import os
import re
import sys

# Bottom to top. A file includes its own folder and the folders of the layers
# below its own, never one of its own layer's other folders or one above.
LAYERS = [
    ("base", ["base"]),                  # UTF-8/16, environment, path text, handles, OS errors, long paths
    ("i18n", ["i18n"]),                  # translations
    ("foundation", ["foundation"]),      # identity, locations, log, SetupError, Progress, data files
    ("archive", ["engine/archive"]),     # the package archive: ZIP container, member names, xz blocks
    ("core", ["engine/core", "consent"]),  # ownership marker, folder checks, package description | legal documents, consent records
    ("ops", ["engine/ops"]),             # file operations, step lists, staging and swap, removal, crash points
    ("windows", ["windows"]),            # shell integration
    ("procedures", ["procedures"]),      # install, uninstall, previous installation
    ("command_line", ["command_line"]),  # Options, parse_args, the procedures' requests
    ("wizard", ["wizard"]),              # the wizard front end
    ("program", ["program"]),            # the entry, the quiet road, the uninstall hand-off, the executables
]

# Macros that only the Windows build defines: code inside them is Windows code.
WINDOWS_MACROS = ("_WIN32", "KES_CRASH_HOOKS")

# Windows SDK headers a portable file must not include outside such a block.
WINDOWS_HEADERS = {
    "windows.h", "winternl.h", "shlobj.h", "shobjidl.h", "objbase.h", "commctrl.h", "shellapi.h",
    "bcrypt.h", "taskschd.h", "uxtheme.h", "knownfolders.h", "propkey.h", "tlhelp32.h", "winioctl.h",
    "exdisp.h", "mshtml.h", "ole2.h", "oleauto.h", "windowsx.h", "winreg.h", "restartmanager.h",
}


SOURCE_EXTS = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
DIRECTIVE = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)')


def layer_of():
    ranks = {}
    for rank, (name, folders) in enumerate(LAYERS):
        for folder in folders:
            ranks[folder] = (rank, name)
    return ranks


def folder_of(rel, ranks):
    """The listed folder a path under installer/ belongs to (the longest that
    prefixes it), or the path's first folder when none is listed."""
    parts = rel.split("/")[1:-1]
    for n in range(len(parts), 0, -1):
        key = "/".join(parts[:n])
        if key in ranks:
            return key
    return parts[0] if parts else None


def platform(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    if stem.endswith("_test"):
        stem = stem[: -len("_test")]
    if stem.endswith("_win"):
        return "win"
    if stem.endswith("_host"):
        return "host"
    return "both"


def windows_condition(kind, text):
    """True when the block's condition holds only in the Windows build."""
    mentioned = any(re.search(r'\b' + m + r'\b', text) for m in WINDOWS_MACROS)
    if not mentioned:
        return False
    if kind == "ifndef":
        return False
    if kind in ("if", "elif") and re.search(r'!\s*defined', text):
        return False
    return True


def negated_windows_condition(kind, text):
    """True when the #else of this block is Windows code (#ifndef _WIN32 ... #else)."""
    mentioned = any(re.search(r'\b' + m + r'\b', text) for m in WINDOWS_MACROS)
    if not mentioned:
        return False
    return kind == "ifndef" or (kind == "if" and re.search(r'!\s*defined', text) and "&&" not in text and "||" not in text)


def check_file(root, rel, ranks):
    faults = []
    folder = folder_of(rel, ranks)
    if folder not in ranks:
        return [f"{rel}:1: the folder installer/{folder} is in no layer (tools/check_layers.py LAYERS)"]
    own_rank, own_layer = ranks[folder]
    kind = platform(rel)
    # Each open conditional block: [opening kind, its text, whether the current branch is Windows code]
    stack = []
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            d = DIRECTIVE.match(line)
            if d:
                word, text = d.group(1), d.group(2)
                if word in ("if", "ifdef", "ifndef"):
                    stack.append([word, text, windows_condition(word, text)])
                elif word == "elif" and stack:
                    stack[-1][2] = windows_condition("elif", text)
                elif word == "else" and stack:
                    stack[-1][2] = negated_windows_condition(stack[-1][0], stack[-1][1])
                elif word == "endif" and stack:
                    stack.pop()
                continue
            m = INCLUDE.match(line)
            if not m:
                continue
            bracket, target = m.group(1), m.group(2)
            windows_code = kind == "win" or any(block[2] for block in stack)
            if bracket == "<":
                if os.path.basename(target).lower() in WINDOWS_HEADERS:
                    if kind == "both" and not windows_code:
                        faults.append(f"{rel}:{number}: #include <{target}>: a file for both platforms includes a "
                                      f"Windows header outside #ifdef _WIN32 (name it *_win)")
                    elif kind == "host":
                        faults.append(f"{rel}:{number}: #include <{target}>: a native-only file includes a "
                                      f"Windows header")
                continue
            if not target.startswith("installer/"):
                continue
            other = folder_of(target, ranks)
            if other not in ranks:
                faults.append(f"{rel}:{number}: #include \"{target}\": installer/{other} is in no layer")
                continue
            other_rank, other_layer = ranks[other]
            if other != folder and other_rank >= own_rank:
                where = "the same layer" if other_rank == own_rank else "a higher layer"
                faults.append(f"{rel}:{number}: #include \"{target}\": {folder} (layer {own_rank} {own_layer}) "
                              f"includes {other} (layer {other_rank} {other_layer}), {where}")
            other_kind = platform(target)
            if other_kind == "win" and kind == "both" and not windows_code:
                faults.append(f"{rel}:{number}: #include \"{target}\": a file for both platforms includes a "
                              f"Windows-only header outside #ifdef _WIN32 (name it *_win)")
            if other_kind == "host" and kind == "win":
                faults.append(f"{rel}:{number}: #include \"{target}\": a Windows file includes a native-only header")
            if other_kind == "win" and kind == "host":
                faults.append(f"{rel}:{number}: #include \"{target}\": a native-only file includes a Windows header")
    return faults


def check_tree(root):
    ranks = layer_of()
    faults = []
    base = os.path.join(root, "installer")
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_EXTS):
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                faults.extend(check_file(root, rel, ranks))
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check_tree(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s); the layers and the rule are in docs/ARCHITECTURE.md",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
