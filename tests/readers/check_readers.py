#!/usr/bin/env python3
"""Runs one reader's recipe from the README's "Reading the results" exactly as it stands there, on
the results files test_reader_files left (whole batteries for odd IDs), and compares every value
and every column's type with the fields as Python's csv module reads them.

usage: check_readers.py r|pandas|calc README.md FOLDER

r and pandas run the recipe's code block in each battery's working directory, once in a UTF-8
locale and once in LC_ALL=C; calc converts every file with the recipe's soffice filter options.
Exits 77 (skipped) when the reader is not installed."""

import collections
import csv
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77

CONDITIONS = ["FullyCongruent", "FullyIncongruent", "StimCongruentRespIncongruent", "StimIncongruentRespCongruent"]
COLUMNS = (["DATE", "TEST", "SUBID", "TRIAL", "CONDITION", "STIMWORD", "STIMWORDCOLOR", "LEFTWORD",
            "LEFTWORDCOLOR", "RIGHTWORD", "RIGHTWORDCOLOR", "RESPONSE", "RESP_ACC", "RESP_RT",
            "SCORE_AT_TRIAL", "FINAL_SCORE"]
           + [c + suffix for c in CONDITIONS for suffix in ("RTmean", "Score")] + ["CB"])
KIND = {c: "text" for c in COLUMNS}
KIND.update(DATE="date", TRIAL="integer", RESP_ACC="integer", RESP_RT="real", SCORE_AT_TRIAL="integer",
            FINAL_SCORE="integer", CB="integer")
for _c in CONDITIONS:
    KIND[_c + "RTmean"] = "real"
    KIND[_c + "Score"] = "integer"

LOCALES = ["C.UTF-8", "C"]


class Failure(Exception):
    pass


def skip(message):
    print(f"SKIPPED: {message}", flush=True)
    sys.exit(SKIP)


# ---- what the files hold ----

def load_batteries(root):
    """[(folder, typed ID, SUBID as written, {relative path: rows of fields})], from csv."""
    batteries = []
    for folder in sorted(glob.glob(os.path.join(root, "id-*"))):
        with open(os.path.join(folder, "id.json"), encoding="utf-8") as f:
            meta = json.load(f)
        files = {}
        for path in sorted(glob.glob(os.path.join(folder, "data-*", "*.csv"))):
            with open(path, newline="", encoding="utf-8") as f:
                rows = list(csv.reader(f))
            rel = os.path.relpath(path, folder)
            if rows[0] != COLUMNS:
                raise Failure(f"{rel}: header {rows[0]}")
            for row in rows[1:]:
                if len(row) != 25 or row[2] != meta["subid"]:
                    raise Failure(f"{rel}: row {row}")
            files[rel] = rows[1:]
        if len(files) != 6:
            raise Failure(f"{folder}: {len(files)} results files, expected 6")
        batteries.append((folder, meta["typed"], meta["subid"], files))
    if not batteries:
        raise Failure(f"no batteries under {root}: run test_reader_files first")
    return batteries


def canonical(kind, text):
    """A field's value as text that each reader's value can be compared with."""
    if kind == "integer":
        return str(int(text))
    if kind == "real":
        return "NaN" if text == "NaN" else repr(float(text))
    return text


def expected_rows(files):
    rows = []
    for rel, fields in files.items():
        practice = os.path.basename(rel).startswith("PRACTICE-")
        for r in fields:
            rows.append(tuple(canonical(KIND[c], v) for c, v in zip(COLUMNS, r)) + (str(practice),))
    return collections.Counter(rows)


# ---- the recipes as the README has them ----

def readme_section(readme):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    start = text.find("\n## Reading the results\n")
    if start < 0:
        raise Failure("the README has no section \"Reading the results\"")
    end = text.find("\n## ", start + 1)
    return text[start:end if end > 0 else len(text)]


def code_block(readme, language):
    blocks = re.findall(r"^```" + language + r"\n(.*?)^```", readme_section(readme), re.S | re.M)
    if len(blocks) != 1:
        raise Failure(f"\"Reading the results\" should have one ```{language} block, has {len(blocks)}")
    return blocks[0]


# ---- running a reader ----

R_HARNESS = r"""
local({
  hex <- function(s) if (is.na(s)) "-" else paste(as.character(charToRaw(enc2utf8(s))), collapse = "")
  cell <- function(x) {
    if (inherits(x, "Date")) ifelse(is.na(x), "NA", format(x, "%Y-%m-%d"))
    else if (is.character(x)) vapply(x, hex, "", USE.NAMES = FALSE)
    else if (is.double(x)) ifelse(is.nan(x), "NaN", ifelse(is.na(x), "NA", sprintf("%.17g", x)))
    else ifelse(is.na(x), "NA", as.character(x))
  }
  emit <- function(tag, d) {
    cat("TABLE", tag, nrow(d), "\n", sep = "\t")
    for (name in names(d))
      cat(paste(c("COLUMN", name, class(d[[name]])[1], cell(d[[name]])), collapse = "\t"), "\n", sep = "")
  }
  for (path in files) emit(paste(as.character(charToRaw(path)), collapse = ""), read_results(path))
  emit("results", results)
})
"""

PANDAS_HARNESS = r"""
def _vantrel_cells(series):
    import math
    out = []
    for v in series.tolist():
        if isinstance(v, pd.Timestamp):
            out.append(["date", v.strftime("%Y-%m-%d")])
        elif isinstance(v, bool):
            out.append(["bool", str(v)])
        elif isinstance(v, int):
            out.append(["int", str(v)])
        elif isinstance(v, float):
            out.append(["float", "NaN" if math.isnan(v) else repr(v)])
        elif isinstance(v, str):
            out.append(["str", v])
        else:
            out.append([type(v).__name__, repr(v)])
    return out


def _vantrel_table(d):
    return {"rows": len(d), "columns": list(d.columns), "types": [str(t) for t in d.dtypes],
            "cells": [_vantrel_cells(d[c]) for c in d.columns]}


import json as _vantrel_json
print("READER-OUTPUT " + _vantrel_json.dumps(
    {"files": {str(p): _vantrel_table(read_results(p)) for p in files}, "results": _vantrel_table(results)}))
"""


def run(cmd, cwd, locale_name, what):
    env = dict(os.environ)
    for var in ("LANG", "LANGUAGE", "LC_CTYPE", "LC_NUMERIC", "LC_COLLATE", "PYTHONUTF8", "PYTHONIOENCODING"):
        env.pop(var, None)
    env["LC_ALL"] = locale_name
    r = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, timeout=300)
    if r.returncode != 0:
        raise Failure(f"{what} in LC_ALL={locale_name} failed ({r.returncode}):\n"
                      + r.stderr.decode("utf-8", "replace")[-3000:])
    return r.stdout.decode("ascii" if cmd[0].endswith("Rscript") else "utf-8")


def r_tables(rscript, script, folder, locale_name):
    """{tag: (rows, [(name, class, [canonical values])])}; values decoded from the harness's hex."""
    out = run([rscript, "--vanilla", script], folder, locale_name, "the R recipe")
    tables = {}
    current = None
    for line in out.splitlines():
        parts = line.rstrip("\n").split("\t")
        if parts[0] == "TABLE":
            tag = parts[1] if parts[1] == "results" else bytes.fromhex(parts[1]).decode("utf-8")
            current = (int(parts[2]), [])
            tables[tag] = current
        elif parts[0] == "COLUMN":
            name, cls, values = parts[1], parts[2], parts[3:]
            if cls == "character":
                values = [None if v == "-" else bytes.fromhex(v).decode("utf-8") for v in values]
            elif cls == "numeric":
                values = [v if v in ("NaN", "NA") else repr(float(v)) for v in values]
            elif cls == "logical":
                values = [v.capitalize() for v in values]
            current[1].append((name, cls, values))
    return tables


R_CLASS = {"date": "Date", "text": "character", "integer": "integer", "real": "numeric"}


def check_r_table(label, table, rows, practice_column=False):
    n, columns = table
    names = [c[0] for c in columns]
    want = COLUMNS + (["PRACTICE"] if practice_column else [])
    if names != want:
        raise Failure(f"{label}: columns {names}")
    if n != rows:
        raise Failure(f"{label}: {n} rows, the file has {rows}")
    for name, cls, values in columns:
        want_cls = "logical" if name == "PRACTICE" else R_CLASS[KIND[name]]
        if cls != want_cls:
            raise Failure(f"{label}: {name} is {cls}, should be {want_cls}")
    return [tuple(c[2][i] for c in columns) for i in range(n)]


PANDAS_TYPE = {"date": lambda t: t.startswith("datetime64"), "text": lambda t: t in ("object", "string", "str"),
               "integer": lambda t: t == "int64", "real": lambda t: t == "float64"}
PANDAS_VALUE = {"date": "date", "text": "str", "integer": "int", "real": "float"}


def check_pandas_table(label, table, rows, practice_column=False):
    want = COLUMNS + (["PRACTICE"] if practice_column else [])
    if table["columns"] != want:
        raise Failure(f"{label}: columns {table['columns']}")
    if table["rows"] != rows:
        raise Failure(f"{label}: {table['rows']} rows, the file has {rows}")
    values = []
    for name, dtype, cells in zip(table["columns"], table["types"], table["cells"]):
        if name == "PRACTICE":
            ok, value_type = dtype == "bool", "bool"
        else:
            ok, value_type = PANDAS_TYPE[KIND[name]](dtype), PANDAS_VALUE[KIND[name]]
        if not ok:
            raise Failure(f"{label}: {name} has dtype {dtype}")
        for t, v in cells:
            if t != value_type:
                raise Failure(f"{label}: {name} holds a {t} ({v!r})")
        values.append([v for _, v in cells])
    return [tuple(col[i] for col in values) for i in range(rows)]


def compare_rows(label, got, fields):
    want = [tuple(canonical(KIND[c], v) for c, v in zip(COLUMNS, r)) for r in fields]
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            diff = [f"{c}: {a!r} != {b!r}" for c, a, b in zip(COLUMNS, g, w) if a != b]
            raise Failure(f"{label}: row {i + 1}: " + "; ".join(diff))


def python_with_pandas():
    for candidate in (sys.executable, shutil.which("python3"), "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "import pandas"], capture_output=True).returncode == 0:
            return candidate
    return None


def check_script_reader(reader, readme, batteries):
    if reader == "r":
        interpreter = shutil.which("Rscript")
        if not interpreter:
            skip("R (Rscript) is not installed; Debian: apt-get install r-base-core")
        # A warning (an unreadable character, a short line) is a fault of the recipe.
        source = "options(warn = 2)\n" + code_block(readme, "r") + R_HARNESS
        suffix = ".R"
    else:
        interpreter = python_with_pandas()
        if not interpreter:
            skip("no Python here can import pandas; Debian: apt-get install python3-pandas")
        source = ("import warnings\nwarnings.filterwarnings(\"error\", module=\"__main__\")\n"
                  + code_block(readme, "python") + PANDAS_HARNESS)
        suffix = ".py"
    with tempfile.TemporaryDirectory(prefix="vantrel-readers-") as tmp:
        script = os.path.join(tmp, "recipe" + suffix)
        with open(script, "w", encoding="utf-8") as f:
            f.write(source)
        for folder, typed, subid, files in batteries:
            for locale_name in LOCALES:
                label = f"{reader}, ID {typed!r}, LC_ALL={locale_name}"
                if reader == "r":
                    tables = r_tables(interpreter, script, folder, locale_name)
                    check = check_r_table
                else:
                    out = run([interpreter, script], folder, locale_name, "the pandas recipe")
                    line = [l for l in out.splitlines() if l.startswith("READER-OUTPUT ")]
                    data = json.loads(line[-1][len("READER-OUTPUT "):])
                    tables = dict(data["files"], results=data["results"])
                    check = check_pandas_table
                read = sorted(t for t in tables if t != "results")
                if read != sorted(files):
                    raise Failure(f"{label}: the recipe read {read}, the folder has {sorted(files)}")
                for rel, fields in files.items():
                    compare_rows(f"{label}, {rel}", check(f"{label}, {rel}", tables[rel], len(fields)), fields)
                total = sum(len(f) for f in files.values())
                got = collections.Counter(check(f"{label}, all files", tables["results"], total, True))
                if got != expected_rows(files):
                    raise Failure(f"{label}: the table of all files differs from the files' rows")
            print(f"ok: {reader} reads ID {typed!r} ({sum(len(f) for f in files.values())} rows in 6 files) "
                  f"in {' and '.join('LC_ALL=' + l for l in LOCALES)}", flush=True)


# ---- LibreOffice Calc ----

NS = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
      "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
      "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def paragraph_text(p):
    out = [p.text or ""]
    for child in p:
        if child.tag == q("text", "s"):
            out.append(" " * int(child.get(q("text", "c"), "1")))
        elif child.tag == q("text", "tab"):
            out.append("\t")
        else:
            out.append(paragraph_text(child))
        out.append(child.tail or "")
    return "".join(out)


def calc_rows(path, n):
    """The first n rows of the first sheet: [(value type, value, text)] per cell."""
    rows = []
    for row in ET.parse(path).getroot().iter(q("table", "table-row")):
        cells = []
        for c in row.findall("table:table-cell", NS):
            kind = c.get(q("office", "value-type"))
            value = c.get(q("office", "date-value")) if kind == "date" else c.get(q("office", "value"))
            text = "\n".join(paragraph_text(p) for p in c.findall("text:p", NS))
            cells += [(kind, value, text)] * int(c.get(q("table", "number-columns-repeated"), "1"))
        rows += [cells] * int(row.get(q("table", "number-rows-repeated"), "1"))
        if len(rows) >= n:
            break
    return rows[:n]


def check_calc_cell(label, column, cell, field):
    kind, value, text = cell
    k = KIND[column]
    if k == "text" or (k == "real" and field == "NaN"):
        ok = kind == "string" and text == field
    elif k == "date":
        ok = kind == "date" and (value or "")[:10] == field
    elif k == "integer":
        ok = kind == "float" and float(value) == int(field)
    else:
        # The flat file keeps 15 significant digits of the double Calc holds.
        ok = kind == "float" and math.isclose(float(value), float(field), rel_tol=1e-14)
    if not ok:
        raise Failure(f"{label}: {column}: Calc has {kind} {value!r} / {text!r}, the file {field!r}")


def check_calc(readme, batteries):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        skip("LibreOffice is not installed (too heavy for CI; Debian: apt-get install libreoffice-calc-nogui)")
    options = re.findall(r'--infilter="(CSV:[^"]*)"', readme_section(readme))
    if len(options) != 1:
        raise Failure(f"\"Reading the results\" should give one --infilter=\"CSV:...\", gives {options}")
    with tempfile.TemporaryDirectory(prefix="vantrel-calc-") as tmp:
        paths = [os.path.abspath(os.path.join(folder, rel)) for folder, _, _, files in batteries for rel in files]
        out = os.path.join(tmp, "out")
        run([soffice, "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
             "--infilter=" + options[0], "--convert-to", "fods", "--outdir", out] + paths,
            tmp, "C.UTF-8", "soffice")
        for folder, typed, subid, files in batteries:
            for rel, fields in files.items():
                label = f"calc, ID {typed!r}, {rel}"
                converted = os.path.join(out, os.path.splitext(os.path.basename(rel))[0] + ".fods")
                if not os.path.exists(converted):
                    raise Failure(f"{label}: soffice wrote no {converted}")
                rows = calc_rows(converted, 1 + len(fields))
                if [c[2] for c in rows[0][:25]] != COLUMNS:
                    raise Failure(f"{label}: header {rows[0]}")
                for i, (cells, row) in enumerate(zip(rows[1:], fields)):
                    if len(cells) < 25:
                        raise Failure(f"{label}: row {i + 1} has {len(cells)} cells")
                    for column, cell, field in zip(COLUMNS, cells, row):
                        check_calc_cell(f"{label}, row {i + 1}", column, cell, field)
            print(f"ok: Calc reads ID {typed!r} with {options[0]}", flush=True)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("r", "pandas", "calc"):
        print(__doc__)
        return 2
    reader, readme, root = sys.argv[1:]
    try:
        batteries = load_batteries(root)
        if reader == "calc":
            check_calc(readme, batteries)
        else:
            check_script_reader(reader, readme, batteries)
    except Failure as e:
        print(f"FAIL: {e}", flush=True)
        return 1
    print(f"{reader}: every value and type of {sum(len(b[3]) for b in batteries)} files as written", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
