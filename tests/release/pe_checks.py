#!/usr/bin/env python3
"""Both architectures of the installer, checked from their headers (the x86
build runs only in scripts/test-x86's emulated machine):

  each executable: machine type, GUI subsystem, ASLR (with relocations) and
  DEP, high-entropy ASLR on x64, large-address awareness on x86, a manifest
  that asks for administrator rights and carries the supported-OS and DPI
  entries, static imports from Windows' known DLLs only (every other DLL
  is delay-loaded), sections page-aligned in the file (so that Wine maps the image instead of reading it in at start),
  and a length that a signature does not pad (so that removing it gives
  back the built bytes);
  each pair of one program built for x86 and x64: the same resource ids and
  the same version record; for a pair made by scripts/make-installer from one
  package, the same package bytes, and the version record shows the
  package's version.

Every check is also run once on a copy of an executable with just its
property broken, and must fail there: a check that cannot fail checks
nothing.

Usage: pe_checks.py --installer X86 X64 --custom X86 X64 --custom-version X.Y.Z"""

import argparse
import itertools
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
import pe  # noqa: E402

MACHINES = {"x86": pe.MACHINE_I386, "x64": pe.MACHINE_AMD64}

# The loader resolves static imports before any of the program's code runs,
# so before the search is restricted to the system folder: a DLL that is not
# among the system's known DLLs is looked for beside the executable first
# (Downloads), and one planted there runs elevated. These are the known DLLs
# of every supported Windows, 7 to 11 (the KnownDLLs key of each; ntdll is
# mapped by the kernel). Every other DLL must be delay-loaded.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll", "imagehlp.dll", "imm32.dll",
    "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll",
}

# The supportedOS entries the window needs: Windows 7, 8, 8.1, 10 and 11.
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}

PACKAGE = ("BINARY", 102)


# --- checks of one executable: (pe, arch) -> a problem, or None -------------

def machine(image, arch):
    if image.machine != MACHINES[arch]:
        return f"machine {image.machine:#06x}, expected {MACHINES[arch]:#06x}"
    if image.is_64bit != (arch == "x64"):
        return "the optional header's width does not match the architecture"
    return None


def gui_subsystem(image, arch):
    return None if image.subsystem == pe.SUBSYSTEM_WINDOWS_GUI else f"subsystem {image.subsystem}, not GUI (2)"


def aslr(image, arch):
    if not image.dll_characteristics & pe.DLL_DYNAMIC_BASE:
        return "DYNAMIC_BASE is not set"
    if image.directory(pe.DIRECTORY_BASERELOC)[1] == 0:
        return "no base relocations, so the loader cannot move it"
    return None


def dep(image, arch):
    return None if image.dll_characteristics & pe.DLL_NX_COMPAT else "NX_COMPAT is not set"


def high_entropy_aslr(image, arch):
    if arch != "x64":
        return None
    return None if image.dll_characteristics & pe.DLL_HIGH_ENTROPY_VA else "HIGH_ENTROPY_VA is not set"


def large_address_aware(image, arch):
    if arch != "x86":
        return None
    return None if image.characteristics & pe.FILE_LARGE_ADDRESS_AWARE else "LARGE_ADDRESS_AWARE is not set"


def manifest_of(image):
    text = image.resource(pe.RT_MANIFEST, 1)
    if text is None:
        return None
    return ElementTree.fromstring(text)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def manifest_administrator(image, arch):
    root = manifest_of(image)
    if root is None:
        return "no manifest (RT_MANIFEST 1)"
    levels = [e.get("level") for e in root.iter() if local(e.tag) == "requestedExecutionLevel"]
    return None if levels == ["requireAdministrator"] else f"requestedExecutionLevel {levels}"


def manifest_supported_os(image, arch):
    root = manifest_of(image)
    if root is None:
        return "no manifest (RT_MANIFEST 1)"
    found = {e.get("Id", "").lower() for e in root.iter() if local(e.tag) == "supportedOS"}
    missing = SUPPORTED_OS - found
    return f"supportedOS entries missing: {sorted(missing)}" if missing else None


def manifest_dpi(image, arch):
    root = manifest_of(image)
    if root is None:
        return "no manifest (RT_MANIFEST 1)"
    settings = {local(e.tag): (e.text or "").strip() for e in root.iter()}
    if settings.get("dpiAware", "").lower() != "true":
        return f"dpiAware is '{settings.get('dpiAware')}', not true"
    if settings.get("dpiAwareness") != "PerMonitorV2":
        return f"dpiAwareness is '{settings.get('dpiAwareness')}', not PerMonitorV2"
    return None


def known_dll_imports(image, arch):
    names = [name for name, _ in image.imported_dlls()]
    if not names:
        return "no imports found at all"
    others = sorted(name for name in names if name.lower() not in KNOWN_DLLS)
    return f"static imports of DLLs that are not known DLLs: {others}" if others else None


# mingw's delay-load descriptors are not in the PE directory; they are found
# by their shape: attributes 1 (addresses are RVAs), then the RVAs of the
# DLL's name, its module handle, its pointers and its names.
DELAYED_DLLS = {"comctl32.dll", "comdlg32.dll", "d2d1.dll", "dwrite.dll", "dxgi.dll", "shell32.dll",
                "shlwapi.dll", "userenv.dll", "version.dll", "wininet.dll", "winmm.dll", "wsock32.dll",
                "wtsapi32.dll"}


def delay_descriptors(image):
    for section in image.sections:
        start, end = section.raw_offset, section.raw_offset + section.raw_size
        for at in range(start, end - 32, 4):
            if image.u32(at) != 1:
                continue
            fields = struct.unpack_from("<7I", image.data, at + 4)
            try:
                name = image.c_string(image.offset_of(fields[0])).lower()
                iat, names = image.offset_of(fields[2]), image.offset_of(fields[3])
            except (ValueError, IndexError):
                continue
            if name in DELAYED_DLLS:
                yield name, iat, names


def delay_load_stubs(image, arch):
    # A delay-loaded function's pointer starts at its loading stub in the
    # code; a pointer left 0 makes the first call jump to address 0 (32-bit
    # ld dropped the stubs that only dllimport calls referred to).
    width = 8 if image.is_64bit else 4
    base = (struct.unpack_from("<Q", image.data, image.optional_offset + 24)[0] if image.is_64bit
            else image.u32(image.optional_offset + 28))
    text = next(s for s in image.sections if s.name == ".text")
    found, bad = set(), []
    for name, iat, names in delay_descriptors(image):
        found.add(name)
        for i in itertools.count():
            entry = int.from_bytes(image.data[names + i * width:names + (i + 1) * width], "little")
            if entry == 0:
                break
            pointer = int.from_bytes(image.data[iat + i * width:iat + (i + 1) * width], "little")
            if not text.virtual_address <= pointer - base < text.virtual_address + text.virtual_size:
                bad.append(f"{name} #{i}: {pointer:#x}")
    if not found:
        return "no delay-load descriptors found"
    return f"delay-load pointers outside the code: {bad[:5]} ({len(bad)} in all)" if bad else None


def first_delay_pointer_cleared(image):
    name, iat, names = next(delay_descriptors(image))
    return patched(image, iat, b"\0" * (8 if image.is_64bit else 4))


PAGE = 0x1000


def page_aligned_sections(image, arch):
    file_alignment = image.u32(image.optional_offset + 36)
    if file_alignment != PAGE:
        return f"file alignment {file_alignment:#x}, not {PAGE:#x}"
    unaligned = [s.name for s in image.sections if s.raw_size and s.raw_offset % PAGE]
    return f"sections not page-aligned in the file: {unaligned}" if unaligned else None


def signature_removable(image, arch):
    # Authenticode pads the file to 8 bytes before the signature; a length
    # that needs no padding makes removing the signature exact.
    return None if len(image.data) % 8 == 0 else f"length {len(image.data)} is not a multiple of 8"


SINGLE_CHECKS = [
    ("machine type", machine),
    ("GUI subsystem", gui_subsystem),
    ("ASLR", aslr),
    ("DEP", dep),
    ("high-entropy ASLR", high_entropy_aslr),
    ("large-address aware", large_address_aware),
    ("manifest: administrator", manifest_administrator),
    ("manifest: supported OS", manifest_supported_os),
    ("manifest: DPI", manifest_dpi),
    ("static imports of known DLLs only", known_dll_imports),
    ("delay-load pointers start at their stubs", delay_load_stubs),
    ("sections page-aligned in the file", page_aligned_sections),
    ("length for an exact signature", signature_removable),
]


# --- checks of a pair (x86, x64) ---------------------------------------------

def same_resource_ids(x86, x64):
    ids86 = sorted(map(str, (r.path for r in x86.resources())))
    ids64 = sorted(map(str, (r.path for r in x64.resources())))
    if ids86 != ids64:
        return f"x86 only: {sorted(set(ids86) - set(ids64))}, x64 only: {sorted(set(ids64) - set(ids86))}"
    return None


def same_version_record(x86, x64):
    record86 = x86.resource(pe.RT_VERSION, 1)
    record64 = x64.resource(pe.RT_VERSION, 1)
    if record86 is None or record64 is None:
        return "a version record is missing"
    return None if record86 == record64 else "the version records differ"


def same_package(x86, x64):
    package86 = x86.resource(*PACKAGE)
    package64 = x64.resource(*PACKAGE)
    if not package86 or not package64:
        return "a package resource is missing"
    return None if package86 == package64 else "the package resources differ"


def version_shows(version):
    major, minor, patch = (int(piece) for piece in version.split("."))

    def check(image, arch):
        record = image.resource(pe.RT_VERSION, 1)
        if record is None:
            return "no version record"
        fixed, strings = pe.version_record(record)
        numbers = (fixed["product_ms"] >> 16, fixed["product_ms"] & 0xFFFF, fixed["product_ls"] >> 16)
        if numbers != (major, minor, patch):
            return f"product version {numbers}, expected {version}"
        if strings.get("ProductVersion") != version:
            return f"ProductVersion '{strings.get('ProductVersion')}', expected {version}"
        return None
    return check


PAIR_CHECKS = [("same resource ids", same_resource_ids), ("same version record", same_version_record)]


# --- breaking one property of a copy ------------------------------------------

def patched(image, offset, new_bytes):
    data = bytearray(image.data)
    data[offset:offset + len(new_bytes)] = new_bytes
    return pe.PE(data)


def set_u16(image, offset, value):
    return patched(image, offset, struct.pack("<H", value))


def replaced_in_resource(image, kind, name, old, new):
    """A copy with one text inside a resource replaced by one of equal length."""
    assert len(old) == len(new)
    for leaf in image.resources():
        if leaf.path[:2] == (kind, name):
            at = image.data.find(old, leaf.offset, leaf.offset + leaf.size)
            if at < 0:
                raise AssertionError(f"{old!r} not found in resource {kind}/{name}")
            return patched(image, at, new)
    raise AssertionError(f"no resource {kind}/{name}")


def first_import_renamed(image, dll):
    """The first imported DLL's name made into `dll`'s, cut or padded with x
    to the old length."""
    name, offset = image.imported_dlls()[0]
    stem = dll[:-len(".dll")]
    return patched(image, offset, (stem[:len(name) - 4].ljust(len(name) - 4, "x") + ".dll").encode())


def first_import_named(image, dll):
    """The first imported DLL's name made exactly `dll`, which must fit."""
    name, offset = image.imported_dlls()[0]
    assert len(dll) <= len(name)
    return patched(image, offset, dll.encode().ljust(len(name), b"\0"))


def resource_renumbered(image, kind, name, new_name):
    for leaf in image.resources():
        if leaf.path[:2] == (kind, name):
            return patched(image, leaf.entry_offsets[1], struct.pack("<I", new_name))
    raise AssertionError(f"no resource {kind}/{name}")


def utf16(text):
    return text.encode("utf-16-le")


def single_mutants(arch):
    """(check name, how to break one copy of the arch's executable)."""
    mutants = [
        ("machine type", lambda i: set_u16(i, i.coff_offset, pe.MACHINE_I386 if arch == "x64" else pe.MACHINE_AMD64)),
        ("GUI subsystem", lambda i: set_u16(i, i.subsystem_offset, 3)),
        ("ASLR", lambda i: set_u16(i, i.dll_characteristics_offset, i.dll_characteristics & ~pe.DLL_DYNAMIC_BASE)),
        ("DEP", lambda i: set_u16(i, i.dll_characteristics_offset, i.dll_characteristics & ~pe.DLL_NX_COMPAT)),
        ("manifest: administrator", lambda i: replaced_in_resource(
            i, pe.RT_MANIFEST, 1, b'"requireAdministrator"', b'"asInvoker"           ')),
        ("manifest: supported OS", lambda i: replaced_in_resource(
            i, pe.RT_MANIFEST, 1, b"8e0f7a12-bfb3", b"8e0f7a12-bfb4")),
        ("manifest: DPI", lambda i: replaced_in_resource(i, pe.RT_MANIFEST, 1, b"PerMonitorV2", b"unaware     ")),
        # A system DLL, but no known one: Windows looks for it beside the program.
        ("static imports of known DLLs only", lambda i: first_import_named(i, "version.dll")),
        ("static imports of known DLLs only", lambda i: first_import_renamed(i, "libgcc_s_dw2-1.dll")),
        ("delay-load pointers start at their stubs", first_delay_pointer_cleared),
        ("sections page-aligned in the file", lambda i: patched(
            i, i.section_table_offset + 20, struct.pack("<I", i.sections[0].raw_offset + 0x200))),
        ("length for an exact signature", lambda i: pe.PE(i.data + b"\0" * 4)),
    ]
    if arch == "x64":
        mutants.append(("high-entropy ASLR", lambda i: set_u16(
            i, i.dll_characteristics_offset, i.dll_characteristics & ~pe.DLL_HIGH_ENTROPY_VA)))
    else:
        mutants.append(("large-address aware", lambda i: set_u16(
            i, i.characteristics_offset, i.characteristics & ~pe.FILE_LARGE_ADDRESS_AWARE)))
    return mutants


PAIR_MUTANTS = [
    ("same resource ids", lambda i: resource_renumbered(i, "PNG", 107, 108)),
    ("same version record", lambda i: replaced_in_resource(i, pe.RT_VERSION, 1, utf16("Tavrenco"), utf16("Tavrenc0"))),
]


# --- running -------------------------------------------------------------------

class Report:
    def __init__(self):
        self.failures = 0

    def result(self, subject, check, problem):
        if problem:
            self.failures += 1
            print(f"FAIL {subject}: {check}: {problem}")
        else:
            print(f"ok   {subject}: {check}")

    def must_fail(self, subject, check, problem):
        if problem:
            print(f"ok   {subject}: {check} fails when broken on purpose ({problem})")
        else:
            self.failures += 1
            print(f"FAIL {subject}: {check} still passes with the property broken")


def load(path):
    with open(path, "rb") as f:
        return pe.PE(f.read())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--installer", nargs=2, required=True, metavar=("X86", "X64"))
    parser.add_argument("--custom", nargs=2, required=True, metavar=("X86", "X64"))
    parser.add_argument("--custom-version", required=True)
    args = parser.parse_args()

    installer = dict(zip(("x86", "x64"), map(load, args.installer)))
    custom = dict(zip(("x86", "x64"), map(load, args.custom)))
    report = Report()
    checks = dict(SINGLE_CHECKS)

    for name, images in (("installer", installer), ("make-installer", custom)):
        for arch, image in images.items():
            for check, function in SINGLE_CHECKS:
                report.result(f"{name} {arch}", check, function(image, arch))
        for check, function in PAIR_CHECKS:
            report.result(f"{name} x86/x64", check, function(images["x86"], images["x64"]))
    report.result("make-installer x86/x64", "same package", same_package(custom["x86"], custom["x64"]))
    shows = version_shows(args.custom_version)
    for arch, image in custom.items():
        report.result(f"make-installer {arch}", f"version record shows {args.custom_version}", shows(image, arch))

    for arch, image in installer.items():
        for check, mutate in single_mutants(arch):
            report.must_fail(f"installer {arch}", check, checks[check](mutate(image), arch))
    for check, mutate in PAIR_MUTANTS:
        report.must_fail("installer x86/x64", check, dict(PAIR_CHECKS)[check](mutate(installer["x86"]), installer["x64"]))
    flipped = custom["x64"].resource(*PACKAGE)
    at = custom["x64"].data.find(flipped) + len(flipped) // 2
    report.must_fail("make-installer x86/x64", "same package", same_package(
        custom["x86"], patched(custom["x64"], at, bytes([custom["x64"].data[at] ^ 0xFF]))))
    report.must_fail("make-installer x64", "version record shows the package's version", shows(
        replaced_in_resource(custom["x64"], pe.RT_VERSION, 1, utf16(args.custom_version),
                             utf16(args.custom_version[:-1] + ("1" if args.custom_version[-1] != "1" else "2"))), "x64"))

    print(f"{report.failures} failures")
    sys.exit(1 if report.failures else 0)


if __name__ == "__main__":
    main()
