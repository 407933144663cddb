#!/usr/bin/python3
"""The shipped language files against the texts the code reads.

Each file must hold, in its "english_" sections, every key the code reads
with the English default compiled in beside it, and nothing else; its
"schinese_" sections hold the same keys, and every Chinese text keeps the
conversions, line breaks and accelerators of the English one. A key the code
reads with more than one default (one per use) stays out of the English
sections, so each use keeps its own text.
"""
import re
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lang_keys  # noqa: E402

DATA = Path(__file__).resolve().parents[1]


def read_ini(path):
    """{section: {key: value}} by lower-case names, values as the program sees them."""
    sections, current = {}, None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        text = line.strip()
        if not text or text.startswith(";"):
            continue
        if text.startswith("["):
            current = sections.setdefault(text[1:text.index("]")].strip().lower(), {})
            continue
        if "=" not in text or current is None:
            raise AssertionError(f"{path.name}:{number}: not a key line: {line!r}")
        key, value = (p.strip() for p in text.split("=", 1))
        if len(value) >= 2 and value[0] in "\"'" and value[-1] == value[0]:
            value = value[1:-1]
        if key.lower() in current:
            raise AssertionError(f"{path.name}:{number}: {key} given twice")
        current[key.lower()] = value
    return sections


# printf conversions (flags, width, precision, length, letter), Qt's %1..%9,
# and "%%" as one percent sign.
_CONVERSION = re.compile(r"%%|%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z)?[diouxXeEfgGcsp]|%\d")
_ACCELERATOR = re.compile(r"&(.)")


def conversions(text):
    return [c for c in _CONVERSION.findall(text) if c != "%%"]


def accelerators(text):
    return sorted(c.lower() for c in _ACCELERATOR.findall(text.replace("&&", "")))


class LanguageFiles(unittest.TestCase):
    def check_file(self, name):
        found, problems = lang_keys.scan(name)
        self.assertEqual(problems, [], f"{name}: reads the scan cannot place")
        sections = read_ini(DATA / name)
        read = {(sec.lower(), key.lower()): defaults for (sec, key), defaults in found.items()}
        for language in ("english_", "schinese_"):
            held = {(s[len(language):], k) for s, keys in sections.items() if s.startswith(language) for k in keys}
            unread = sorted(held - set(read))
            self.assertEqual(unread, [], f"{name}: [{language}...] keys nobody reads")
        for (sec, key), defaults in sorted(found.items()):
            lsec, lkey = sec.lower(), key.lower()
            english = sections.get("english_" + lsec, {}).get(lkey)
            want = lang_keys.english_text(name, sec, key, defaults)
            with self.subTest(file=name, section=sec, key=key):
                self.assertLessEqual(len("schinese_" + sec), 39, "section name longer than the reader keeps")
                self.assertEqual(english, want, "English text differs from the default the code compiles in")
                chinese = sections.get("schinese_" + lsec, {}).get(lkey)
                if any("\n" in d for d in defaults):
                    # A line break cannot stand in a file: the default shows.
                    self.assertIsNone(chinese, "a text with a line break the file cannot hold")
                    continue
                self.assertIsNotNone(chinese, "no Simplified Chinese text")
                for source in [want] if want is not None else defaults:
                    self.assertEqual(conversions(chinese), conversions(source), f"conversions of {source!r}")
                    self.assertEqual(accelerators(chinese), accelerators(source), f"accelerators of {source!r}")
                    # Choice lists split at ";": the same number of choices.
                    self.assertEqual(chinese.count(";"), source.count(";"), f"choices of {source!r}")

    def test_every_file(self):
        for name in lang_keys.FILES:
            with self.subTest(file=name):
                self.check_file(name)

    def test_no_file_ships_unchecked(self):
        shipped = sorted(p.name for p in DATA.glob("*_LANG.ini"))
        self.assertEqual(shipped, sorted(lang_keys.FILES))


class Placeholders(unittest.TestCase):
    # The checker itself: what it must tell apart.
    def test_table(self):
        cases = [
            ("Unknown Error(%d).", "未知错误(%d)。", True),
            ("between %.3f and %.3f.", "在 %.3f 与 %.3f 之间。", True),
            ("between %.3f and %.3f.", "在 %f 与 %.3f 之间。", False),
            ("%s is connected to %s!", "%s 已连接到 %s！", True),
            ("%s is connected to %s!", "%s 已连接！", False),
            ("The password file %1 does not exist. Run %2", "密码文件 %1 不存在。请运行 %2", True),
            ("Humidity(%RH)", "湿度(%RH)", True),
            ("&Open...", "打开(&O)...", True),
            ("&Open...", "打开(&P)...", False),
            ("&Open...", "打开...", False),
        ]
        for english, chinese, same in cases:
            with self.subTest(english=english, chinese=chinese):
                kept = conversions(english) == conversions(chinese) and accelerators(english) == accelerators(chinese)
                self.assertEqual(kept, same)


if __name__ == "__main__":
    unittest.main()
