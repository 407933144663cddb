#!/usr/bin/python3
"""The Simplified Chinese page texts of the shipped page descriptions.

The configuration modules take a page's texts from their language file when
it has them: section "ctrl_<family>" under the language prefix, key "<id>"
for a page's name or a control's caption (a choice list's items, joined by
"||", for a combo box), key "<id>_c" for a page's comment. English needs no
section of its own: without one the page description's texts show.

The module's grids and lists title their columns from the same section, key
"<table>_Col<i>" (and the like), the English title compiled in beside it:
`column_titles` finds them where the code reads them.

The page builders hand the descriptions they write to `write`, which puts
the "schinese_ctrl_<family>" sections between two marker lines of the
module's language file, translated by page_texts_zh.tsv. A text the table
lacks stops the builder with the list of such texts, so a page text added to
a builder is translated before the files are written.

Only texts the module shows get a key. A field's name (an edit's, a spin
edit's, a date field's) names its value in the summary; the second-generation
module keeps a field's key out of the field itself, so a caption never
becomes a value Set sends. A field still gets one only where that text could
never reach the instrument if it were shown there, a field that takes
numbers alone, a read-only one and a date field, as the first-generation
module writes it into the field, where the download's value replaces it. A grid's
or a list's name is no text the page shows (and the page layout looks at a
grid's), and a combo box without items is filled by the module.

  page_texts.py   rewrites the sections from the shipped page descriptions
"""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

HERE = Path(__file__).resolve().parent
DATA = HERE.parent
ROOT = DATA.parent
# The sources whose tables title their columns from the same section
# ("<table>_Col<i>" and the like), by language file.
COLUMN_SOURCES = {"cfgpro_LANG.ini": "modules/cfgpro/items/src"}
TABLE = HERE / "page_texts_zh.tsv"
BEGIN = ("; ---- Page texts, written by data/velconfig-src/page_texts.py from the page"
         " descriptions and page_texts_zh.tsv: change those, not these lines. ----")
END = "; ---- End of the page texts. ----"

# Controls whose caption is the text they show.
CAPTIONED = {"button", "checkbox", "radiobox", "groupbox", "text", "static"}
# Attributes of a field that refuses anything but a number.
NUMERIC = ("isint", "min", "max", "id4min", "id4max")


def named_field(e):
    """A field whose name may take a text of the language file."""
    if e.tag == "datetime":
        return True
    return e.tag in ("edit", "spinedit") and (e.get("enable") == "0" or any(e.get(a) is not None for a in NUMERIC))


_NUMBERED = re.compile(r"(.*\D) (\d+)")


class Untranslated(Exception):
    pass


def read_table(path=TABLE):
    table = {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        parts = line.split("\t")
        if len(parts) != 2 or not parts[0] or not parts[1].strip():
            raise ValueError(f"{path.name}:{number}: not an English text, a tab and its Chinese: {line!r}")
        english, chinese = parts
        if english in table:
            raise ValueError(f"{path.name}:{number}: {english!r} given twice")
        text = english.rpartition("|")[2]
        # The module writes a unit between a caption's last brackets.
        if text.count("%d") != chinese.count("%d") or "(" in text and text.count("(") != chinese.count("("):
            raise ValueError(f"{path.name}:{number}: {chinese!r} keeps not the numbers or the brackets of {english!r}")
        table[english] = chinese
    return table


def is_text(text):
    """A text with a word in it; numbers and dashes read the same in every language."""
    return bool(re.search(r"[A-Za-z]", text))


def translate(text, table, page=""):
    """The Chinese of a page text; a trailing number is looked up as "%d", and
    "<page name>|<text>" comes before the text alone."""
    if page and f"{page}|{text}" in table:
        return table[f"{page}|{text}"]
    if text in table:
        return table[text]
    m = _NUMBERED.fullmatch(text)
    if m and m.group(1) + " %d" in table:
        return table[m.group(1) + " %d"].replace("%d", m.group(2))
    raise Untranslated(text)


def page_texts(description):
    """[(key, English text, is a choice list, the English name of its page)] of a
    page description, in document order."""
    root = ET.fromstring(description.lstrip("\ufeff").encode("utf-8"))
    out = []

    def walk(node, page):
        for e in node:
            cid = e.get("id")
            if e.tag == "sub" and cid is not None:
                if e.get("name"):
                    out.append((cid, e.get("name"), False, page))
                if e.get("comment") is not None:
                    out.append((cid + "_c", e.get("comment"), False, page))
                walk(e, e.get("name", ""))
            elif cid is None:
                continue
            elif (e.tag in CAPTIONED or named_field(e)) and e.get("name"):
                out.append((cid, e.get("name"), False, page))
            elif e.tag == "combo" and e.get("items"):
                out.append((cid, e.get("items"), True, page))

    walk(root, "")
    return out


_LITERAL = r'"((?:[^"\\]|\\.)*)"'
_ONE_TITLE = re.compile(r'\b(?:GridColumnTitle|ColumnTitle|Title)\(\s*ctx\s*,\s*"(\w+)%d"\s*,\s*(\d+)\s*,\s*' + _LITERAL)
_TITLES = re.compile(r'titles\[\]\s*=\s*\{([^}]*)\}')
_TITLES_USED = re.compile(r'InsertColumns\(\s*view\s*,\s*\w+\s*,\s*ctx\s*,\s*"(\w+)%d"\s*,\s*titles\s*,\s*\d+'
                          r'(?:\s*,\s*(\d+))?|Title\(\s*ctx\s*,\s*"(\w+)%d"\s*,\s*i\s*\+\s*1\s*,\s*titles\[i\]')


def column_titles(lang_name):
    """[(key, English title)] of the column titles the module reads from its
    page sections, as its sources give them: a title read by its number, or
    a table of titles numbered from the first key on."""
    folder = COLUMN_SOURCES.get(lang_name)
    out = []
    for path in sorted((ROOT / folder).glob("*.cpp")) if folder else []:
        text = re.sub(r"(?m)//[^\n]*", "", path.read_text(encoding="utf-8"))
        for m in _ONE_TITLE.finditer(text):
            out.append((f"{m.group(1)}{m.group(2)}", m.group(3)))
        for m in _TITLES.finditer(text):
            use = _TITLES_USED.search(text, m.end())
            following = _TITLES.search(text, m.end())
            if not use or following and following.start() < use.start():
                raise ValueError(f"{path.name}: a table of column titles read under no key: {m.group(0)[:60]}")
            prefix, first = (use.group(1), int(use.group(2) or 1)) if use.group(1) else (use.group(3), 1)
            for i, title in enumerate(re.findall(_LITERAL, m.group(1))):
                out.append((f"{prefix}{first + i}", title))
    return out


def _repeated_ids(description):
    """{id a repeated page's control takes past its first copy: (its own id, the page)}."""
    root = ET.fromstring(description.lstrip("\ufeff").encode("utf-8"))
    out = {}
    for sub in root.iter("sub"):
        count, _, step = sub.get("repeat", "1,0").partition(",")
        count, step = int(count), int(step or 0)
        for e in sub.iter():
            if e is sub or e.get("id") is None or e.tag in ("get", "set", "print", "label"):
                continue
            for r in range(1, count):
                out[int(e.get("id")) + r * step] = (e.get("id"), sub.get("id"))
    return out


def section(family, description, table, missing, columns=()):
    """The lines of [schinese_ctrl_<family>] (the page texts, then the column
    titles); texts the table lacks go to missing."""
    lines, keys = [f"[schinese_ctrl_{family}]"], {}
    for key, english, choices, page in page_texts(description):
        if key in keys:
            if keys[key] != english:
                raise ValueError(f"family {family}: id {key} names both {keys[key]!r} and {english!r}")
            continue
        keys[key] = english
        pieces = english.split("||") if choices else [english]
        if not any(is_text(p) for p in pieces):
            continue
        try:
            chinese = "||".join(translate(p, table, page) if is_text(p) else p for p in pieces)
        except Untranslated as e:
            missing.add(str(e))
            continue
        lines.append(f"{key}={chinese}")
    for key, english in columns:
        if key in keys:
            raise ValueError(f"family {family}: column title {key} given twice")
        keys[key] = english
        try:
            lines.append(f"{key}={translate(english, table)}")
        except Untranslated as e:
            missing.add(str(e))
    # A repeated page's copies look their controls' texts up by their own
    # ids: none of those may be the key of another text.
    for taken, (own, page) in _repeated_ids(description).items():
        if str(taken) in keys:
            raise ValueError(f"family {family}: a copy of control {own} of page {page} takes id {taken}, "
                             f"which has the text {keys[str(taken)]!r}")
    return lines


def block(descriptions, table=None, columns=()):
    """The generated part of a language file: {family: description} and the
    column titles -> text."""
    table = read_table() if table is None else table
    missing, out = set(), [BEGIN]
    for family, description in descriptions.items():
        out += section(family, description, table, missing, columns) + [""]
    if missing:
        raise Untranslated("page texts without a Simplified Chinese text in "
                           f"{TABLE.name}:\n" + "\n".join(f"  {t}" for t in sorted(missing)))
    return "\n".join(out[:-1] + [END]) + "\n"


def file_block(lang_name, descriptions):
    """What the generator writes into data/<lang_name> for the descriptions."""
    return block(descriptions, columns=column_titles(lang_name))


def held_block(text):
    """The generated part a language file holds, or None."""
    start = text.find(BEGIN)
    stop = text.find(END, start)
    if start < 0 or stop < 0:
        return None
    return text[start:stop + len(END)] + "\n"


def write(lang_name, descriptions):
    """Puts the page texts into data/<lang_name>, in place of the ones it holds."""
    try:
        new = file_block(lang_name, descriptions)
    except Untranslated as e:
        sys.exit(f"{lang_name}: {e}")
    path = DATA / lang_name
    text = path.read_text(encoding="utf-8")
    old = held_block(text)
    if old is None:
        text = text.rstrip("\n") + "\n\n" + new
    else:
        text = text.replace(old, new)
    path.write_text(text, encoding="utf-8")


def shipped():
    """{language file: {family: description}} as the shipped data folders hold them."""
    def read(folder, families):
        return {f: (DATA / folder / f"{f}_disp").read_text(encoding="utf-8") for f in families}
    return {"cfgpro_LANG.ini": read("velconfig2", (5, 3)), "cfgbasic_LANG.ini": read("velconfig", (66, 72, 22))}


if __name__ == "__main__":
    for name, descriptions in shipped().items():
        write(name, descriptions)
