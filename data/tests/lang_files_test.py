#!/usr/bin/python3
"""The shipped language files against the texts the code reads and the
page descriptions they translate.

Each file must hold, in its "english_" sections, every key the code reads
with the English default compiled in beside it, and nothing else; its
"schinese_" sections hold the same keys, and every Chinese text keeps the
conversions, line breaks and accelerators of the English one. A key the code
reads with more than one default (one per use) stays out of the English
sections, so each use keeps its own text.
"""
import importlib.util
import re
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import lang_keys  # noqa: E402

DATA = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(DATA / "velconfig-src"))
import page_texts  # noqa: E402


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


def page_families(name):
    """The families whose page descriptions the file's module reads, by their files' names."""
    folder = lang_keys.FILES[name].get("pages")
    if not folder:
        return []
    return sorted(int(p.name.split("_")[0]) for p in (DATA / folder).glob("*_disp"))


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
        pages = {f"ctrl_{f}" for f in page_families(name)}
        for language in ("english_", "schinese_"):
            held = {(s[len(language):], k) for s, keys in sections.items()
                    if s.startswith(language) and s[len(language):] not in pages for k in keys}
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


# Controls a page writes its caption into, and the one whose text is its items.
_CAPTIONED = {"button", "checkbox", "radiobox", "groupbox", "text", "static"}
_CJK = re.compile(r"[\u3400-\u9fff]")


def description_texts(path):
    """{key: (English text, is a choice list)} of the texts a page description
    shows, read from the description alone; and its repeated pages' copies
    ({id a copy takes: the control it copies})."""
    root = ET.fromstring(path.read_text(encoding="utf-8").lstrip("\ufeff"))
    texts, copies = {}, {}
    for e in root.iter():
        cid = e.get("id")
        if cid is None:
            continue
        if e.tag == "sub":
            texts[cid] = (e.get("name", ""), False)
            if e.get("comment") is not None:
                texts[cid + "_c"] = (e.get("comment"), False)
            count, _, step = e.get("repeat", "1,0").partition(",")
            for c in e.iter():
                if c is not e and c.get("id") is not None and c.tag not in ("get", "set", "print", "label"):
                    for r in range(1, int(count)):
                        copies[str(int(c.get("id")) + r * int(step or 0))] = c.get("id")
        elif e.tag in _CAPTIONED:
            texts[cid] = (e.get("name", ""), False)
        elif e.tag == "datetime" or e.tag in ("edit", "spinedit") and (
                e.get("enable") == "0" or {"isint", "min", "max", "id4min", "id4max"} & set(e.keys())):
            # A field whose name the summary shows, and whose text can never
            # reach the instrument: a number field, a read-only one, a date.
            texts[cid] = (e.get("name", ""), False)
        elif e.tag == "combo" and e.get("items"):
            texts[cid] = (e.get("items"), True)
    return texts, copies


# The column titles cfgpro reads from its page sections: "<table>_Col<i>" for
# the tables' columns (the bottle table's from 2; 1 titles no column), the
# sensor tables' own forms.
COLUMN_KEYS = {"cfgpro_LANG.ini": [f"{table}{i}" for table, first, last in [
    ("CustomGas_Col", 1, 13), ("CustomGas2_Col", 1, 16), ("CalRef_Col", 1, 13), ("GasBottle_Col", 2, 6),
    ("MyGas_Col", 1, 3), ("LastTen_Col", 1, 3), ("Glance_Col", 1, 2), ("Message_Col", 1, 1),
    ("SensorOrder_Col", 1, 2), ("Remote_Message_Col", 1, 2), ("Sensor_CrossCal", 1, 3), ("Sensor_Col", 1, 3)]
    for i in range(first, last + 1)]}


def load(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


class PageTexts(unittest.TestCase):
    """The page texts of the configuration modules: keys of the shipped pages,
    Chinese wherever a page shows a word, and written by the generator."""

    def test_each_key_is_a_text_of_its_page_description_and_each_text_has_one(self):
        names = [n for n in lang_keys.FILES if lang_keys.FILES[n].get("pages")]
        self.assertEqual(sorted(names), ["cfgbasic_LANG.ini", "cfgpro_LANG.ini"])
        for name in names:
            sections = read_ini(DATA / name)
            folder = DATA / lang_keys.FILES[name]["pages"]
            families = page_families(name)
            self.assertTrue(families, folder)
            # English shows the descriptions' own texts: no section may change them.
            self.assertEqual([s for s in sections if s.startswith("english_ctrl_")], [], name)
            self.assertEqual(sorted(s for s in sections if s.startswith("schinese_ctrl_")),
                             sorted(f"schinese_ctrl_{f}" for f in families), name)
            kept, translated = set(), set()
            for family in families:
                texts, copies = description_texts(folder / f"{family}_disp")
                held = sections[f"schinese_ctrl_{family}"]
                # The grids' and lists' column titles, as many as each table has.
                titles = {k for k in held if not re.fullmatch(r"\d+(_c)?", k)}
                self.assertEqual(sorted(titles), sorted(k.lower() for k in COLUMN_KEYS.get(name, [])), "column titles")
                with self.subTest(file=name, family=family):
                    shown = {k for k, (t, _) in texts.items() if re.search(r"[A-Za-z]", t)}
                    self.assertEqual(sorted(set(held) - shown - titles), [], "keys that name no text of the pages")
                    self.assertEqual(sorted(shown - set(held)), [], "page texts without Chinese")
                    # A copy of a repeated page looks its texts up by the copy's id.
                    self.assertEqual(sorted(k for k in held if k in copies), [], "keys a page copy takes")
                for key, chinese in held.items():
                    if key not in texts:
                        continue
                    english, choices = texts[key]
                    with self.subTest(file=name, family=family, key=key, english=english):
                        if choices:
                            self.assertEqual(chinese.count("||"), english.count("||"), "choices")
                        self.assertEqual(chinese.count("%d"), english.count("%d"))
                        if "(" in english:
                            # The module writes a unit between a caption's brackets.
                            self.assertEqual(chinese.count("("), english.count("("))
                        if not key.endswith("_c") and key.endswith("00"):
                            self.assertLessEqual(len(chinese.encode("utf-16-le")) // 2, 49, "page name cut")
                        if _CJK.search(chinese):
                            translated.add(english)
                        else:
                            self.assertEqual(chinese, english, "neither Chinese nor kept as it is")
                            kept.add(english)
            with self.subTest(file=name):
                self.assertEqual(sorted(kept & translated), [], "texts kept on one page, translated on another")

    def test_the_files_hold_what_the_generator_writes_now(self):
        for name, descriptions in page_texts.shipped().items():
            with self.subTest(file=name):
                held = page_texts.held_block((DATA / name).read_text(encoding="utf-8"))
                self.assertIsNotNone(held, "no generated page texts")
                self.assertEqual(held, page_texts.file_block(name, descriptions), "rerun data/velconfig2-src/make_disp.py "
                                 "and data/velconfig-src/make_disp.py")

    def test_the_shipped_descriptions_are_what_their_builders_write(self):
        first = load(DATA / "velconfig-src" / "make_disp.py", "make_disp")
        second = load(DATA / "velconfig2-src" / "make_disp.py", "make_disp2")
        for fid in (66, 72, 22):
            with self.subTest(family=fid):
                self.assertEqual((DATA / "velconfig" / f"{fid}_disp").read_text(encoding="utf-8"), first.build(fid))
        for family in second.FAMILIES:
            with self.subTest(family=family):
                self.assertEqual((DATA / "velconfig2" / f"{family}_disp").read_text(encoding="utf-8"),
                                 second.text(second.build(), family))

    def test_the_column_titles_are_the_ones_the_code_compiles_in(self):
        found = dict(page_texts.column_titles("cfgpro_LANG.ini"))
        for key, english in [("CustomGas_Col1", "Gas Name"), ("CustomGas_Col13", "Span"),
                             ("CustomGas2_Col5", "CF 9.8 7R"), ("CalRef_Col13", "Span H"),
                             ("GasBottle_Col2", "Gas Name"), ("GasBottle_Col6", "Soak Time(Sec.)"),
                             ("LastTen_Col3", "Gas Name"), ("Glance_Col2", "Selected"),
                             ("Remote_Message_Col1", "Time"), ("Sensor_CrossCal3", "Calibration time(s)"),
                             ("Sensor_Col3", "Sensor SN")]:
            self.assertEqual(found.get(key), english, key)
        self.assertEqual(sorted(found), sorted(COLUMN_KEYS["cfgpro_LANG.ini"]))

    def test_the_generator(self):
        table = {"Sensor %d": "传感器 %d", "Mode": "模式", "Low": "低", "Sensor %d|Low": "低报警", "Off": "关",
                 "On": "开", "Pages": "页面", "One page.": "一页。"}

        def page(body, repeat=""):
            return (f'<content><sub id="1000" name="Pages" comment="One page."><sub id="3000" name="Sensor %d" '
                    f'comment=""{repeat}>{body}</sub></sub></content>')

        cases = [
            # Captions, a numbered caption, a page's own word, a combo's items.
            (page('<text id="3001" name="Sensor 2" left="0" top="0" right="1" bottom="1"/>'
                  '<radiobox id="3002" name="Low" left="0" top="0" right="1" bottom="1"/>'
                  '<combo id="3003" name="Mode" items="Off||On||5" left="0" top="0" right="1" bottom="1"/>'),
             ["1000=页面", "1000_c=一页。", "3000=传感器 %d", "3001=传感器 2", "3002=低报警", "3003=关||开||5"]),
            # A text field's name would be written into it, a combo without
            # items is filled by the module, a grid's name is not shown; texts
            # without words stay. A number field's or read-only field's name
            # takes its Chinese.
            (page('<edit id="3001" name="Mode" left="0" top="0" right="1" bottom="1"/>'
                  '<combo id="3002" name="Mode" left="0" top="0" right="1" bottom="1"/>'
                  '<gridctrl id="3003" name="Mode" left="0" top="0" right="1" bottom="1"/>'
                  '<text id="3004" name="-" left="0" top="0" right="1" bottom="1"/>'
                  '<edit id="3005" name="Mode" min="0" left="0" top="0" right="1" bottom="1"/>'
                  '<edit id="3006" name="Mode" enable="0" left="0" top="0" right="1" bottom="1"/>'
                  '<spinedit id="3007" name="Mode" enable="1" left="0" top="0" right="1" bottom="1"/>'),
             ["1000=页面", "1000_c=一页。", "3000=传感器 %d", "3005=模式", "3006=模式"]),
            (page('<text id="3001" name="Span" left="0" top="0" right="1" bottom="1"/>'
                  '<text id="3002" name="Drift 2" left="0" top="0" right="1" bottom="1"/>'),
             page_texts.Untranslated("Drift 2")),
            # A copy of the repeated page would take 3101's text.
            (page('<text id="3001" name="Low" left="0" top="0" right="1" bottom="1"/>'
                  '<text id="3101" name="Low" left="0" top="0" right="1" bottom="1"/>', ' repeat="2,100"'),
             ValueError("takes id 3101")),
        ]
        for description, want in cases:
            with self.subTest(want=want):
                if isinstance(want, Exception):
                    with self.assertRaises(type(want)) as caught:
                        page_texts.block({7: description}, table)
                    for word in str(want).split(", "):
                        self.assertIn(word, str(caught.exception))
                    if isinstance(want, page_texts.Untranslated):
                        self.assertIn("Span", str(caught.exception))
                else:
                    lines = page_texts.block({7: description}, table).splitlines()
                    self.assertEqual(lines, [page_texts.BEGIN, "[schinese_ctrl_7]"] + want + [page_texts.END])


if __name__ == "__main__":
    unittest.main()
