#!/usr/bin/python3
"""Which language texts each program reads, found where the code reads them.

Every text a window shows is read with a section, a key and the English
default compiled in beside it. The readers differ from module to module (a
table of key and default, a call with both, a call with the key alone whose
default sits in the module's table), so each language file names the source
files whose reads it answers, the section each file reads by default and the
keys read under another section. A key that follows one of these forms is
found without any change here: a new text only needs its lines in the file
(its English default and its Chinese). Dialogs and menus translated as a
whole by control or command id are listed here by id, one line a control.
"""
import re
from pathlib import Path

# A C++ string literal, adjacent literals joined.
_LIT = r'"(?:[^"\\\n]|\\.)*"(?:\s*"(?:[^"\\\n]|\\.)*")*'
_KEY = r'[A-Za-z][A-Za-z0-9_]*'
_SEQ = re.compile(r'(?:(\w+)\s*\(\s*)?"(' + _KEY + r')"\s*,\s*(' + _LIT + r')(?:\s*,\s*(' + _LIT + r'))?')
_CHOICE = r'(?:[^,;?()]*\?\s*)?'
_LOAD_TEXTS = re.compile(r'\bLoadTexts\([^;]*?,\s*' + _CHOICE + r'"(' + _KEY + r')"(?:\s*:\s*"(' + _KEY + r')")?\s*,\s*' +
                         _CHOICE + r'(' + _LIT + r')(?:\s*:\s*(' + _LIT + r'))?\s*\)')
_CALL = re.compile(r'\b(\w+)\s*\(\s*"(' + _KEY + r')"\s*[,)]')


def literal(text):
    parts = re.findall(r'"((?:[^"\\\n]|\\.)*)"', text)
    out = "".join(parts)
    return re.sub(r'\\(u[0-9a-fA-F]{4}|x[0-9a-fA-F]{2}|.)', _unescape, out)


def _unescape(m):
    e = m.group(1)
    if e[0] in "ux":
        return chr(int(e[1:], 16))
    return {"n": "\n", "t": "\t", "r": "\r"}.get(e, e)


# Calls whose first literal is not a language key.
_NOT_READERS = {
    "setProperty", "setObjectName", "property", "Attribute", "QueryIntAttribute", "IntAttribute",
    "QueryDoubleAttribute", "FirstChildElement", "getInt", "getString", "FindEntry", "Path", "fill",
    "setDefaultSuffix", "visibility", "setLayer", "layer", "addLayer", "f", "QLabel", "setWindowTitle",
    "EnglishOf", "small", "big", "heading", "noteFont", "status", "arg",
    "QString", "QStringLiteral", "string", "string_view", "strcmp", "compare", "find", "contains",
}

# A source is (path, the section its reads use, the call names that take a
# key first, {key: section} for keys it reads under another section), and
# optionally (start, stop) patterns bounding the part it stands for.
M = "modules/"
LINK_ERRORS = (M + "common/modkit_ui/src/link_error_box.cpp", "main", set(), {})
PROCESS_DLG = (M + "common/modkit_ui/src/process_dlg.cpp", "dlg_process", set(), {})
RENAME_DLG = (M + "common/modkit_ui/src/rename_dlg.cpp", "dlg_rename", set(), {})
COMM = {"download": "comm_thread", "parsing": "comm_thread", "upload": "comm_thread",
        "precommand": "comm_thread"}


def tree(folder, section, readers=frozenset(), moved=None, skip=()):
    """Every source under a folder, tests and fuzzers left out."""
    out = []
    for f in sorted(Path(ROOT, folder).rglob("*")):
        rel = f.relative_to(ROOT).as_posix()
        if f.suffix not in (".cpp", ".h") or "/tests/" in rel or "/fuzz/" in rel or rel in skip:
            continue
        out.append((rel, section, set(readers), dict(moved or {})))
    return out


ROOT = Path(__file__).resolve().parents[2]

DIALOGS_LOGBOOK = M + "logbook/ui/src/dialogs.cpp"
DIALOGS_CALREPORT = M + "calreport/ui/dialogs.cpp"


def dialog(dialog_id, title, controls):
    """The keys a dialog translated as a whole reads: its title and each control's text."""
    out = {(f"DLG_{dialog_id}", f"IDD{dialog_id}_Title"): [title]}
    for control, text in controls.items():
        out[(f"DLG_{dialog_id}", f"IDD{dialog_id}_{control}")] = [text]
    return out


def menu(items):
    """The keys a menu translated as a whole reads, by command id (a drop-down by its first item's)."""
    return {("MENU", f"IDR_{item}"): [text] for item, text in items.items()}


def region(source, section, start, stop):
    """A source whose part from start to stop reads another section."""
    return (source[0], section, source[2], source[3], (start, stop))


def split(sources, path, parts):
    out = [s for s in sources if s[0] != path]
    base = next(s for s in sources if s[0] == path)
    return out + [region(base, sec, a, b) for sec, a, b in parts]


# Each language file: the sources whose reads it answers, the sections named
# at the calls (besides each source's own), and the defaults the code
# computes rather than writes at the call.
FILES = {
    "VEL2_LANG.ini": dict(sources=[
        ("host/ui/src/main_window.cpp", "main", {"mainText"}, {}),
        ("host/ui/src/about_dialog.cpp", "dlg_about", {"text"}, {}),
        ("host/ui/src/setup_dialog.cpp", "dlg_options", {"text"}, {}),
        ("host/ui/src/wait_dialog.cpp", "dlg_wait", set(), {}),
        ("host/ui/src/login_dialogs.cpp", "dlg_login", {"text"}, {}, (None, r"bool PasswordFileChangeable")),
        ("host/ui/src/login_dialogs.cpp", "dlg_password", {"text"}, {}, (r"bool PasswordFileChangeable", None)),
        ("host/ui/src/detection_dialog.cpp", "dlg_autodetect", {"text"}, {}, (None, r"DeviceLocationDialog::DeviceLocationDialog")),
        ("host/ui/src/detection_dialog.cpp", "dlg_detectonopen", {"text"}, {}, (r"DeviceLocationDialog::DeviceLocationDialog", None)),
        # Both dialogs build their list with the base's columns, each from its own section.
        ("host/ui/src/detection_dialog.cpp", "dlg_detectonopen", {"text"}, {},
         (r"void DetectionDialogBase::makeList", r"void DetectionDialogBase::startPass")),
        ("host/ui/src/fleet_dialog.cpp", "main", set(), {}),
    ],
        # Dialogs translated as a whole, a key per control id: the texts the
        # dialog is built with are the defaults (edit fields are left out).
        computed=dialog(5013, "Tendwell Service", {1070: "Save to database", 1066: "Tendwell Service URL",
                                                   1069: "User authentication", 1067: "User Name", 1068: "Password",
                                                   1: "OK", 2: "Cancel"})
        | dialog(551, "Proxy Server", {1022: "Enable Proxy Server", 1170: "IP Address", 1171: "Port",
                                       1024: "Enable Authentication", 1172: "User Name", 1173: "Password",
                                       1: "OK", 2: "Cancel"})),
    # A bounded text with "%s" takes each bound in the rule's own number
    # format, so the file holds those forms rather than the built-in ones.
    # The configuration modules also take each page's texts from a section
    # "ctrl_<family>" (keys "<id>" and "<id>_c"), one per page description
    # "<family>_disp" in the data folder named by pages.
    "cfgpro_LANG.ini": dict(sources=tree(M + "cfgpro", "main", {"Read", "read"}, COMM) + [LINK_ERRORS, PROCESS_DLG],
                            pages="velconfig2",
                            fields=[M + "cfgpro/module/include/cfgpro/user_messages.h"], ignore={"Slave"},
                            english={("main", "range_err_1"): "The value should be between %s and %s.",
                                     ("main", "range_err_3"): "The value should be more than %s.",
                                     ("main", "range_err_5"): "The value should be less than %s."}),
    "cfgbasic_LANG.ini": dict(sources=tree(M + "cfgbasic", "main", {"Text", "text_"}, COMM) + [LINK_ERRORS, PROCESS_DLG],
                              pages="velconfig"),
    "logbook_LANG.ini": dict(
        sources=split(tree(M + "logbook", "main", {"Text", "text"}, COMM), DIALOGS_LOGBOOK, [
            ("main", None, r"CEventListDlg::CEventListDlg"),
            ("dlg_eventlist", r"CEventListDlg::CEventListDlg", r"struct OptionBox"),
            ("dlg_export_opt", r"struct OptionBox", None)]) + [LINK_ERRORS, PROCESS_DLG, RENAME_DLG],
        # The graph's properties dialog and context menu, translated as a whole.
        computed=dialog(432, "General", {4000: "Color", 4002: "Hide", 4008: "Show", 4007: "Hide All",
                                         4003: "Show All", 4006: "Show Grid", 4004: "Point Marks",
                                         4005: "Trace Mouse Coordinates", 4009: "Sensor Selection",
                                         4010: "Sensor Name"})
        | menu({4097: "Point Marks", 4098: "Scatter Graph", 4099: "Trace Mouse Coordinates", 4100: "Axis",
                "POPUP_4103": "Fit...", 4103: "Width", 4104: "Height", 4105: "Page", 4107: "Properties",
                4111: "Split by sensor", 4112: "Filter", 4108: "Copy Graph", 4109: "Export Graph",
                4110: "Print Graph"})),
    "calreport_LANG.ini": dict(
        sources=split(tree(M + "calreport/ui", "main", {"Main", "t"}, COMM) + tree(M + "calreport/src", "main", {"text"}, COMM)
                      + tree(M + "calreport/core", "report", {"L", "Text"}), DIALOGS_CALREPORT, [
            ("main", None, r"CEventListDlg::CEventListDlg"),
            ("dlg_eventlist", r"CEventListDlg::CEventListDlg", r"CExportOption::CExportOption"),
            ("dlg_export_opt", r"CExportOption::CExportOption", None)]) + [LINK_ERRORS, PROCESS_DLG],
        sections=["report"],
        computed={("report", "alarm_settings"): ["Alarm Settings:", "Alarm Settings"],
                  ("report", "cal_date"): ["Cal. Date"]},
        ignore={"csv", "rtf"}),
    # The package's own INI keys are no texts.
    "fwload_LANG.ini": dict(sources=tree(M + "fwload", "main", {"T", "Text"}, {"upload_firmware": "dlg_process"},
                                         skip={M + "fwload/core/src/package_info.cpp"})
                            + [LINK_ERRORS, PROCESS_DLG]),
    "gaslib_LANG.ini": dict(sources=tree(M + "gaslib", "main", {"T", "Text"}, COMM) + [LINK_ERRORS, PROCESS_DLG]),
    "lumidgas_LANG.ini": dict(sources=tree(M + "lumidgas", "main", {"T", "Text"}, COMM) + [LINK_ERRORS, PROCESS_DLG]),
    "usertool_LANG.ini": dict(sources=tree(M + "usertool", "main", {"T", "Text"}, {"running": "dlg_wait", "cancel": "dlg_wait"})
                              + [LINK_ERRORS],
                              sections=["dlg_wait"]),
    "dosecalc_LANG.ini": dict(sources=tree(M + "dosecalc", "main", {"T", "Text"}, {})),
}


def _sources_text(root, path, start, stop):
    text = Path(root, path).read_text(encoding="utf-8")
    text = re.sub(r'(?m)^\s*//[^\n]*', '', text)
    # Settings files are INI files as well; their reads are not texts.
    text = re.sub(r'(?m)^[^\n]*\bini::[^\n]*$', '', text)
    if start:
        text = text[re.search(start, text).start():]
    if stop:
        text = text[:re.search(stop, text).start()]
    return text


def collect(root, sources, extra_sections=(), computed=None, ignore=(), field_headers=()):
    """{(section, key): [defaults]} for the sources, and the problems found."""
    fields = {}
    for header in field_headers:
        for m in re.finditer(r'std::string\s+(\w+)\s*=\s*(' + _LIT + r')\s*;',
                             Path(root, header).read_text(encoding="utf-8")):
            fields[m.group(1)] = literal(m.group(2))
    sections = {s[1] for s in sources} | set(extra_sections)
    for s in sources:
        sections |= set(s[3].values())
    found, bare, problems = {}, set(), []

    # A key may be read with more than one default (one per use).
    def add(path, sec, key, value):
        values = found.setdefault((sec, key), [])
        if value not in values:
            values.append(value)

    for source in sources:
        path, section, readers, moved = source[:4]
        start, stop = (source[4] if len(source) > 4 else (None, None))
        text = _sources_text(root, path, start, stop)
        # The progress dialog's caption: its key and default at the call.
        def caption(m):
            keys, texts = [m.group(1), m.group(2)], [m.group(3), m.group(4)]
            for k, t in zip(keys, texts):
                if k:
                    add(path, "dlg_process", k, literal(t))
            return ""
        text = _LOAD_TEXTS.sub(caption, text)
        for m in _SEQ.finditer(text):
            fn, first, second, third = m.groups()
            if fn in _NOT_READERS or first in ignore:
                continue
            # Three names in a row, or a pair ending a longer list, are a
            # list of names (titles, choices), not a key and its text.
            before = text[:m.start(2)].rstrip()[:-1].rstrip()
            if first not in sections and (third is not None or before.endswith(",") and
                                          before[:-1].rstrip().endswith('"')):
                continue
            if re.fullmatch(r"[a-z][a-z0-9_]*", literal(second)) and first not in sections:
                continue  # a list of names, not a key and its text
            if first in sections and re.fullmatch(r'"' + _KEY + '"', second):
                key = literal(second)
                if third is not None:
                    add(path, first, key, literal(third))
                else:
                    bare.add((first, key, path))
            else:
                add(path, moved.get(first, section), first, literal(second))
        # Texts kept in fields whose initialisers hold the defaults.
        for m in re.finditer(r'\(\s*\w+\.(\w+)\s*,\s*"(' + _KEY + r')"\s*,', text):
            if m.group(1) in fields:
                add(path, moved.get(m.group(2), section), m.group(2), fields[m.group(1)])
        for m in _CALL.finditer(text):
            fn, key = m.groups()
            if fn in readers and key not in sections:
                bare.add((moved.get(key, section), key, path))
    for (sec, key), values in (computed or {}).items():
        for v in values:
            add("computed", sec, key, v)
    for sec, key, path in sorted(bare):
        if (sec, key) in found:
            continue
        others = [vs for (s, k), vs in found.items() if k == key]
        if len(others) == 1:
            found[(sec, key)] = list(others[0])
        else:
            problems.append(f"{path}: [{sec}] {key} is read with no single default: {others}")
    return found, problems


def scan(name):
    spec = FILES[name]
    computed = dict(spec.get("computed", {}))
    return collect(ROOT, spec["sources"], spec.get("sections", ()), computed, spec.get("ignore", ()),
                   spec.get("fields", ()))


def english_text(name, section, key, defaults):
    """The text the file's English section holds for a key, or None when it holds none."""
    spec = FILES[name]
    if (section, key) in spec.get("english", {}):
        return spec["english"][(section, key)]
    if len(defaults) != 1 or "\n" in defaults[0] or "\r" in defaults[0]:
        return None
    # The reader trims a default's trailing blanks as it trims a value's.
    return defaults[0].rstrip(" \t")


# Run by hand it lists what each file must hold: lang_keys.py [file...]
if __name__ == "__main__":
    import sys
    for name in sys.argv[1:] or FILES:
        found, problems = scan(name)
        print(f"==== {name}")
        for p in problems:
            print("PROBLEM", p)
        for (sec, key), values in sorted(found.items()):
            print(f"[{sec}] {key}=" + " | ".join(values).replace("\n", "\\n"))
