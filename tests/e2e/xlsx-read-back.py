#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads the spreadsheets back as a spreadsheet program does (zip, then XML) and checks
# the cell types: names are text, never formulas; sizes and pages are numbers; dates are
# date cells. Then quorvel-count's --xlsx, --summary-json, --by-folder and --prices on a
# real folder, and a bad price list refused before anything is counted.
# Usage: xlsx-read-back.py XLSX_SAMPLE QUORVEL_COUNT FIXTURES   (run with TZ=UTC)
import datetime
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def unescape(text):
    # As spreadsheet programs read text: "_xHHHH_" is the character HHHH.
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def read_sheets(path):
    book = zipfile.ZipFile(path)
    names = [s.get("name") for s in ET.fromstring(book.read("xl/workbook.xml")).iter(
        "{%s}sheet" % NS["m"])]
    shared = []
    if "xl/sharedStrings.xml" in book.namelist():
        for si in ET.fromstring(book.read("xl/sharedStrings.xml")).findall("m:si", NS):
            shared.append(unescape("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"]))))
    styles = ET.fromstring(book.read("xl/styles.xml"))
    formats = {int(f.get("numFmtId")): f.get("formatCode") for f in styles.iter(
        "{%s}numFmt" % NS["m"])}
    xfs = [int(x.get("numFmtId", "0")) for x in styles.find("m:cellXfs", NS)]
    sheets = {}
    for index, name in enumerate(names, 1):
        xml = book.read("xl/worksheets/sheet%d.xml" % index)
        root = ET.fromstring(xml)
        cells = {}
        for c in root.iter("{%s}c" % NS["m"]):
            kind = c.get("t", "n")
            formula = c.find("m:f", NS)
            if kind == "inlineStr":
                value = unescape("".join(t.text or "" for t in c.iter("{%s}t" % NS["m"])))
            elif kind == "s":
                value = shared[int(c.find("m:v", NS).text)]
            else:
                v = c.find("m:v", NS)
                value = float(v.text) if v is not None else None
            style = formats.get(xfs[int(c.get("s", "0"))], "")
            cells[c.get("r")] = (kind, value, formula is not None, style)
        sheets[name] = (root, cells)
    return names, sheets


def serial(text):
    when = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")
    return (when - datetime.datetime(1899, 12, 30)).total_seconds() / 86400


def is_text(cell, expected):
    return cell is not None and cell[0] in ("inlineStr", "s", "str") and cell[1] == expected \
        and not cell[2]


sample, count, fixtures = sys.argv[1:4]
work = tempfile.mkdtemp(prefix="xlsx-read-back-")
try:
    out = os.path.join(work, "sample.xlsx")
    subprocess.run([sample, out], check=True)
    names, sheets = read_sheets(out)
    check(names == ["Files", "Summary"], "sheets are Files and Summary: %r" % names)
    root, files = sheets["Files"]
    check(not any(c[2] for c in files.values()), "no cell of Files holds a formula")
    for ref, name in [("B2", "/box/=1+1.pdf"), ("B3", "+cmd|' /C calc'!A0"), ("B4", "-2+3"),
                      ("B5", "@SUM(A1:A9)"), ("B6", "/box/\ufffd\ufffd.pdf"),
                      ("B8", "/box/_x0041_x0042_\x01_x005f_.pdf")]:
        check(is_text(files.get(ref), name), "%s is the text %r: %r" % (ref, name, files.get(ref)))
    check(files.get("C2", (None, None))[0:2] == ("n", 1024.0), "C2 size is a number: %r" %
          (files.get("C2"),))
    check(files.get("E2", (None, None))[0:2] == ("n", 3.0), "E2 pages is a number: %r" %
          (files.get("E2"),))
    for ref, text in [("F2", "2026-01-02 03:04:05"), ("F3", "1999-12-31 23:59:59"),
                      ("G2", "2026-12-16 12:00:00")]:
        cell = files.get(ref)
        check(cell is not None and cell[0] == "n" and abs(cell[1] - serial(text)) < 1e-6
              and "yy" in cell[3], "%s is the date %s: %r" % (ref, text, cell))
    check("F4" not in files, "an empty date stays empty: %r" % (files.get("F4"),))
    check(is_text(files.get("F5"), "not a date"), "a cell that is not a date stays text: %r" %
          (files.get("F5"),))
    check(is_text(files.get("H1"), "A4 eq.") and is_text(files.get("J1"), "Colour pages"),
          "the page facts have their columns: %r %r" % (files.get("H1"), files.get("J1")))
    check(files.get("H7", (None, None))[1] == 4.0 and files.get("J7", (None, None))[1] == 1.0
          and files.get("K7", (None, None))[1] == 3.0,
          "row 7's facts: %r %r %r" % (files.get("H7"), files.get("J7"), files.get("K7")))
    autofilter = root.find("m:autoFilter", NS)
    check(autofilter is not None and autofilter.get("ref") == "A1:L8",
          "the header row is filtered: %r" % (autofilter.attrib if autofilter is not None else None))
    pane = root.find("m:sheetViews/m:sheetView/m:pane", NS)
    check(pane is not None and pane.get("state") == "frozen" and pane.get("ySplit") == "1",
          "the header row is frozen: %r" % (pane.attrib if pane is not None else None))
    widths = {int(c.get("min")): float(c.get("width")) for c in root.iter("{%s}col" % NS["m"])}
    check(widths.get(2, 0) >= len("+cmd|' /C calc'!A0"), "the names' column fits: %r" % widths)
    _, summary = sheets["Summary"]
    texts = [c[1] for c in summary.values() if c[0] != "n"]
    numbers = [c[1] for c in summary.values() if c[0] == "n"]
    check("Price estimate" in texts and "Folders" in texts, "the summary's tables: %r" % texts)
    # 8 pages of no size read at 0.10, 3 A4 at 0.05 and 1 A4 colour at 0.25.
    check(any(abs(n - 1.20) < 1e-9 for n in numbers), "the estimate's total 1.20: %r" % numbers)
    check(not any(c[2] for c in summary.values()), "no cell of Summary holds a formula")

    # The command line on a real folder.
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "sub"))
    shutil.copy(os.path.join(fixtures, "three-pages.pdf"), os.path.join(tree, "=1+1.pdf"))
    shutil.copy(os.path.join(fixtures, "three-pages.pdf"), os.path.join(tree, "sub", "@x.pdf"))
    prices = os.path.join(work, "prices.ini")
    with open(prices, "w") as f:
        f.write("currency = EUR\nbw.other = 0.035\nfile = 0.5\n")
    xlsx = os.path.join(work, "out.xlsx")
    summary_json = os.path.join(work, "summary.json")
    run = subprocess.run([count, "-r", "--by-folder", "--prices", prices, "--xlsx", xlsx,
                          "--summary-json", summary_json, tree], capture_output=True)
    check(run.returncode == 0, "quorvel-count ends 0: %d %r" % (run.returncode, run.stderr))
    lines = run.stdout.decode().split("\n")
    totals = [i for i, line in enumerate(lines) if line.startswith("Items: ")]
    check(totals and lines[totals[0]] == "Items: 2  Pages: 6", "the totals line: %r" % lines)
    after = lines[totals[0] + 1:] if totals else []
    check(after[:3] == ["Files\tPages\tA4 eq.\tColour pages\tB/W pages\tNot checked\tFolder",
                        "2\t6\t0.00\t0\t0\t6\t" + tree, "1\t3\t0.00\t0\t0\t3\t" + tree + "/sub"],
          "folder lines after the totals: %r" % after)
    # 6 pages at 0.035 (0.21) and two files at 0.50.
    check("\t\t1.21\tTotal" in after[3:], "the estimate after the folders: %r" % after)
    names, sheets = read_sheets(xlsx)
    _, files = sheets["Files"]
    check(is_text(files.get("B2"), os.path.join(tree, "=1+1.pdf")) or
          is_text(files.get("B3"), os.path.join(tree, "=1+1.pdf")),
          "the command line's names are text: %r %r" % (files.get("B2"), files.get("B3")))
    check(not any(c[2] for c in files.values()), "no formula from the command line")
    mtime = datetime.datetime.utcfromtimestamp(
        os.stat(os.path.join(tree, "=1+1.pdf")).st_mtime).strftime("%Y-%m-%d %H:%M:%S")
    modified = [c for ref, c in files.items() if ref.startswith("G") and ref != "G1"]
    check(modified and all(c[0] == "n" and abs(c[1] - serial(mtime)) < 2 / 86400
                           for c in modified), "modified dates are date cells: %r" % modified)
    with open(summary_json) as f:
        data = json.load(f)
    check(data["total"]["pages"] == 6 and data["total"]["files"] == 2, "JSON totals: %r" %
          data["total"])
    check([x["path"] for x in data["folders"]] == [tree, tree + "/sub"],
          "JSON folders: %r" % data["folders"])
    check(data["estimate"]["total"] == "1.21", "JSON estimate: %r" % data["estimate"])

    # Folders by their tidied names: "./tree" and an absolute name of the same folder are
    # one folder, the relative name taken in the current folder.
    real = os.path.realpath(tree)
    run = subprocess.run([count, "--by-folder", "./tree//=1+1.pdf", real + "/sub/./@x.pdf"],
                         capture_output=True, cwd=os.path.dirname(real))
    lines = run.stdout.decode().split("\n")
    check(lines[3:6] == ["Files\tPages\tA4 eq.\tColour pages\tB/W pages\tNot checked\tFolder",
                         "2\t6\t0.00\t0\t0\t6\t" + real, "1\t3\t0.00\t0\t0\t3\t" + real + "/sub"],
          "folders of mixed names: %r" % lines)

    # The workbook is made beside its file, never in TMPDIR; when it cannot be written, one
    # line says why (not the library's own), and the old file stays as it was.
    env = dict(os.environ, TMPDIR=os.path.join(work, "no such folder"))
    run = subprocess.run([count, "--no-cache", "--xlsx", xlsx, tree], capture_output=True, env=env)
    check(run.returncode == 0 and zipfile.is_zipfile(xlsx),
          "--xlsx without a TMPDIR: %d %r" % (run.returncode, run.stderr))
    with open(xlsx, "wb") as f:
        f.write(b"old")

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    run = subprocess.run([count, "--no-cache", "--xlsx", xlsx, tree], capture_output=True,
                         preexec_fn=small_files)
    check(run.returncode == 4 and
          run.stderr == ("quorvel-count: Can't write to %s: File too large\n" % xlsx).encode(),
          "a workbook too large to write: %d %r" % (run.returncode, run.stderr))
    with open(xlsx, "rb") as f:
        check(f.read() == b"old", "the old workbook is kept")
    check(sorted(os.listdir(work)) == ["out.xlsx", "prices.ini", "sample.xlsx", "summary.json",
                                        "tree"], "no temporary file is left: %r" % os.listdir(work))

    # A bad price list is refused before any file is counted; a folder is no output file.
    with open(prices, "w") as f:
        f.write("bw.other = 0.035\nfile = five\n")
    run = subprocess.run([count, "--prices", prices, tree], capture_output=True)
    check(run.returncode == 2 and run.stdout == b"" and
          b"line 2: \"file\" needs a price" in run.stderr,
          "a bad price list: %d %r %r" % (run.returncode, run.stdout, run.stderr))
    run = subprocess.run([count, "--xlsx", work, tree], capture_output=True)
    check(run.returncode == 4 and
          run.stderr == ("quorvel-count: Can't write to %s: Is a directory\n" % work).encode(),
          "--xlsx onto a folder: %d %r" % (run.returncode, run.stderr))
finally:
    shutil.rmtree(work)
print("xlsx-read-back: %s" % ("FAIL" if failures else "ok"))
sys.exit(1 if failures else 0)
