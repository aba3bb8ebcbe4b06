#!/usr/bin/python3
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

The executables are read with Debian's python3-pefile, so this runs under
Debian's Python (a python3 earlier on PATH may lack it).

Usage: pe_checks.py --installer X86 X64 --custom X86 X64 --custom-version X.Y.Z"""

import argparse
import sys
import xml.etree.ElementTree as ElementTree

import pefile

MACHINES = {"x86": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
            "x64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
SUBSYSTEM_WINDOWS_GUI = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
SUBSYSTEM_WINDOWS_CUI = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]
DYNAMIC_BASE = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"]
NX_COMPAT = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
HIGH_ENTROPY_VA = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"]
LARGE_ADDRESS_AWARE = pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"]
RT_VERSION = pefile.RESOURCE_TYPE["RT_VERSION"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]
IMPORTS = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]
RESOURCES = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]
RELOCATIONS = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]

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

# The programs checked, each given built for x86 and x64: (option, name in
# the report). Every one gets the checks of one executable and of a pair.
PROGRAMS = [
    ("installer", "installer"),
    ("custom", "make-installer"),
]


# --- reading --------------------------------------------------------------------

def load(data):
    """An executable parsed as far as the checks read it: headers, sections,
    imports and resources (the version record among them)."""
    image = pefile.PE(data=bytes(data), fast_load=True)
    image.parse_data_directories(directories=[IMPORTS, RESOURCES])
    return image


def resource_leaves(image):
    """((type, name, language), leaf) of every resource, in directory order;
    a name is an int (an id) or a str."""
    if not hasattr(image, "DIRECTORY_ENTRY_RESOURCE"):
        return

    def walk(directory, path):
        for entry in directory.entries:
            key = entry.id if entry.name is None else str(entry.name)
            if hasattr(entry, "directory"):
                yield from walk(entry.directory, path + (key,))
            else:
                yield path + (key,), entry

    yield from walk(image.DIRECTORY_ENTRY_RESOURCE, ())


def resource_offset(image, kind, name):
    """(file offset, size) of the first resource of that type and name, or None."""
    for path, leaf in resource_leaves(image):
        if path[:2] == (kind, name):
            return image.get_offset_from_rva(leaf.data.struct.OffsetToData), leaf.data.struct.Size
    return None


def resource(image, kind, name):
    """The bytes of the first resource of that type and name, or None."""
    where = resource_offset(image, kind, name)
    return None if where is None else image.__data__[where[0]:where[0] + where[1]]


def pointer_width(image):
    return 8 if image.PE_TYPE == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS else 4


def section_name(header):
    return header.Name.rstrip(b"\0").decode("latin-1")


def section(image, name):
    return next(s for s in image.sections if section_name(s) == name)


# --- checks of one executable: (image, arch) -> a problem, or None ----------

def machine(image, arch):
    found = image.FILE_HEADER.Machine
    if found != MACHINES[arch]:
        return f"machine {found:#06x}, expected {MACHINES[arch]:#06x}"
    if (pointer_width(image) == 8) != (arch == "x64"):
        return "the optional header's width does not match the architecture"
    return None


def gui_subsystem(image, arch):
    found = image.OPTIONAL_HEADER.Subsystem
    return None if found == SUBSYSTEM_WINDOWS_GUI else f"subsystem {found}, not GUI ({SUBSYSTEM_WINDOWS_GUI})"


def aslr(image, arch):
    if not image.OPTIONAL_HEADER.DllCharacteristics & DYNAMIC_BASE:
        return "DYNAMIC_BASE is not set"
    if image.OPTIONAL_HEADER.DATA_DIRECTORY[RELOCATIONS].Size == 0:
        return "no base relocations, so the loader cannot move it"
    return None


def dep(image, arch):
    return None if image.OPTIONAL_HEADER.DllCharacteristics & NX_COMPAT else "NX_COMPAT is not set"


def high_entropy_aslr(image, arch):
    if arch != "x64":
        return None
    return None if image.OPTIONAL_HEADER.DllCharacteristics & HIGH_ENTROPY_VA else "HIGH_ENTROPY_VA is not set"


def large_address_aware(image, arch):
    if arch != "x86":
        return None
    return None if image.FILE_HEADER.Characteristics & LARGE_ADDRESS_AWARE else "LARGE_ADDRESS_AWARE is not set"


def manifest_of(image):
    text = resource(image, RT_MANIFEST, 1)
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
    names = [entry.dll.decode("latin-1") for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]
    if not names:
        return "no imports found at all"
    others = sorted(name for name in names if name.lower() not in KNOWN_DLLS)
    return f"static imports of DLLs that are not known DLLs: {others}" if others else None


# mingw's delay-load descriptors are not in the PE directory, so pefile does
# not find them; they are found by their shape: attributes 1 (addresses are
# RVAs), then the RVAs of the DLL's name, its module handle, its pointers and
# its names. pefile reads each one found and its table of names.
DELAYED_DLLS = {"comctl32.dll", "comdlg32.dll", "d2d1.dll", "dwrite.dll", "dxgi.dll", "shell32.dll",
                "shlwapi.dll", "userenv.dll", "version.dll", "wininet.dll", "winmm.dll", "wsock32.dll",
                "wtsapi32.dll"}
DELAY_DESCRIPTOR = pefile.PE.__IMAGE_DELAY_IMPORT_DESCRIPTOR_format__  # pefile's layout of one
RVA_ATTRIBUTE = b"\1\0\0\0"


def delay_descriptors(image):
    """(DLL name, descriptor) of every delay-load descriptor, in file order."""
    data = image.__data__
    size = pefile.Structure(DELAY_DESCRIPTOR).sizeof()
    for candidate in image.sections:
        if candidate.SizeOfRawData < size:
            continue
        at, end = candidate.PointerToRawData, candidate.PointerToRawData + candidate.SizeOfRawData - size
        while (at := data.find(RVA_ATTRIBUTE, at, end)) >= 0:
            if at % 4 == 0:
                descriptor = pefile.Structure(DELAY_DESCRIPTOR, file_offset=at)
                descriptor.__unpack__(data[at:at + size])
                if image.get_section_by_rva(descriptor.szName):
                    name = image.get_string_at_rva(descriptor.szName, pefile.MAX_DLL_LENGTH).decode("latin-1").lower()
                    if name in DELAYED_DLLS:
                        yield name, descriptor
            at += 1


def delay_load_stubs(image, arch):
    # A delay-loaded function's pointer starts at its loading stub in the
    # code; a pointer left 0 makes the first call jump to address 0 (32-bit
    # ld dropped the stubs that only dllimport calls referred to).
    width = pointer_width(image)
    pointer_at = image.get_qword_at_rva if width == 8 else image.get_dword_at_rva
    text = section(image, ".text")
    found, bad = set(), []
    for name, descriptor in delay_descriptors(image):
        found.add(name)
        for i, function in enumerate(image.parse_imports(descriptor.pINT, descriptor.pIAT, None) or []):
            pointer = pointer_at(descriptor.pIAT + i * width)
            if not text.VirtualAddress <= pointer - image.OPTIONAL_HEADER.ImageBase < \
                    text.VirtualAddress + text.Misc_VirtualSize:
                bad.append(f"{name}!{function.name.decode('latin-1')}: {pointer:#x}")
    if not found:
        return "no delay-load descriptors found"
    return f"delay-load pointers outside the code: {bad[:5]} ({len(bad)} in all)" if bad else None


def first_delay_pointer_cleared(image):
    _, descriptor = next(delay_descriptors(image))
    return patched(image, image.get_offset_from_rva(descriptor.pIAT), b"\0" * pointer_width(image))


PAGE = 0x1000


def page_aligned_sections(image, arch):
    file_alignment = image.OPTIONAL_HEADER.FileAlignment
    if file_alignment != PAGE:
        return f"file alignment {file_alignment:#x}, not {PAGE:#x}"
    unaligned = [section_name(s) for s in image.sections if s.SizeOfRawData and s.PointerToRawData % PAGE]
    return f"sections not page-aligned in the file: {unaligned}" if unaligned else None


def signature_removable(image, arch):
    # Authenticode pads the file to 8 bytes before the signature; a length
    # that needs no padding makes removing the signature exact.
    length = len(image.__data__)
    return None if length % 8 == 0 else f"length {length} is not a multiple of 8"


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
    ids86 = sorted(str(path) for path, _ in resource_leaves(x86))
    ids64 = sorted(str(path) for path, _ in resource_leaves(x64))
    if ids86 != ids64:
        return f"x86 only: {sorted(set(ids86) - set(ids64))}, x64 only: {sorted(set(ids64) - set(ids86))}"
    return None


def same_version_record(x86, x64):
    record86 = resource(x86, RT_VERSION, 1)
    record64 = resource(x64, RT_VERSION, 1)
    if record86 is None or record64 is None:
        return "a version record is missing"
    return None if record86 == record64 else "the version records differ"


def same_package(x86, x64):
    package86 = resource(x86, *PACKAGE)
    package64 = resource(x64, *PACKAGE)
    if not package86 or not package64:
        return "a package resource is missing"
    return None if package86 == package64 else "the package resources differ"


def version_shows(version):
    major, minor, patch = (int(piece) for piece in version.split("."))

    def check(image, arch):
        if not hasattr(image, "VS_FIXEDFILEINFO"):
            return "no version record"
        fixed = image.VS_FIXEDFILEINFO[0]
        numbers = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF, fixed.ProductVersionLS >> 16)
        if numbers != (major, minor, patch):
            return f"product version {numbers}, expected {version}"
        strings = {key.decode(): text.decode() for info in image.FileInfo[0] if info.Key == b"StringFileInfo"
                   for table in info.StringTable for key, text in table.entries.items()}
        if strings.get("ProductVersion") != version:
            return f"ProductVersion '{strings.get('ProductVersion')}', expected {version}"
        return None
    return check


PAIR_CHECKS = [("same resource ids", same_resource_ids), ("same version record", same_version_record)]


# --- breaking one property of a copy ------------------------------------------

def patched(image, offset, new_bytes):
    data = bytearray(image.__data__)
    data[offset:offset + len(new_bytes)] = new_bytes
    return load(data)


def with_field(image, structure, field, value):
    """A copy with one field of a header structure that pefile parsed
    (structure(copy): its file header, a section...) set to value(old)."""
    copy = load(image.__data__)
    target = structure(copy)
    setattr(target, field, value(getattr(target, field)))
    return load(copy.write())


def file_header(image):
    return image.FILE_HEADER


def optional_header(image):
    return image.OPTIONAL_HEADER


def relocations(image):
    return image.OPTIONAL_HEADER.DATA_DIRECTORY[RELOCATIONS]


def first_section(image):
    return image.sections[0]


def without(flag):
    return lambda value: value & ~flag


def replaced_in_resource(image, kind, name, old, new):
    """A copy with one text inside a resource replaced by one of equal length."""
    assert len(old) == len(new)
    where = resource_offset(image, kind, name)
    if where is None:
        raise AssertionError(f"no resource {kind}/{name}")
    at = image.__data__.find(old, where[0], where[0] + where[1])
    if at < 0:
        raise AssertionError(f"{old!r} not found in resource {kind}/{name}")
    return patched(image, at, new)


def first_import_renamed(image, dll):
    """The first imported DLL's name made into `dll`'s, cut or padded with x
    to the old length."""
    first = image.DIRECTORY_ENTRY_IMPORT[0]
    length = len(first.dll)
    stem = dll[:-len(".dll")]
    return patched(image, image.get_offset_from_rva(first.struct.Name),
                   (stem[:length - 4].ljust(length - 4, "x") + ".dll").encode())


def first_import_named(image, dll):
    """The first imported DLL's name made exactly `dll`, which must fit."""
    first = image.DIRECTORY_ENTRY_IMPORT[0]
    assert len(dll) <= len(first.dll)
    return patched(image, image.get_offset_from_rva(first.struct.Name), dll.encode().ljust(len(first.dll), b"\0"))


def resource_entry(kind, name):
    """The directory entry that names a resource of that type (for with_field)."""
    def find(image):
        type_entry = next(e for e in image.DIRECTORY_ENTRY_RESOURCE.entries if str(e.name) == kind)
        return next(e for e in type_entry.directory.entries if e.id == name).struct
    return find


def utf16(text):
    return text.encode("utf-16-le")


def single_mutants(arch):
    """(check name, how to break one copy of the arch's executable)."""
    other_machine = MACHINES["x86" if arch == "x64" else "x64"]
    mutants = [
        ("machine type", lambda i: with_field(i, file_header, "Machine", lambda _: other_machine)),
        ("GUI subsystem", lambda i: with_field(i, optional_header, "Subsystem", lambda _: SUBSYSTEM_WINDOWS_CUI)),
        ("ASLR", lambda i: with_field(i, optional_header, "DllCharacteristics", without(DYNAMIC_BASE))),
        ("ASLR", lambda i: with_field(i, relocations, "Size", lambda _: 0)),
        ("DEP", lambda i: with_field(i, optional_header, "DllCharacteristics", without(NX_COMPAT))),
        ("manifest: administrator", lambda i: replaced_in_resource(
            i, RT_MANIFEST, 1, b'"requireAdministrator"', b'"asInvoker"           ')),
        ("manifest: supported OS", lambda i: replaced_in_resource(
            i, RT_MANIFEST, 1, b"8e0f7a12-bfb3", b"8e0f7a12-bfb4")),
        ("manifest: DPI", lambda i: replaced_in_resource(i, RT_MANIFEST, 1, b"PerMonitorV2", b"unaware     ")),
        # A system DLL, but no known one: Windows looks for it beside the program.
        ("static imports of known DLLs only", lambda i: first_import_named(i, "version.dll")),
        ("static imports of known DLLs only", lambda i: first_import_renamed(i, "libgcc_s_dw2-1.dll")),
        ("delay-load pointers start at their stubs", first_delay_pointer_cleared),
        ("sections page-aligned in the file", lambda i: with_field(
            i, first_section, "PointerToRawData", lambda offset: offset + 0x200)),
        ("sections page-aligned in the file", lambda i: with_field(
            i, optional_header, "FileAlignment", lambda _: 0x200)),
        ("length for an exact signature", lambda i: load(i.__data__ + b"\0" * 4)),
    ]
    if arch == "x64":
        mutants.append(("high-entropy ASLR", lambda i: with_field(
            i, optional_header, "DllCharacteristics", without(HIGH_ENTROPY_VA))))
    else:
        mutants.append(("large-address aware", lambda i: with_field(
            i, file_header, "Characteristics", without(LARGE_ADDRESS_AWARE))))
    return mutants


PAIR_MUTANTS = [
    ("same resource ids", lambda i: with_field(i, resource_entry("PNG", 107), "Name", lambda _: 108)),
    ("same version record", lambda i: replaced_in_resource(i, RT_VERSION, 1, utf16("Tavrenco"), utf16("Tavrenc0"))),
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


def load_file(path):
    with open(path, "rb") as f:
        return load(f.read())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option, _ in PROGRAMS:
        parser.add_argument(f"--{option}", nargs=2, required=True, metavar=("X86", "X64"))
    parser.add_argument("--custom-version", required=True)
    args = parser.parse_args()

    programs = {name: dict(zip(("x86", "x64"), map(load_file, getattr(args, option)))) for option, name in PROGRAMS}
    installer, custom = programs["installer"], programs["make-installer"]
    report = Report()
    checks = dict(SINGLE_CHECKS)

    for name, images in programs.items():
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
    offset, size = resource_offset(custom["x64"], *PACKAGE)
    at = offset + size // 2
    report.must_fail("make-installer x86/x64", "same package", same_package(
        custom["x86"], patched(custom["x64"], at, bytes([custom["x64"].__data__[at] ^ 0xFF]))))
    report.must_fail("make-installer x64", "version record shows the package's version", shows(
        replaced_in_resource(custom["x64"], RT_VERSION, 1, utf16(args.custom_version),
                             utf16(args.custom_version[:-1] + ("1" if args.custom_version[-1] != "1" else "2"))), "x64"))

    print(f"{report.failures} failures")
    sys.exit(1 if report.failures else 0)


if __name__ == "__main__":
    main()
