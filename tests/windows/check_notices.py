#!/usr/bin/env python3
"""The Windows zip states its terms and names what it ships. In THIRD-PARTY-NOTICES.txt:
- every DLL in the zip stands under "Files:" of a library entry with a library, version, licence,
  texts and source, and every file named there is in the zip;
- the terms of vantrel.exe do not restrict modifying the Qt libraries or reverse engineering
  vantrel.exe to debug such modifications, and every Qt DLL is named there;
- whoever passes the zip on is told to make the source of its LGPL and GPL parts available, each
  such part is named there, and its entry names the Debian source package and version;
- what is linked into vantrel.exe from outside Vantrel's own code stands under "Objects:" of a
  "Linked:" entry with its licence: Qt's entry point and MinGW-w64's start-up code at least and,
  given the link map, every archive and object file it names from outside the build folder;
- every licence text named is in the zip and not empty, and every text in /usr/share/common-licenses/
  that a shipped copyright file points to is in LICENSES/ as the notice's table says (and the same
  text as this machine's, where it has it).

usage: check_notices.py dist/vantrel-<version>-windows-x64.zip [build-windows/vantrel.map]"""

import os
import re
import sys
import zipfile

COMMON = "/usr/share/common-licenses/"
SHIPPED = ["Library", "Files", "Version", "Licence", "Texts", "Source"]
LINKED = ["Linked", "Objects", "Version", "Licence", "Texts", "Source"]
FIELDS = set(SHIPPED + LINKED)


def entries(notice):
    """[{field: value}] of the notice's entries, each opened by Library: or Linked:; a field's
    value goes on over indented lines."""
    found, current, field = [], None, None
    for line in notice.splitlines():
        m = re.match(r"([A-Z][a-z]+):\s+(.*)", line)
        if m and m.group(1) in FIELDS:
            field = m.group(1)
            if field in ("Library", "Linked"):
                current = {}
                found.append(current)
            if current is None:
                raise ValueError(f"{field}: before the first Library: or Linked:")
            if field in current:
                raise ValueError(f"{field}: twice in the entry of {current.get('Library') or current.get('Linked')}")
            current[field] = m.group(2).strip()
        elif line.startswith(" ") and current is not None and field:
            current[field] += " " + line.strip()
        else:
            field = None
    return found


def section(notice, heading):
    """The text under a heading line (a line between empty ones), up to the next heading or entry,
    whitespace made single."""
    m = re.search(rf"^{re.escape(heading)}\n\n(.*?)(?=\n\n[^\n]+\n\n|\n-{{10}}|\n={{10}}|\Z)", notice,
                  re.M | re.S)
    return " ".join(m.group(1).split()) if m else ""


def link_map_parts(map_path):
    """Base names of the archives and object files the link map takes from outside its folder."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    own = os.path.realpath(os.path.dirname(os.path.abspath(map_path))) + os.sep
    paths = set(re.findall(r"^(/[^\s(]+\.a)\([^\s)]+\)", text, re.M))
    paths |= set(re.findall(r"^LOAD (/\S+\.o(?:bj)?)$", text, re.M))
    return sorted({os.path.basename(p) for p in paths if not os.path.realpath(p).startswith(own)})


def check(zip_path, map_path=None):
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
        notice = z.read(inside["THIRD-PARTY-NOTICES.txt"]).decode("utf-8").replace("\r\n", "\n")
        try:
            found = entries(notice)
        except ValueError as e:
            return [f"THIRD-PARTY-NOTICES.txt: {e}"]
        libraries = [e for e in found if "Library" in e]
        linked = [e for e in found if "Linked" in e]
        if not libraries:
            return ["THIRD-PARTY-NOTICES.txt has no library entry"]

        def read(name):
            return z.read(inside[name]).decode("utf-8", errors="replace")

        named = {}
        for i, e in enumerate(found, 1):
            title = e.get("Library") or e.get("Linked")
            missing = [f for f in (SHIPPED if "Library" in e else LINKED) if not e.get(f)]
            if missing:
                failures.append(f"entry {i} ({title}) lacks {missing}")
            for f in e.get("Files", "").split():
                if f in named:
                    failures.append(f"{f} stands in two entries")
                named[f] = e
            for text in e.get("Texts", "").split():
                if text not in inside:
                    failures.append(f"{title}: the licence text {text} is not in the zip")
                elif not z.read(inside[text]).strip():
                    failures.append(f"{title}: the licence text {text} is empty")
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

        # LGPL v3 section 4: the program's terms leave the Qt libraries open to change.
        terms = section(notice, "Terms of vantrel.exe")
        if not re.search(r"Nothing in the terms of vantrel\.exe restricts modifying the Qt libraries in this "
                         r"folder\b.*\breverse engineering vantrel\.exe to debug such modifications", terms):
            failures.append("the notice does not say that the terms of vantrel.exe leave modifying the Qt "
                            "libraries and reverse engineering vantrel.exe to debug that unrestricted")
        qt = [f for f, e in named.items() if "Lesser General Public License" in e.get("Licence", "")]
        if not qt:
            failures.append("no library entry is under the GNU Lesser General Public License")
        for f in sorted(qt):
            if terms and f not in terms.split():
                failures.append(f"the terms of vantrel.exe do not name the LGPL library {f}")

        # Who passes the zip on owes the LGPL and GPL parts' source.
        source = section(notice, "Source")
        if not re.search(r"Whoever passes it on must make the source of its LGPL and GPL parts available", source):
            failures.append("the notice does not say that whoever passes the zip on must make the source of "
                            "its LGPL and GPL parts available")
        for e in libraries:
            if "General Public License" not in e.get("Licence", ""):
                continue
            for f in e.get("Files", "").split():
                if source and not re.search(rf"(^|[\s,:]){re.escape(f)}(,|\s|$)", source):
                    failures.append(f"the Source part does not name {f} among the LGPL and GPL parts")
            if not re.search(r"source package [\w.+-]+, version \S+\w", e.get("Source", "")):
                failures.append(f"{e['Library']}: its Source names no Debian source package and version")

        # What the linker put into vantrel.exe.
        objects = {o.strip().split(" (", 1)[0] for e in linked for o in e.get("Objects", "").split(";") if o.strip()}
        expected = link_map_parts(map_path) if map_path else ["libQt6EntryPoint.a", "crt2.o"]
        if map_path and not expected:
            failures.append(f"{map_path} names nothing from outside its folder")
        for part in expected:
            if part not in objects:
                failures.append(f"{part}, linked into vantrel.exe, stands under no Linked: entry's Objects:")

        # Texts the copyright files point to in Debian's common licences.
        table = dict(re.findall(r"^\s+" + re.escape(COMMON) + r"(\S+)\s+(LICENSES/\S+)", notice, re.M))
        pointed = set()
        for name in inside:
            if re.fullmatch(r"LICENSES/copyright-[^/]+\.txt", name):
                pointed |= set(re.findall(re.escape(COMMON) + r"([A-Za-z0-9][\w.+-]*[A-Za-z0-9])", read(name)))
        for name in sorted(pointed):
            text = table.get(name)
            if text is None:
                failures.append(f"a copyright file points to {COMMON}{name}; the notice names no text for it "
                                "in LICENSES/")
            elif text not in inside or not z.read(inside[text]).strip():
                failures.append(f"{COMMON}{name}: {text} is not in the zip or empty")
            elif os.path.isfile(COMMON + name) and z.read(inside[text]) != open(COMMON + name, "rb").read():
                failures.append(f"{text} is not the text of {COMMON}{name}")
    print(f"{folder}: {len(dlls)} DLLs in {len(libraries)} library entries, {len(objects)} linked parts in "
          f"{len(linked)} entries, {len(pointed)} common licence texts pointed to")
    return failures


def main(zip_path, map_path=None):
    failures = check(zip_path, map_path)
    for f in failures:
        print(f"FAIL: {f}")
    if failures:
        return 1
    print("PASS: the zip states its terms, the LGPL and GPL parts' source, what it ships and what is linked "
          "into vantrel.exe, with every licence text")
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
