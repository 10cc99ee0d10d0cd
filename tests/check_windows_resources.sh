#!/bin/sh
# Compiles resources/vantrel.rc with the MinGW resource compiler and checks
# what lands in the executable: version record, manifest and icon group.
#
# Usage: check_windows_resources.sh [source-dir]
# The source dir defaults to the parent of this script's folder.
# WINDRES overrides the resource compiler (default x86_64-w64-mingw32-windres).
set -eu

arg=${1:-"$(dirname "$0")/.."}
if ! src=$(cd "$arg" 2>/dev/null && pwd); then
    echo "FAIL: source dir $arg not found" >&2
    exit 1
fi
rc="$src/resources/vantrel.rc"
windres=${WINDRES:-x86_64-w64-mingw32-windres}

if [ ! -f "$rc" ]; then
    echo "FAIL: $rc not found" >&2
    exit 1
fi
if ! command -v "$windres" >/dev/null 2>&1; then
    echo "FAIL: $windres not found (Debian: binutils-mingw-w64-x86-64 and gcc-mingw-w64-x86-64)" >&2
    exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM

# Compile from an unrelated folder with no include paths, as the build does:
# the .rc has to find the manifest and icon next to itself.
cd "$tmp"
if ! "$windres" -J rc -O res "$rc" vantrel.res; then
    echo "FAIL: $windres could not compile $rc to .res" >&2
    exit 1
fi
# The COFF object is what a MinGW build links.
if ! "$windres" -J rc -O coff "$rc" vantrel_res.o; then
    echo "FAIL: $windres could not compile $rc to a COFF object" >&2
    exit 1
fi

python3 - "$tmp/vantrel.res" <<'PYTHON'
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_VERSION, RT_GROUP_ICON, RT_MANIFEST = 3, 16, 14, 24

STRINGS = [
    ("CompanyName", "Vantrel Lab"),
    ("LegalCopyright", "Copyright (C) Vantrel Lab. All rights reserved."),
    ("FileVersion", "2.0.0.26"),
    ("FileDescription", "Vantrel tasks"),
    ("ProductVersion", "1.0"),
    ("ProductName", ""),
    ("OriginalFilename", "vantrel.exe"),
    ("InternalName", ""),
    ("LongVersion", "Vantrel tasks 2.0.0.26, Vantrel Lab"),
    ("PackageInfo", "Vantrel tasks"),
    ("Release", "Final"),
]

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10",
}

# (pixels, bits per pixel)
ICONS = [(48, 8), (32, 8), (16, 8), (256, 32), (48, 32), (32, 32), (16, 32)]

errors = []


def check(cond, message):
    if not cond:
        errors.append(message)
    return cond


def align4(n):
    return (n + 3) & ~3


def utf16z(buf, pos):
    end = pos
    while buf[end:end + 2] != b"\0\0":
        if end + 2 > len(buf):
            raise ValueError("unterminated UTF-16 string")
        end += 2
    return buf[pos:end].decode("utf-16-le"), end + 2


def read_res(path):
    """(type, name, language) -> data for every resource in a .res file."""
    buf = open(path, "rb").read()
    out = {}
    pos = 0
    while pos + 8 <= len(buf):
        data_size, header_size = struct.unpack_from("<II", buf, pos)
        p = pos + 8
        ids = []
        for _ in range(2):
            if buf[p:p + 2] == b"\xff\xff":
                ids.append(struct.unpack_from("<H", buf, p + 2)[0])
                p += 4
            else:
                text, p = utf16z(buf, p)
                ids.append(text)
        p = align4(p)
        _, _, lang, _, _ = struct.unpack_from("<IHHII", buf, p)
        data = buf[pos + header_size:pos + header_size + data_size]
        if data_size or ids != [0, 0]:  # skip the empty lead-in entry
            out[(ids[0], ids[1], lang)] = data
        pos = align4(pos + header_size + data_size)
    return out


def of_type(res, rtype):
    return {(name, lang): data for (t, name, lang), data in res.items() if t == rtype}


def version_node(buf, pos):
    """One VS_VERSIONINFO node: (key, type, value, children), end offset."""
    length, value_len, value_type = struct.unpack_from("<HHH", buf, pos)
    if length < 6:
        raise ValueError("version node of length %d" % length)
    end = pos + length
    key, p = utf16z(buf, pos + 6)
    p = align4(p)
    if value_type == 1:  # text; the length counts UTF-16 units
        value = buf[p:p + 2 * value_len].decode("utf-16-le").rstrip("\0")
        p += 2 * value_len
    else:
        value = buf[p:p + value_len]
        p += value_len
    children = []
    p = align4(p)
    while p < end:
        child, p = version_node(buf, p)
        children.append(child)
        p = align4(p)
    return (key, value_type, value, children), end


def check_version(res):
    found = of_type(res, RT_VERSION)
    check(list(found) == [(1, 0x409)],
          "expected one version record, id 1, language 0x409; found %s" % list(found))
    if not found:
        return
    data = next(iter(found.values()))
    (key, _, fixed, children), _ = version_node(data, 0)
    check(key == "VS_VERSION_INFO", "version record key is %r" % key)
    if not check(len(fixed) == 52, "fixed part is %d bytes, not 52" % len(fixed)):
        return
    (sig, _, fv_ms, fv_ls, pv_ms, pv_ls, _mask, flags, os_, ftype, subtype,
     _, _) = struct.unpack("<13I", fixed)
    check(sig == 0xFEEF04BD, "fixed part signature 0x%08X" % sig)

    def dotted(ms, ls):
        return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    check(dotted(fv_ms, fv_ls) == "2.0.0.26", "FILEVERSION is %s, want 2,0,0,26" % dotted(fv_ms, fv_ls))
    check(dotted(pv_ms, pv_ls) == "2.0.0.26", "PRODUCTVERSION is %s, want 2,0,0,26" % dotted(pv_ms, pv_ls))
    check(flags == 0, "FILEFLAGS is 0x%X, want 0" % flags)
    check(os_ == 0x4, "FILEOS is 0x%X, want 0x4" % os_)
    check(ftype == 0x1, "FILETYPE is 0x%X, want 0x1" % ftype)
    check(subtype == 0, "FILESUBTYPE is 0x%X, want 0" % subtype)

    blocks = {c[0]: c for c in children}
    check(sorted(blocks) == ["StringFileInfo", "VarFileInfo"],
          "version blocks are %s" % [c[0] for c in children])

    sfi = blocks.get("StringFileInfo")
    if sfi:
        tables = sfi[3]
        check([t[0] for t in tables] == ["040904B0"],
              "string tables are %s, want exactly [\"040904B0\"]" % [t[0] for t in tables])
        if tables:
            got = [(s[0], s[2]) for s in tables[0][3]]
            if got != STRINGS:
                for i in range(max(len(got), len(STRINGS))):
                    g = got[i] if i < len(got) else None
                    w = STRINGS[i] if i < len(STRINGS) else None
                    check(g == w, "string %d is %r, want %r" % (i + 1, g, w))

    vfi = blocks.get("VarFileInfo")
    if vfi:
        tr = [c for c in vfi[3] if c[0] == "Translation"]
        pairs = [struct.unpack("<%dH" % (len(c[2]) // 2), c[2]) for c in tr]
        check(pairs == [(0x0409, 0x04B0)],
              "Translation is %s, want 0x0409, 0x04B0 (1200)"
              % [", ".join("0x%04X" % v for v in p) for p in pairs])


def check_manifest(res):
    found = of_type(res, RT_MANIFEST)
    check([name for name, _ in found] == [1],
          "expected one manifest with id 1; found %s" % list(found))
    if not found:
        return
    raw = next(iter(found.values()))
    try:
        root = ET.fromstring(raw)
    except ET.ParseError as e:
        check(False, "manifest is not well-formed XML: %s" % e)
        return

    v1 = "{urn:schemas-microsoft-com:asm.v1}"
    v3 = "{urn:schemas-microsoft-com:asm.v3}"
    compat = "{urn:schemas-microsoft-com:compatibility.v1}"
    ws2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
    ws2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

    check(root.tag == v1 + "assembly" and root.get("manifestVersion") == "1.0",
          "manifest root is %s manifestVersion=%s" % (root.tag, root.get("manifestVersion")))

    ident = root.find(v1 + "assemblyIdentity")
    want_ident = {"version": "2.0.0.26", "processorArchitecture": "*",
                  "type": "win32", "name": "vantrel.exe"}
    check(ident is not None and {k: ident.get(k) for k in want_ident} == want_ident,
          "assemblyIdentity is %s, want %s" % (None if ident is None else ident.attrib, want_ident))

    ids = [e.get("Id", "").lower() for e in root.iterfind(
        "%scompatibility/%sapplication/%ssupportedOS" % (compat, compat, compat))]
    check(sorted(ids) == sorted(SUPPORTED_OS),
          "supportedOS ids are %s, want those of %s" % (ids, ", ".join(SUPPORTED_OS.values())))

    levels = [e for ns in (v3, "{urn:schemas-microsoft-com:asm.v2}") for e in root.iterfind(
        "{0}trustInfo/{0}security/{0}requestedPrivileges/{0}requestedExecutionLevel".format(ns))]
    check(len(levels) == 1 and levels[0].get("level") == "asInvoker"
          and levels[0].get("uiAccess") == "false",
          "requestedExecutionLevel is %s, want level asInvoker, uiAccess false"
          % [e.attrib for e in levels])

    deps = [e.attrib for e in root.iterfind(
        "%sdependency/%sdependentAssembly/%sassemblyIdentity" % (v1, v1, v1))]
    want_dep = {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                "version": "6.0.0.0", "processorArchitecture": "*",
                "publicKeyToken": "6595b64144ccf1df", "language": "*"}
    check(deps == [want_dep], "dependencies are %s, want %s" % (deps, [want_dep]))

    settings = "%sapplication/%swindowsSettings/" % (v3, v3)
    aware = [(e.text or "").strip() for e in root.iterfind(settings + ws2005 + "dpiAware")]
    awareness = [(e.text or "").strip() for e in root.iterfind(settings + ws2016 + "dpiAwareness")]
    check(aware == ["True/pm"], "dpiAware (2005 namespace) is %s, want True/pm" % aware)
    check(awareness == ["permonitorv2,permonitor"],
          "dpiAwareness (2016 namespace) is %s, want permonitorv2,permonitor" % awareness)


def image_shape(data):
    """(pixels, bits per pixel) read from the image itself, or None."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        w, h, depth, colour = struct.unpack_from(">IIBB", data, 16)
        if w == h and depth == 8 and colour == 6:  # 8-bit RGBA
            return w, 32
        return None
    if len(data) >= 40 and struct.unpack_from("<I", data, 0)[0] == 40:
        w, h, _, bpp, compression, _, _, _, used, _ = struct.unpack_from("<iiHHIIiiII", data, 4)
        if h != 2 * w or compression != 0:
            return None
        colours = (used or 1 << bpp) if bpp <= 8 else 0
        stride = lambda bits: (bits + 31) // 32 * 4
        if len(data) != 40 + 4 * colours + w * (stride(w * bpp) + stride(w)):
            return None
        return w, bpp
    return None


def check_icons(res):
    groups = of_type(res, RT_GROUP_ICON)
    check(len(groups) == 1, "expected one icon group; found %s" % list(groups))
    if not groups:
        return
    data = next(iter(groups.values()))
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    check(kind == 1, "icon group type is %d, want 1" % kind)
    icons = {name: d for (name, _), d in of_type(res, RT_ICON).items()}
    entries = []
    for i in range(count):
        w, h, _, _, planes, bpp, size, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        w, h = w or 256, h or 256
        entries.append((w, bpp))
        check(w == h and planes == 1, "icon entry %d is %dx%d with %d planes" % (i, w, h, planes))
        image = icons.get(icon_id)
        if not check(image is not None and len(image) == size,
                     "icon entry %d (%d px, %d bpp) has no matching image" % (i, w, bpp)):
            continue
        shape = image_shape(image)
        check(shape == (w, bpp), "icon entry %d says %d px, %d bpp; the image is %s"
              % (i, w, bpp, "unreadable" if shape is None else "%d px, %d bpp" % shape))
    check(sorted(entries) == sorted(ICONS),
          "icon group holds %s (px, bpp), want %s" % (entries, ICONS))


res = read_res(sys.argv[1])
check_version(res)
check_manifest(res)
check_icons(res)

if errors:
    for e in errors:
        print("FAIL: " + e, file=sys.stderr)
    sys.exit(1)
print("windows resources OK: version record, manifest, %d icons" % len(ICONS))
PYTHON
