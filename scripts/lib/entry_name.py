"""The installer's entry-name guards (package/entry_name.cpp), for packing
time: a name the installer would refuse as a damaged package is refused
before it is packed, saying why. Same rules, same order; keep the two alike:
tests/package/entry_name_cases.py is the one table that the installer's
entry_name_test and tests/release/package_check_test.py hold each to."""

import re

FORBIDDEN_CHARACTERS = '<>:"|?*'
DEVICES = ("con", "prn", "aux", "nul", "conin$", "conout$")
# Windows takes COM¹ to COM³ and LPT¹ to LPT³ as devices too.
DEVICE_DIGITS = "123456789\u00b9\u00b2\u00b3"


def _fold(text):
    """A to Z only, as the installer folds."""
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def _is_absolute(name):
    return name[:1] in ("\\", "/")


def _names_device(component):
    base = re.split(r"[.:]", component, maxsplit=1)[0].rstrip(" ")
    if _fold(base) in DEVICES:
        return True
    return len(base) == 4 and base[3] in DEVICE_DIGITS and _fold(base[:3]) in ("com", "lpt")


def _component_refusal(component, label):
    if any(ord(c) < 0x20 or c in FORBIDDEN_CHARACTERS for c in component):
        return f"{label} holds a character Windows forbids in names (control characters, {FORBIDDEN_CHARACTERS})"
    if component[-1:] in (".", " "):
        return f"{label} ends in a dot or a space, which Windows drops"
    if _names_device(component):
        return f"{label} names a device on Windows"
    return None


def redirect_of(name):
    """'appData' or 'temp' for a name the installer writes into a per-user
    folder ("AppData\\..." or "TEMP\\...", any case), else None."""
    prefix, backslash, _ = name.partition("\\")
    if not backslash:
        return None
    return {"appdata": "appData", "temp": "temp"}.get(_fold(prefix))


def refusal(name):
    """Why the installer would refuse this entry name, or None for a safe one."""
    if _is_absolute(name):
        return "it is an absolute path"
    for component in re.split(r"[\\/]", name):
        reason = _component_refusal(component, "it" if component == name else f"its part '{component}'")
        if reason:
            return reason
    if redirect_of(name) and _is_absolute(name.partition("\\")[2]):
        return "it is an absolute path after its per-user folder prefix"
    return None
