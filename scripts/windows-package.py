#!/usr/bin/env python3
"""Packs vantrel.exe with every DLL it loads that Windows does not have itself into
dist/vantrel-<version>-windows-x64.zip, and prints the zip's path.

usage: windows-package.py build/vantrel.exe <Qt for Windows prefix> <dist folder>"""

import os
import re
import shutil
import subprocess
import sys
import zipfile

# Qt loads these by name at run time, so no import table lists them.
PLUGINS = ["platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"]


def imports(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], check=True,
                         capture_output=True, text=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def runtime_dir(name):
    p = subprocess.run(["x86_64-w64-mingw32-g++-posix", f"-print-file-name={name}"],
                       check=True, capture_output=True, text=True).stdout.strip()
    return os.path.dirname(p) if os.path.isabs(p) else None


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
    for plugin in PLUGINS:
        target = os.path.join(stage, plugin)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(qt, "plugins", plugin), target)
        todo.append(target)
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
    for base, _, files in os.walk(stage):
        for f in files:
            subprocess.run(["x86_64-w64-mingw32-strip", "--strip-unneeded", os.path.join(base, f)], check=True)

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
