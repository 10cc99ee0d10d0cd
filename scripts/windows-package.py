#!/usr/bin/env python3
"""Packs vantrel.exe with every DLL it loads that Windows does not have itself into
dist/vantrel-<version>-windows-x64.zip, with THIRD-PARTY-NOTICES.txt naming each DLL's library,
version, licence and source, and the licence texts in LICENSES/, and prints the zip's path.

usage: windows-package.py build/vantrel.exe <Qt for Windows prefix> <dist folder>"""

import os
import re
import shutil
import subprocess
import sys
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
    },
    "gcc-mingw-w64": {
        "library": "GCC {upstream} runtime libraries (libstdc++, libgcc), MinGW-w64 build with POSIX threads",
        "licence": "GNU General Public License version 3 or later with the GCC Runtime Library Exception,\n"
                   "version 3.1 (the exception's text is in the copyright file).",
        "texts": ["/usr/share/common-licenses/GPL-3"],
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


def source_note(source, fields):
    src_version = fields["source:Version"]
    if source == "qt6-base":
        orig = src_version.split(":", 1)[-1].rsplit("-", 1)[0]
        return (f"qt6-base_{orig}.orig.tar.xz of Debian's source package qt6-base, version {src_version}:\n"
                "the upstream source as Debian distributes it, built for Windows with MinGW-w64 as it\n"
                "stands, without Debian's patches, with the configuration in scripts/windows-qt of\n"
                "Vantrel's source.")
    note = f"Debian's source package {source}, version {src_version}"
    # gcc-mingw-w64 builds GCC from the gcc-12 source package, which it names here.
    used = re.findall(r"([\w.+-]+) \(= ([^)]+)\)", fields.get("Built-Using", ""))
    if used:
        note += ",\nbuilt from " + " and ".join(f"Debian's source package {name}, version {v}" for name, v in used)
    return note + "."


def write_notices(stage, folder_name, files, qt):
    """THIRD-PARTY-NOTICES.txt and LICENSES/ in the staged folder, for every file in `files`
    [(name in the zip, path it was copied from)]."""
    licences = os.path.join(stage, "LICENSES")
    os.makedirs(licences)
    lines = [
        f"Third-party software in {folder_name}",
        "",
        "vantrel.exe runs on the libraries below, shipped beside it as the DLLs named under \"Files\"",
        "and loaded at run time, so each can be replaced by a compatible build of the same library.",
        "The texts named under \"Texts\" are in this folder. A copyright file is Debian's record of",
        "the copyright holders and licence of every part of the whole source package; where it points",
        "to /usr/share/common-licenses/, the text named is in LICENSES/ with \".txt\" added.",
    ]
    for source, package, names in origins(files, qt):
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
        copyright_name = f"LICENSES/copyright-{source}.txt"
        shutil.copyfile(f"/usr/share/doc/{package}/copyright", os.path.join(stage, copyright_name))
        texts.append(copyright_name)
        lines += [
            "",
            "-" * 100,
            "Library: " + entry["library"].format(upstream=upstream),
            "Files:   " + " ".join(names),
            f"Version: {fields['Version']} (Debian's package {package})" if source != "qt6-base"
            else f"Version: {upstream} (Debian's qt6-base {fields['source:Version']})",
            "Licence: " + entry["licence"].replace("\n", "\n         "),
            "Texts:   " + " ".join(texts),
            "Source:  " + source_note(source, fields).replace("\n", "\n         "),
        ]
    with open(os.path.join(stage, "THIRD-PARTY-NOTICES.txt"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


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
    write_notices(stage, folder_name, third_party, qt)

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
