#!/usr/bin/env python3
"""Packs vantrel.exe with every DLL it loads that Windows does not have itself into
dist/vantrel-<version>-windows-x64.zip, with THIRD-PARTY-NOTICES.txt stating the terms the LGPL asks
of vantrel.exe and of whoever passes the zip on, naming each DLL's library, version, licence and
source and what the linker put into vantrel.exe from outside Vantrel's own code (read from the link
map vantrel.map beside it), with the licence texts in LICENSES/, and prints the zip's path.

usage: windows-package.py build/vantrel.exe <Qt for Windows prefix> <dist folder>"""

import os
import re
import shutil
import subprocess
import sys
import textwrap
import zipfile

# Qt loads these by name at run time, so no import table lists them.
PLUGINS = ["platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"]

# The licence of each Debian source package a shipped DLL comes from. The texts are the build
# machine's own copies: the package's copyright file and Debian's common licences it refers to.
# A DLL from a source package missing here stops the packing.
LICENCES = {
    "qt6-base": {
        "library": "Qt {upstream} (Qt Base)",
        "licence": "GNU Lesser General Public License version 3 (LGPL v3), which is written as additional\n"
                   "permissions on top of the GNU General Public License version 3. Qt's DLLs also hold\n"
                   "third-party code of the same source tree (among it zlib, PCRE2, FreeType, HarfBuzz,\n"
                   "libpng, double-conversion and md4c) under permissive licences; the copyright file\n"
                   "lists each part's copyright holders and licence.",
        "texts": ["/usr/share/common-licenses/LGPL-3", "/usr/share/common-licenses/GPL-3"],
        "copyleft": "GNU LGPL v3",
    },
    "gcc-mingw-w64": {
        "library": "GCC {upstream} runtime libraries (libstdc++, libgcc), MinGW-w64 build with POSIX threads",
        "licence": "GNU General Public License version 3 or later with the GCC Runtime Library Exception,\n"
                   "version 3.1 (the exception's text is in the copyright file).",
        "texts": ["/usr/share/common-licenses/GPL-3"],
        "copyleft": "GNU GPL v3 or later with the GCC Runtime Library Exception",
    },
    "mingw-w64": {
        "library": "winpthreads, the POSIX threads library of MinGW-w64 {upstream}",
        "licence": "MIT (expat) licence of the mingw-w64 project; a few of its files are under 3-clause BSD\n"
                   "licences (pthread.h of Lockless Inc., dll_math.c of the University of California) or in\n"
                   "the public domain. The copyright file lists them under \"Files: mingw-w64-libraries/\n"
                   "winpthreads/...\", with the texts.",
        "texts": [],
    },
}


# What the linker takes into vantrel.exe itself, by the Debian source package it comes from. The
# Qt entry is the build of scripts/windows-qt.
LINKED = {
    "qt6-base": {
        "part": "Qt's entry-point library (WinMain, which hands the command line to main) and the\n"
                "import stubs by which vantrel.exe calls Qt's DLLs, of Qt {upstream}",
        "licence": "The entry point (src/entrypoint/qtentrypoint_win.cpp): BSD 3-clause licence, whose text\n"
                   "the copyright file gives under \"License: BSD-3-clause\". The import stubs name the\n"
                   "functions of Qt's DLLs, which are under the LGPL v3 as above.",
    },
    "mingw-w64": {
        "part": "MinGW-w64 {upstream}'s start-up code (crt2.o), C runtime support code and the import\n"
                "stubs by which vantrel.exe calls Windows' own DLLs",
        "licence": "Zope Public License 2.1 of the mingw-w64 project; the start-up code (mingw-w64-crt/crt/)\n"
                   "is in the public domain, and some of the runtime's files are under other permissive\n"
                   "licences (among them gdtoa and the printf family, of Lucent Technologies, David M. Gay\n"
                   "and Keith Marshall). The copyright file names each file's licence, with the texts.",
    },
    "gcc-mingw-w64": {
        "part": "GCC {upstream}'s start-up and support code (crtbegin.o, crtend.o, libgcc) and the import\n"
                "stubs by which vantrel.exe calls libstdc++-6.dll and libgcc_s_seh-1.dll",
        "licence": "GNU General Public License version 3 or later with the GCC Runtime Library Exception,\n"
                   "version 3.1, which lets this code be part of a program under terms of its maker's\n"
                   "choice (the exception's text is in the copyright file).",
    },
}

# Where Debian's copyright files point to the full texts of common licences.
COMMON_LICENSES = "/usr/share/common-licenses/"


def imports(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], check=True,
                         capture_output=True, text=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def runtime_dir(name):
    p = subprocess.run(["x86_64-w64-mingw32-g++-posix", f"-print-file-name={name}"],
                       check=True, capture_output=True, text=True).stdout.strip()
    return os.path.dirname(p) if os.path.isabs(p) else None


def dpkg_fields(package, fields):
    fmt = "\t".join("${%s}" % f for f in fields)
    out = subprocess.run(["dpkg-query", "-W", f"-f={fmt}", package], check=True, capture_output=True,
                         text=True).stdout
    return dict(zip(fields, out.split("\t")))


def debian_package(path):
    """The Debian binary package that installed `path`."""
    for candidate in (path, os.path.realpath(path)):
        r = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        for line in r.stdout.splitlines():
            if line.startswith("diversion ") or ": " not in line:
                continue
            return line.split(": ", 1)[0].split(",")[0].strip().split(":")[0]
    sys.exit(f"no Debian package installed {path}; its licence cannot be named")


def upstream_version(version):
    """6.4.2 of 6.4.2+dfsg-10, 12.2.0 of 12.2.0-14+deb12u1+25.2+b1, 10.0.0 of 10.0.0-3."""
    version = version.split(":", 1)[-1]
    return re.split(r"[-+~]", version, maxsplit=1)[0]


def origins(files, qt):
    """Groups the shipped files by where they come from: [(source package, binary package,
    [(name in the zip, path it was copied from)])]."""
    qt_prefix = os.path.realpath(qt) + os.sep
    groups = {}
    for name, path in files:
        if os.path.realpath(path).startswith(qt_prefix):
            # Built by scripts/windows-qt from the source of the host tools' version.
            key = ("qt6-base", "qt6-base-dev-tools")
        else:
            package = debian_package(path)
            key = (dpkg_fields(package, ["source:Package"])["source:Package"], package)
        groups.setdefault(key, []).append(name)
    # Qt first: the program's own platform.
    order = sorted(groups.items(), key=lambda g: (g[0][0] != "qt6-base", g[0]))
    return [(source, package, sorted(names)) for (source, package), names in order]


def qt_configuration():
    """The CMake options scripts/windows-qt builds Qt with, as written there."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows-qt"), encoding="utf-8") as f:
        m = re.search(r"^configure=\((.*?)^\)", f.read(), re.M | re.S)
    if not m:
        sys.exit("no configure=( ... ) in scripts/windows-qt")
    options = [o for line in m.group(1).splitlines() for o in line.split("#", 1)[0].split()]
    if not options:
        sys.exit("no options in configure=( ... ) of scripts/windows-qt")
    return options


def source_note(source, fields):
    src_version = fields["source:Version"]
    if source == "qt6-base":
        orig = src_version.split(":", 1)[-1].rsplit("-", 1)[0]
        gcc = dpkg_fields(debian_package(shutil.which("x86_64-w64-mingw32-g++-posix")),
                          ["source:Package", "source:Version"])
        options = qt_configuration()
        lines = [f"qt6-base_{orig}.orig.tar.xz of Debian's source package qt6-base, version {src_version}:",
                 "the upstream source as Debian distributes it, without Debian's patches, cross-built",
                 f"with Debian's x86_64-w64-mingw32-g++-posix ({gcc['source:Package']} {gcc['source:Version']}) "
                 "and these CMake options",
                 "(scripts/windows-qt and scripts/windows-toolchain.cmake of Vantrel's source hold them):"]
        line = ""
        for o in options:
            if line and len(line) + 1 + len(o) > 90:
                lines.append(line)
                line = ""
            line = f"{line} {o}".strip()
        lines.append(line)
        return "\n".join(lines)
    note = f"Debian's source package {source}, version {src_version}"
    # gcc-mingw-w64 builds GCC from the gcc-12 source package, which it names here.
    used = re.findall(r"([\w.+-]+) \(= ([^)]+)\)", fields.get("Built-Using", ""))
    if used:
        note += ",\nbuilt from " + " and ".join(f"Debian's source package {name}, version {v}" for name, v in used)
    return note + "."


def linked_parts(map_path, build):
    """What the link map of vantrel.exe lists from outside the build folder:
    [(path, [archive members taken, or [] for an object file])], in the map's order."""
    with open(map_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    archives_end = min((i for i in (text.find("\nAllocating common symbols"), text.find("\nDiscarded input sections"),
                                    text.find("\nMemory Configuration")) if i >= 0), default=len(text))
    own = os.path.realpath(build) + os.sep
    parts = {}
    for m in re.finditer(r"^(/[^\s(]+\.a)\(([^\s)]+)\)", text[:archives_end], re.M):
        path = os.path.normpath(m.group(1))
        if not os.path.realpath(path).startswith(own):
            members = parts.setdefault(path, [])
            if m.group(2) not in members:
                members.append(m.group(2))
    for m in re.finditer(r"^LOAD (/\S+\.o(?:bj)?)$", text[archives_end:], re.M):
        path = os.path.normpath(m.group(1))
        if not os.path.realpath(path).startswith(own):
            parts.setdefault(path, [])
    if not parts:
        sys.exit(f"{map_path} names nothing linked from outside {build}")
    return list(parts.items())


def describe_linked(path, members):
    """`crt2.o`, or an archive with the members taken from it; an import library's stubs are
    counted, not named (mingw-w64's import libraries also hold code, named lib64_<library>_a-<file>.o)."""
    name = os.path.basename(path)
    if not members:
        return name
    r = subprocess.run(["x86_64-w64-mingw32-dlltool", "--identify", path], capture_output=True, text=True)
    dll = r.stdout.strip() if r.returncode == 0 else None
    code = [m for m in members if not dll or m.startswith("lib64_")]
    stubs = len(members) - len(code)
    said = code + ([f"{stubs} import stub{'s' if stubs != 1 else ''} of {dll}"] if stubs else [])
    return f"{name} ({', '.join(said)})"


def common_licences(copyright_files):
    """{text named in /usr/share/common-licenses/: the file it is} for every such text the copyright
    files point to; Debian's GPL, LGPL and GFDL are links to a version's text."""
    named = {}
    for path in copyright_files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for name in re.findall(re.escape(COMMON_LICENSES) + r"([A-Za-z0-9][\w.+-]*[A-Za-z0-9])", f.read()):
                real = os.path.realpath(COMMON_LICENSES + name)
                if not os.path.isfile(real):
                    sys.exit(f"{path} points to {COMMON_LICENSES}{name}, which this machine does not have")
                named[name] = real
    return named


def fill(text, width):
    return textwrap.fill(text, width, break_long_words=False, break_on_hyphens=False)


def wrap(text, indent):
    return text.replace("\n", "\n" + " " * indent)


def write_notices(stage, folder_name, files, linked, qt):
    """THIRD-PARTY-NOTICES.txt and LICENSES/ in the staged folder, for every file in `files`
    [(name in the zip, path it was copied from)] and every part of `linked` [(path, members)]."""
    licences = os.path.join(stage, "LICENSES")
    os.makedirs(licences)
    shipped = origins(files, qt)
    # One entry per source package: its binary packages share the copyright file and version.
    inside = {}
    for source, package, names in origins([(describe_linked(path, members), path) for path, members in linked], qt):
        packages, parts = inside.setdefault(source, ([], []))
        packages.append(package)
        parts.extend(names)
    copyright_files = {}  # name in the zip: path it was copied from

    def copy_copyright(source, package):
        name = f"LICENSES/copyright-{source}.txt"
        path = f"/usr/share/doc/{package}/copyright"
        if name in copyright_files and not filecmp(copyright_files[name], path):
            name = f"LICENSES/copyright-{package}.txt"
        copyright_files[name] = path
        shutil.copyfile(path, os.path.join(stage, name))
        return name

    qt_files = next((names for source, _, names in shipped if source == "qt6-base"), [])
    copyleft = []  # (library, files, licence)
    entries = []
    lines = [
        f"Third-party software in {folder_name}",
        "",
        "vantrel.exe is Vantrel Lab's program. It runs on the libraries below: those named under \"Files\"",
        "are DLLs shipped beside it and loaded at run time, so each can be replaced by a compatible build",
        "of the same library; those named under \"Objects\" the linker put into vantrel.exe itself.",
        "",
        "Terms of vantrel.exe",
        "",
        "Nothing in the terms of vantrel.exe restricts modifying the Qt libraries in this folder, or",
        "replacing them with modified builds, or reverse engineering vantrel.exe to debug such",
        "modifications, as section 4 of the GNU LGPL v3 asks. The Qt libraries are:",
        "  " + "\n  ".join(qt_files),
        "",
        "Source",
        "",
        "This folder carries no source code. Whoever passes it on must make the source of its LGPL and",
        "GPL parts available to those who receive it, in one of the ways section 6 of the GNU GPL v3",
        "lists (the LGPL v3 builds on it), for instance by passing the source on with the zip. These",
        "parts and their source:",
    ]
    for source, package, names in shipped:
        entry = LICENCES.get(source)
        if entry is None:
            sys.exit(f"{', '.join(names)} come from Debian's source package {source} (binary package "
                     f"{package}), which LICENCES in {os.path.basename(__file__)} does not cover: add its "
                     "licence there")
        fields = dpkg_fields(package, ["Version", "source:Package", "source:Version", "Built-Using"])
        if source == "qt6-base":
            built = qt_version(qt)
            if built != upstream_version(fields["Version"]):
                sys.exit(f"the Qt in {qt} is {built}, the host tools' package is {fields['Version']}")
        upstream = upstream_version(fields["Version"])
        texts = []
        for text in entry["texts"]:
            target = f"LICENSES/{os.path.basename(text)}.txt"
            shutil.copyfile(text, os.path.join(stage, target))
            texts.append(target)
        texts.append(copy_copyright(source, package))
        licence = entry["licence"]
        if source == "qt6-base" and os.path.exists(os.path.join(qt, "lib", "libQt6BundledFreetype.a")):
            # The credit the FreeType License asks of a binary's documentation.
            licence += "\nQt6Gui.dll is based in part on the work of the FreeType Team."
        library = entry["library"].format(upstream=upstream)
        if entry.get("copyleft"):
            copyleft.append((library.replace("\n", " "), names, entry["copyleft"]))
        entries += [
            "",
            "-" * 100,
            "Library: " + wrap(library, 9),
            "Files:   " + " ".join(names),
            f"Version: {fields['Version']} (Debian's package {package})" if source != "qt6-base"
            else f"Version: {upstream} (Debian's qt6-base {fields['source:Version']})",
            "Licence: " + wrap(licence, 9),
            "Texts:   " + " ".join(texts),
            "Source:  " + wrap(source_note(source, fields), 9),
        ]

    for library, names, licence in copyleft:
        lines.append("- " + fill(f"{library}, {licence}: {', '.join(names)}", 98).replace("\n", "\n  "))
    lines += [
        "Their source is what \"Source\" names in their entries below; on Debian 12, `apt-get source",
        "<package>=<version>` fetches a Debian source package. The other licences below ask for no",
        "source, those of the code linked into vantrel.exe included.",
    ]
    lines += entries
    lines += [
        "",
        "=" * 100,
        "Linked into vantrel.exe",
        "",
        "Besides Vantrel's own code, vantrel.exe holds what the link map lists below. \"Objects\" names",
        "each archive with the members taken from it.",
    ]
    for source, (packages, names) in inside.items():
        entry = LINKED.get(source)
        if entry is None:
            sys.exit(f"{', '.join(names)} linked into vantrel.exe come from Debian's source package {source} "
                     f"(binary packages {', '.join(packages)}), which LINKED in {os.path.basename(__file__)} does "
                     "not cover: add its licence there")
        fields = dpkg_fields(packages[0], ["Version", "source:Package", "source:Version", "Built-Using"])
        upstream = upstream_version(fields["Version"])
        texts = sorted({copy_copyright(source, package) for package in packages})
        lines += [
            "",
            "-" * 100,
            "Linked:  " + wrap(entry["part"].format(upstream=upstream), 9),
            "Objects: " + wrap(";\n".join(fill(n, 91) for n in names), 9),
            f"Version: {fields['Version']} (Debian's "
            f"{'packages' if len(packages) > 1 else 'package'} {', '.join(packages)})" if source != "qt6-base"
            else f"Version: {upstream} (Debian's qt6-base {fields['source:Version']})",
            "Licence: " + wrap(licence, 9),
            "Texts:   " + " ".join(texts),
            "Source:  " + wrap(source_note(source, fields), 9),
        ]

    pointed = common_licences(copyright_files.values())
    lines += [
        "",
        "=" * 100,
        "Licence texts",
        "",
        "LICENSES/ holds the texts named above and every text the copyright files (Debian's record of",
        "the copyright holders and licence of every part of a whole source package) point to in",
        f"{COMMON_LICENSES} of a Debian system, here:",
    ]
    width = max(len(COMMON_LICENSES + n) for n in pointed)
    for name, real in sorted(pointed.items()):
        target = f"LICENSES/{os.path.basename(real)}.txt"
        shutil.copyfile(real, os.path.join(stage, target))
        note = f" ({name} is Debian's name for {os.path.basename(real)})" if os.path.basename(real) != name else ""
        lines.append(f"  {(COMMON_LICENSES + name).ljust(width)}  {target}{note}")
    with open(os.path.join(stage, "THIRD-PARTY-NOTICES.txt"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def filecmp(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def qt_version(qt):
    path = os.path.join(qt, "lib", "cmake", "Qt6", "Qt6ConfigVersionImpl.cmake")
    with open(path, encoding="utf-8") as f:
        m = re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)', f.read())
    if not m:
        sys.exit(f"no PACKAGE_VERSION in {path}")
    return m.group(1)


def main(exe, qt, dist):
    build = os.path.dirname(os.path.abspath(exe))
    version = None
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                version = line.split("=", 1)[1].strip()
    if not version:
        sys.exit("no CMAKE_PROJECT_VERSION in CMakeCache.txt")

    # Where the DLLs that are ours to ship live; any other import is the system's.
    search = [os.path.join(qt, "bin")]
    for name in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"):
        d = runtime_dir(name)
        if d and d not in search:
            search.append(d)
    search.append("/usr/x86_64-w64-mingw32/lib")

    def find(name):
        for d in search:
            for entry in os.listdir(d) if os.path.isdir(d) else []:
                if entry.lower() == name.lower():
                    return os.path.join(d, entry)
        return None

    folder_name = f"vantrel-{version}-windows-x64"
    stage = os.path.join(dist, folder_name)
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    shutil.copy2(exe, os.path.join(stage, "vantrel.exe"))
    todo = [os.path.join(stage, "vantrel.exe")]
    third_party = []  # (name in the zip, path it was copied from)
    for plugin in PLUGINS:
        target = os.path.join(stage, plugin)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(qt, "plugins", plugin), target)
        todo.append(target)
        third_party.append((plugin, os.path.join(qt, "plugins", plugin)))
    shipped = set()
    while todo:
        for dll in imports(todo.pop()):
            if dll.lower() in shipped:
                continue
            source = find(dll)
            if source is None:
                continue
            shipped.add(dll.lower())
            target = os.path.join(stage, os.path.basename(source))
            shutil.copy2(source, target)
            todo.append(target)
            third_party.append((os.path.basename(source), source))
    for base, _, files in os.walk(stage):
        for f in files:
            subprocess.run(["x86_64-w64-mingw32-strip", "--strip-unneeded", os.path.join(base, f)], check=True)
    link_map = os.path.join(build, "vantrel.map")
    if not os.path.isfile(link_map):
        sys.exit(f"no link map {link_map}: the notice names what is linked into vantrel.exe from it")
    write_notices(stage, folder_name, third_party, linked_parts(link_map, build), qt)

    zip_path = os.path.join(dist, folder_name + ".zip")
    if os.path.exists(zip_path):
        os.remove(zip_path)
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for base, dirs, files in os.walk(stage):
            dirs.sort()
            for f in sorted(files):
                full = os.path.join(base, f)
                z.write(full, os.path.relpath(full, dist))
    shutil.rmtree(stage)
    print(os.path.abspath(zip_path))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
