#!/usr/bin/env python3
"""The Windows zip names what it ships: every DLL in it stands under "Files:" in
THIRD-PARTY-NOTICES.txt with a library, version, licence and source, every file named there is in
the zip, and every licence text the notice names under "Texts:" is in the zip and not empty.

usage: check_notices.py dist/vantrel-<version>-windows-x64.zip"""

import re
import sys
import zipfile

FIELDS = ["Library", "Files", "Version", "Licence", "Texts", "Source"]


def entries(notice):
    """[{field: value}] of the notice's entries; a field's value goes on over indented lines."""
    found, current, field = [], None, None
    for line in notice.splitlines():
        m = re.match(r"([A-Z][a-z]+):\s+(.*)", line)
        if m and m.group(1) in FIELDS:
            field = m.group(1)
            if field == "Library":
                current = {}
                found.append(current)
            if current is None:
                raise ValueError(f"{field}: before the first Library:")
            current[field] = m.group(2).strip()
        elif line.startswith(" ") and current is not None and field:
            current[field] += " " + line.strip()
        else:
            field = None
    return found


def check(zip_path):
    failures = []
    with zipfile.ZipFile(zip_path) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        folders = {n.split("/", 1)[0] for n in names}
        if len(folders) != 1:
            return [f"the zip should hold one folder, holds {sorted(folders)}"]
        folder = folders.pop()
        inside = {n.split("/", 1)[1]: n for n in names}
        if "THIRD-PARTY-NOTICES.txt" not in inside:
            return ["no THIRD-PARTY-NOTICES.txt beside vantrel.exe"]
        notice = z.read(inside["THIRD-PARTY-NOTICES.txt"]).decode("utf-8")
        try:
            found = entries(notice)
        except ValueError as e:
            return [f"THIRD-PARTY-NOTICES.txt: {e}"]
        if not found:
            return ["THIRD-PARTY-NOTICES.txt has no entry"]

        named = {}
        for i, e in enumerate(found, 1):
            missing = [f for f in FIELDS if not e.get(f)]
            if missing:
                failures.append(f"entry {i} ({e.get('Library', '?')}) lacks {missing}")
            for f in e.get("Files", "").split():
                if f in named:
                    failures.append(f"{f} stands in two entries")
                named[f] = e
            for text in e.get("Texts", "").split():
                if text not in inside:
                    failures.append(f"{e.get('Library')}: the licence text {text} is not in the zip")
                elif not z.read(inside[text]).strip():
                    failures.append(f"{e.get('Library')}: the licence text {text} is empty")
        # Every text the notice points to by its folder, in any field.
        for text in sorted(set(re.findall(r"LICENSES/[\w.+-]*\w", notice))):
            if text not in inside:
                failures.append(f"the notice names {text}, which is not in the zip")

        dlls = sorted(n for n in inside if n.lower().endswith(".dll"))
        if not dlls:
            failures.append("the zip holds no DLL")
        for dll in dlls:
            if dll not in named:
                failures.append(f"{dll} is in the zip but no notice entry names it under Files:")
        for f in sorted(named):
            if f not in inside:
                failures.append(f"the notice names {f}, which is not in the zip")
    print(f"{folder}: {len(dlls)} DLLs in {len(found)} notice entries")
    return failures


def main(zip_path):
    failures = check(zip_path)
    for f in failures:
        print(f"FAIL: {f}")
    if failures:
        return 1
    print("PASS: every DLL has its notice entry and every licence text named is in the zip")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
