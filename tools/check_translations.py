#!/usr/bin/env python3
"""Checks the setup's translation table against the code.

    check_translations.py [SOURCE_ROOT]

Collects every msgid that the product code (installer/, tests excluded) hands
to the translation functions _() and tr() and compares it with the rows of
installer/i18n/translations.cpp:

- a msgid without a row fails (the text would show in Turkish in every
  language), and so does a row whose msgid no code uses (a mistyped or
  forgotten text), a msgid with two rows, and a row that does not hold one
  text for every language of config/languages.h.

A msgid reaches _() or tr() as
- a string literal (adjacent literals joined, both sides of a ?: included),
- a constant of the same file (NAME = "..."),
- a field of a table of the same file (_(row.msgid) over `Row ROWS[] = {...}`),
- or a parameter named msgid of a function or lambda of the same file, or
  of a function a header declares (its callers in any file), whose callers
  then pass it one of the above.
Any other argument fails the check, so no text slips past it unseen.

Each fault is one line naming the file and line (for the code) or the msgid
(for the table); the exit code is 1 when there is one, else 0.
"""
import os
import re
import sys

TRANSLATE = ("_", "tr")
TABLE = "installer/i18n/translations.cpp"
LANGUAGES = "config/languages.h"

TOKEN = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\((?P<rawbody>.*?)\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
  | (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<ident>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<num>\.?[0-9](?:[0-9A-Za-z_.']|[eEpP][+-])*)
  | (?P<punct>::|->|\S)
  | (?P<space>\s+)
""", re.S | re.X)

ESCAPE = re.compile(r"\\(u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|x[0-9A-Fa-f]+|[0-7]{1,3}|.)", re.S)
SIMPLE = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?",
          "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def unescape(body):
    def one(m):
        e = m.group(1)
        if e[0] in "uU":
            return chr(int(e[1:], 16))
        if e in SIMPLE:
            return SIMPLE[e]
        if e[0] == "x":
            return bytes([int(e[1:], 16)]).decode("latin-1")
        if e[0] in "01234567":
            return bytes([int(e, 8)]).decode("latin-1")
        return e
    return ESCAPE.sub(one, body)


class Tok:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line


def tokenize(source):
    """Tokens without comments and blanks; adjacent string literals joined."""
    out = []
    line = 1
    for m in TOKEN.finditer(source):
        kind = m.lastgroup if m.lastgroup not in ("delim", "rawbody") else "raw"
        if m.group("raw") is not None:
            kind = "raw"
        text = m.group(0)
        start_line = line
        line += text.count("\n")
        if kind in ("comment", "space"):
            continue
        if kind in ("str", "raw"):
            value = m.group("rawbody") if kind == "raw" else unescape(text[text.index('"') + 1:-1])
            if out and out[-1].kind == "str":
                out[-1].text += value
                continue
            out.append(Tok("str", value, start_line))
            continue
        out.append(Tok(kind, text, start_line))
    return out


OPEN = {"(": ")", "[": "]", "{": "}"}


def split_args(toks, i):
    """toks[i] is '(' (or '{'): returns ([argument token lists], index after the closer)."""
    close = OPEN[toks[i].text]
    args, cur, depth = [], [], 0
    j = i + 1
    while j < len(toks):
        t = toks[j]
        if t.kind == "punct" and t.text in OPEN:
            depth += 1
        elif t.kind == "punct" and t.text in (")", "]", "}"):
            if depth == 0:
                if cur:
                    args.append(cur)  # a trailing comma ends no argument
                return args, j + 1
            depth -= 1
        elif t.kind == "punct" and t.text == "," and depth == 0:
            args.append(cur)
            cur = []
            j += 1
            continue
        cur.append(t)
        j += 1
    return args, j


def msgid_parameters(toks):
    """{function or lambda name: position of its parameter named msgid}."""
    out = {}
    for i, t in enumerate(toks):
        if not (t.kind == "ident" and t.text == "msgid" and i + 1 < len(toks) and toks[i + 1].text in (",", ")")):
            continue
        if toks[i - 1].kind != "ident" and toks[i - 1].text not in ("*", "&", ">"):
            continue  # msgid passed on, not declared
        # Walk back to the '(' that opens this parameter list, counting commas.
        depth, commas, j = 0, 0, i - 1
        while j >= 0:
            x = toks[j]
            if x.text in (")", "]", "}", ">"):
                depth += 1
            elif x.text in ("(", "[", "{", "<"):
                if depth == 0:
                    break
                depth -= 1
            elif x.text == "," and depth == 0:
                commas += 1
            j -= 1
        if j <= 0 or toks[j].text != "(":
            continue
        before = toks[j - 1]
        if before.kind == "ident":
            out[before.text] = commas
        elif before.text == "]":
            # A lambda: NAME = [captures](...)
            k = j - 1
            while k >= 0 and toks[k].text != "[":
                k -= 1
            if k >= 2 and toks[k - 1].text == "=" and toks[k - 2].kind == "ident":
                out[toks[k - 2].text] = commas
    return out


def constants(toks):
    """{NAME: literal} for NAME = "..." (and NAME{"..."}) of the file."""
    out = {}
    for i in range(1, len(toks) - 1):
        if toks[i].kind == "ident" and toks[i + 1].text in ("=", "{") and i + 2 < len(toks) \
                and toks[i + 2].kind == "str" and (i + 3 >= len(toks) or toks[i + 3].text in (";", "}", ",")):
            out[toks[i].text] = toks[i + 2].text
    return out


def table_fields(toks):
    """{field: [literals]} for every field of a struct of the file that a
    braced array of that struct fills with literals."""
    structs = {}
    for i in range(len(toks) - 2):
        if toks[i].text == "struct" and toks[i + 1].kind == "ident" and toks[i + 2].text == "{":
            fields, j, depth = [], i + 3, 0
            stmt = []
            while j < len(toks) and not (depth == 0 and toks[j].text == "}"):
                t = toks[j]
                if t.text in OPEN:
                    depth += 1
                elif t.text in (")", "]", "}"):
                    depth -= 1
                if depth == 0 and t.text == ";":
                    names = [x for x in stmt if x.kind == "ident"]
                    if names and "(" not in [x.text for x in stmt]:
                        fields.append(names[-1].text)
                    stmt = []
                else:
                    stmt.append(t)
                j += 1
            structs[toks[i + 1].text] = fields
    out = {}
    for i in range(len(toks) - 3):
        fields = structs.get(toks[i].text)
        if fields is None or toks[i + 1].kind != "ident" or toks[i + 2].text != "[":
            continue
        j = i + 2
        while j < len(toks) and toks[j].text != "{" and toks[j].text != ";":
            j += 1
        if j >= len(toks) or toks[j].text != "{":
            continue
        rows, _ = split_args(toks, j)
        for row in rows:
            if row and row[0].text == "{" and row[-1].text == "}":
                cells, _ = split_args(row, 0)
                for field, cell in zip(fields, cells):
                    if len(cell) == 1 and cell[0].kind == "str":
                        out.setdefault(field, []).append(cell[0].text)
    return out


def literals_of(arg):
    return [t.text for t in arg if t.kind == "str"]


def header_msgid_parameters(files):
    """{function: position of its msgid parameter} for the functions the
    headers among `files` [(path, rel)] declare: their callers may be anywhere."""
    out = {}
    for path, rel in files:
        if rel.endswith(".h"):
            with open(path, encoding="utf-8") as f:
                out.update(msgid_parameters(tokenize(f.read())))
    return out


def collect(path, rel, shared=None):
    """(msgids {text: first place}, faults [text]) of one source file;
    `shared`: the msgid parameters of the headers' functions."""
    with open(path, encoding="utf-8") as f:
        toks = tokenize(f.read())
    params = msgid_parameters(toks)
    consts = constants(toks)
    fields = table_fields(toks)
    takers = {name: 0 for name in TRANSLATE}
    takers.update(shared or {})
    takers.update(params)
    found, faults = {}, []
    for i in range(len(toks) - 1):
        t = toks[i]
        if t.kind != "ident" or t.text not in takers or toks[i + 1].text != "(":
            continue
        if i > 0 and toks[i - 1].text in (".", "->") or (i > 0 and toks[i - 1].kind == "ident"
                                                          and toks[i - 1].text not in ("return", "throw", "case")):
            continue  # a member of something else, or a declaration
        args, _ = split_args(toks, i + 1)
        pos = takers[t.text]
        if pos >= len(args):
            continue
        arg = args[pos]
        place = f"{rel}:{t.line}"
        texts = literals_of(arg)
        idents = [x.text for x in arg if x.kind == "ident"]
        if texts:
            pass
        elif len(arg) == 1 and arg[0].kind == "ident" and arg[0].text in consts:
            texts = [consts[arg[0].text]]
        elif len(arg) == 3 and arg[1].text in (".", "->") and arg[2].text in fields:
            texts = fields[arg[2].text]
        elif idents == ["msgid"] and len(arg) == 1:
            continue  # the callers of this function are checked
        else:
            faults.append(f"{place}: {t.text}() takes {' '.join(x.text for x in arg)!s}, which is no literal, "
                          "constant, table field or msgid parameter of this file")
            continue
        for text in texts:
            found.setdefault(text, place)
    return found, faults


def source_files(root):
    base = os.path.join(root, "installer")
    for dirpath, dirnames, filenames in os.walk(base):
        # The lookup itself (installer/i18n) and test doubles hand on no msgids of their own.
        dirnames[:] = sorted(d for d in dirnames if d != "testing" and os.path.join(dirpath, d) != os.path.join(base, "i18n"))
        for name in sorted(filenames):
            if name.endswith((".cpp", ".h")) and not re.search(r"_test(_win)?\.(cpp|h)$", name) \
                    and not name.startswith("test_"):
                path = os.path.join(dirpath, name)
                yield path, os.path.relpath(path, root).replace(os.sep, "/")


def language_codes(root):
    with open(os.path.join(root, LANGUAGES), encoding="utf-8") as f:
        text = f.read()
    block = text[text.index("LANGUAGES = {{"):]
    block = block[:block.index("}};")]
    return re.findall(r'\{"([a-z]+)",', block)


def table_rows(root):
    """[(msgid, [texts], line)] of ENTRIES in translations.cpp."""
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        toks = tokenize(f.read())
    for i, t in enumerate(toks):
        if t.text == "ENTRIES" and toks[i + 1].text == "[":
            j = i
            while toks[j].text != "{":
                j += 1
            rows, _ = split_args(toks, j)
            out = []
            for row in rows:
                cells, _ = split_args(row, 0) if row and row[0].text == "{" else ([], 0)
                # {msgid, {text, ...}}: the other languages' texts are braced together.
                if len(cells) == 2 and cells[1] and cells[1][0].text == "{":
                    cells = cells[:1] + split_args(cells[1], 0)[0]
                texts = [c[0].text if len(c) == 1 and c[0].kind == "str" else None for c in cells]
                out.append((texts[0] if texts else None, texts[1:], row[0].line if row else 0))
            return out
    raise SystemExit(f"check_translations: no ENTRIES table in {TABLE}")


def check(root):
    faults = []
    used = {}
    files = [(path, rel) for path, rel in source_files(root) if rel != TABLE]
    shared = header_msgid_parameters(files)
    for path, rel in files:
        found, bad = collect(path, rel, shared)
        faults += bad
        for text, place in found.items():
            used.setdefault(text, place)
    codes = language_codes(root)
    rows = table_rows(root)
    seen = {}
    for msgid, texts, line in rows:
        where = f"{TABLE}:{line}"
        if msgid is None:
            faults.append(f"{where}: a row whose msgid is not one string literal")
            continue
        if msgid in seen:
            faults.append(f"{where}: msgid {msgid!r} has a second row (the first is at line {seen[msgid]})")
        seen.setdefault(msgid, line)
        if len(texts) != len(codes) - 1 or any(t is None for t in texts):
            faults.append(f"{where}: msgid {msgid!r} has {len(texts)} texts; the languages after "
                          f"{codes[0]} are {len(codes) - 1}: {', '.join(codes[1:])}")
        if msgid not in used:
            faults.append(f"{where}: msgid {msgid!r} is used by no code")
    for text, place in sorted(used.items(), key=lambda kv: kv[1]):
        if text not in seen:
            faults.append(f"{place}: msgid {text!r} has no row in {TABLE}")
    return faults, len(used), len(rows)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    root = argv[0] if argv else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults, used, rows = check(root)
    for f in faults:
        print(f)
    if faults:
        print(f"check_translations: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check_translations: {used} msgids in the code, {rows} rows, every one matched")
    return 0


if __name__ == "__main__":
    sys.exit(main())
