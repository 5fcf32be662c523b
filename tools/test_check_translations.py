#!/usr/bin/env python3
"""check_translations.py on small fixture trees, and on the real one: a tree
whose msgids and rows match passes; a missing row, an unused row, a second
row, a short row and a text handed over in a way the check cannot follow each
fail with the place and the msgid."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_translations  # noqa: E402

LANGS = '''inline constexpr std::array<Language, 3> LANGUAGES = {{
    {"tr", "Türkçe", 31, false},
    {"en", "English", 9, false},
    {"ar", "العربية", 1, true},
}};
'''


def table(rows):
    body = "".join(f'    {{"{row[0]}", {{' + ", ".join(f'"{c}"' for c in row[1:]) + "}},\n" for row in rows)
    return "constexpr Entry ENTRIES[] = {\n" + body + "};\n"


ROWS = [("Kur", "Install", "تثبيت"), ("Satır\\n{path}", "Line\\n{path}", "سطر\\n{path}"),
        ("Sabit", "Constant", "ثابت"), ("Bir", "One", "واحد"), ("İki", "Two", "اثنان"),
        ("İlerleme", "Progress", "تقدم"), ("Koşul", "Condition", "شرط")]

CODE = r'''
namespace {
const char* const MESSAGE = "Sabit";  // a constant
struct Row { const char* flags; const char* msgid; };
constexpr Row ROWS[] = {{"-a", "Bir"}, {"-b", "İki"}};
void report(double fraction, std::string_view msgid) { show(_(msgid)); }
}
void f(bool b) {
    show(tr("Kur"));
    show(tr("Satır\n"
            "{path}", {{"path", p}}));
    show(_(MESSAGE));
    for (const Row& row : ROWS) show(_(row.msgid));
    report(0.5, "İlerleme");
    show(tr(b ? "Koşul" : "Kur"));  // both sides
    // _("Yorum") in a comment is no use
}
'''


class CheckTranslations(unittest.TestCase):
    def tree(self, code=CODE, rows=ROWS, more=None):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        files = {"config/languages.h": LANGS, "installer/i18n/translations.cpp": table(rows),
                 "installer/wizard/page.cpp": code,
                 "installer/wizard/page_test.cpp": 'void t() { _("Test metni"); }\n', **(more or {})}
        for rel, text in files.items():
            path = os.path.join(d.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return d.name

    def faults(self, **kw):
        return check_translations.check(self.tree(**kw))[0]

    def test_matching_tree_passes(self):
        self.assertEqual(self.faults(), [])

    def test_faults(self):
        cases = [
            ("a missing row", dict(rows=ROWS[1:]),
             ["installer/wizard/page.cpp:9:", "'Kur'", "no row"]),
            ("a mistyped msgid in the code", dict(code=CODE.replace('tr("Kur")', 'tr("Kurr")')),
             ["installer/wizard/page.cpp:9:", "'Kurr'", "no row"]),
            ("a row no code uses", dict(rows=ROWS + [("Eski", "Old", "قديم")]),
             ["translations.cpp:", "'Eski'", "used by no code"]),
            ("a second row", dict(rows=ROWS + [ROWS[0]]), ["'Kur'", "second row"]),
            ("a row short of a language", dict(rows=ROWS[:-1] + [("Koşul", "Condition")]),
             ["'Koşul'", "has 1 texts", "en, ar"]),
            ("a text the check cannot follow", dict(code=CODE + "void g(std::string s) { _(s); }\n"),
             ["installer/wizard/page.cpp:", "_() takes s"]),
        ]
        for what, kw, words in cases:
            with self.subTest(what):
                faults = self.faults(**kw)
                self.assertEqual(len(faults), 1, faults)
                for w in words:
                    self.assertIn(w, faults[0])

    def test_a_header_function_with_a_msgid_parameter_is_followed_into_its_callers(self):
        header = {"installer/foundation/progress.h":
                  "inline void step(const P& p, double f, std::string_view msgid) { p(f, _(msgid)); }\n"}
        rows = ROWS + [("Adım", "Step", "خطوة")]
        code = CODE + 'void g(const P& p) { step(p, 0.5, "Adım"); }\n'
        self.assertEqual(self.faults(code=code, rows=rows, more=header), [])
        # Without the header the call is no use of the msgid.
        self.assertEqual(len(self.faults(code=code, rows=rows)), 1)
        faults = self.faults(code=code + "void h(const P& p, std::string s) { step(p, 1.0, s); }\n", rows=rows,
                             more=header)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("step() takes s", faults[0])

    def test_the_source_tree_passes(self):
        root = os.path.dirname(HERE)
        self.assertEqual(check_translations.check(root)[0], [])


if __name__ == "__main__":
    unittest.main()
