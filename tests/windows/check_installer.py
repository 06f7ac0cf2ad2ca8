#!/usr/bin/python3
"""Installs the Windows package silently under wine, in a wine prefix of its
own, checks that it installed every file of the zip package (and its
uninstaller), then uninstalls it silently and checks that every file and
registry key it added is gone.

    check_installer.py INSTALLER ZIP
"""
import os
import subprocess
import sys
import tempfile
import zipfile

# Where a 64-bit installer puts it by default: not "Program Files (x86)".
INSTALL_DIR = "C:\\Program Files\\Norvale\\Quillmark"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
VENDOR_KEY = "HKLM\\Software\\Norvale"
# What wine itself changes while programs run.
WINE_OWN = ("windows", os.path.join("users", os.environ.get("USER", "root"), "Temp"),
            os.path.join("users", os.environ.get("USER", "root"), "AppData", "Local", "Temp"))


def run_wine(prefix, *arguments):
    environment = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    done = subprocess.run(["wine", *arguments], env=environment, capture_output=True, timeout=600)
    # An uninstaller copies itself away and returns at once: wait for every program of the prefix.
    subprocess.run(["wineserver", "-w"], env=environment, timeout=600)
    return done


def wine(prefix, *arguments, check=True):
    done = run_wine(prefix, *arguments)
    if check and done.returncode != 0:
        raise SystemExit(f"wine {' '.join(arguments)}: exit {done.returncode}\n{done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8", errors="replace")


def files_under(folder):
    found = set()
    for parent, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def drive_files(prefix):
    drive = os.path.join(prefix, "drive_c")
    return {path for path in files_under(drive) if not path.startswith(WINE_OWN)}


def uninstall_keys(prefix):
    """The uninstallers' keys, and the vendor's keys with everything under them."""
    keys = set()
    for key, every in ((UNINSTALL_KEY, []), (VENDOR_KEY, ["/s"])):
        listed = wine(prefix, "reg", "query", key, *every, check=False)
        keys |= {line.strip() for line in listed.splitlines() if line.strip().startswith("HKEY")}
    # The vendor's own key, even empty.
    if run_wine(prefix, "reg", "query", VENDOR_KEY).returncode == 0:
        keys.add(VENDOR_KEY)
    return keys


def main():
    installer, package = (os.path.abspath(argument) for argument in sys.argv[1:3])
    with zipfile.ZipFile(package) as archive:
        # The zip's files under its one top folder.
        expected = {name.split("/", 1)[1].replace("/", os.sep) for name in archive.namelist()
                    if not name.endswith("/") and "/" in name}
    failures = []
    with tempfile.TemporaryDirectory() as prefix:
        wine(prefix, "wineboot", "--init")
        files_before, keys_before = drive_files(prefix), uninstall_keys(prefix)

        wine(prefix, installer, "/S")
        installed_dir = os.path.join(prefix, "drive_c", *INSTALL_DIR[3:].split("\\"))
        installed = files_under(installed_dir)
        missing = expected - installed
        extra = installed - expected - {"Uninstall.exe"}
        if missing or extra or "Uninstall.exe" not in installed:
            failures.append(f"installed files differ from the zip's: missing {sorted(missing)}, "
                            f"extra {sorted(extra)}, uninstaller {'Uninstall.exe' in installed}")
        added_keys = uninstall_keys(prefix) - keys_before
        if not added_keys:
            failures.append("the installer registered no uninstaller")
        shortcuts = [path for path in drive_files(prefix) - files_before if path.endswith(".lnk")]
        if not shortcuts:
            failures.append("the installer made no Start-menu entry")
        print(f"installed {len(installed)} files, {len(shortcuts)} shortcuts, keys {sorted(added_keys)}")

        wine(prefix, INSTALL_DIR + "\\Uninstall.exe", "/S")
        left = drive_files(prefix) - files_before
        if left:
            failures.append(f"the uninstaller left {sorted(left)}")
        if os.path.exists(installed_dir):
            failures.append(f"the uninstaller left the folder {INSTALL_DIR}")
        left_keys = uninstall_keys(prefix) - keys_before
        if left_keys:
            failures.append(f"the uninstaller left the registry keys {sorted(left_keys)}")
    for failure in failures:
        print("WRONG:  ", failure)
    if not failures:
        print("right:   the installer installs every file silently and its uninstaller removes them all")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
