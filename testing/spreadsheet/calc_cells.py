#!/usr/bin/python3
"""Opens text exports in LibreOffice Calc and prints every cell Calc made.

calc_cells.py comma=FILE|tab=FILE...

One headless soffice run per separator, with a profile of its own in a
temporary folder and a time limit, imports every FILE as delimited text
(split at commas or at TABs as its argument says, '"' quotes, UTF-16 as the suite's exports are written, formulas evaluated)
and saves it as xlsx; the sheets are read back with zipfile. Prints, per
file, a line "FILE <path>" and then one line per cell, tab-separated:
the reference, "F" when Calc holds a formula there (else "-"), and the
value Calc shows, with TAB, CR and LF escaped as \\t, \\r, \\n. Exits 2 when
soffice fails or leaves a file unconverted.
"""
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

TIMEOUT = 240


def cells_of(xlsx):
    z = zipfile.ZipFile(xlsx)
    shared = []
    if 'xl/sharedStrings.xml' in z.namelist():
        x = z.read('xl/sharedStrings.xml').decode('utf-8')
        for si in re.findall(r'<si>(.*?)</si>', x, re.S):
            shared.append(html.unescape(''.join(re.findall(r'<t[^>]*>(.*?)</t>', si, re.S))))
    x = z.read('xl/worksheets/sheet1.xml').decode('utf-8')
    for m in re.finditer(r'<c r="([A-Z]+[0-9]+)"([^>]*?)(?:/>|>(.*?)</c>)', x, re.S):
        ref, attrs, body = m.group(1), m.group(2), m.group(3) or ''
        formula = re.search(r'<f[^>]*>', body) is not None
        v = re.search(r'<v>(.*?)</v>', body, re.S)
        t = re.search(r'<is>(.*?)</is>', body, re.S)
        value = html.unescape(v.group(1)) if v else ''
        if 't="s"' in attrs and v:
            value = shared[int(v.group(1))]
        elif t:
            value = html.unescape(''.join(re.findall(r'<t[^>]*>(.*?)</t>', t.group(1), re.S)))
        yield ref, formula, value


def convert(work, sep, files, status):
    """Converts the files of one separator; prints their cells."""
    inputs = []
    for f in files:
        # A copy with a plain name each: Calc takes the import options given
        # here, never a guess from the export's own extension.
        copy = os.path.join(work, 'in%03d.csv' % len(os.listdir(work)))
        shutil.copyfile(f, copy)
        inputs.append(copy)
    out = os.path.join(work, 'out')
    profile = 'file://' + os.path.join(work, 'profile')
    # Field separator, text quote, character set (65535: UTF-16, its
    # byte order from the mark; headless Calc does not look for one
    # itself), first line, column formats, language, quoted fields as text,
    # special numbers, (export only), (export only), trim spaces, evaluate
    # formulas.
    options = sep + ',34,65535,1,,1033,false,false,false,false,false,true'
    argv = ['soffice', '-env:UserInstallation=' + profile, '--headless', '--norestore',
            '--infilter=Text - txt - csv (StarCalc):' + options, '--convert-to', 'xlsx', '--outdir', out] + inputs
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT,
                       env=dict(os.environ, HOME=work))
    for f, copy in zip(files, inputs):
        xlsx = os.path.join(out, os.path.basename(copy)[:-4] + '.xlsx')
        if not os.path.exists(xlsx):
            print('soffice left %s unconverted: %s' % (f, r.stdout.decode(errors='replace')), file=sys.stderr)
            status = 2
            continue
        print('FILE ' + f)
        for ref, formula, value in cells_of(xlsx):
            value = value.replace('\t', '\\t').replace('\r', '\\r').replace('\n', '\\n')
            print('%s\t%s\t%s' % (ref, 'F' if formula else '-', value))
    return status


def main():
    groups = {'comma': [], 'tab': []}
    for arg in sys.argv[1:]:
        sep, _, f = arg.partition('=')
        if sep not in groups or not f:
            print(__doc__, file=sys.stderr)
            return 2
        groups[sep].append(os.path.abspath(f))
    if not any(groups.values()):
        print(__doc__, file=sys.stderr)
        return 2
    work = tempfile.mkdtemp(prefix='calc-cells-')
    try:
        status = 0
        for sep, code in (('comma', '44'), ('tab', '9')):
            if groups[sep]:
                status = convert(work, code, groups[sep], status)
        return status
    except subprocess.TimeoutExpired:
        print('soffice did not finish within %d s' % TIMEOUT, file=sys.stderr)
        return 2
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
