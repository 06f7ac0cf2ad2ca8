#!/usr/bin/python3
"""Drives the Windows window under wine as a user would, on a virtual screen
with a window manager: opens a text file with "Open (.txt) File", runs
"Extract Emails", saves with "Save to Excel (xls) File" through wine's own
dialogs, and reads the saved workbook back with xlrd.

Usage: check_window.py PACKAGE_ZIP

Needs Xvfb, openbox, xdotool, wine64 and python3-xlrd (ImageMagick's import
for a picture of the screen). Not part of the
suite: it needs the whole package, whose Qt takes half an hour to build.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import xlrd

# Places in the window, from its top-left corner, on a 1366x768 screen:
# the form's own layout (a smaller screen gives a smaller window).
OPEN_TXT = (208, 46)
EXTRACT = (827, 44)
SAVE_XLS = (835, 75)
ADDRESSES = ["alice@example.com", "bob.smith@mail.example.org", "carol_99@sub.example.net"]


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def main():
    package = sys.argv[1]
    work = tempfile.mkdtemp(prefix="quillmark-window-")
    with zipfile.ZipFile(package) as archive:
        archive.extractall(work)
    program = next(os.path.join(root, "quillmark.exe") for root, _, files in os.walk(work) if "quillmark.exe" in files)
    contacts = os.path.join(work, "contacts.txt")
    with open(contacts, "w", newline="") as text:
        text.write("Contacts\r\n" + ", ".join(ADDRESSES[:2]) + "\r\nnot-an-address@x and " + ADDRESSES[2] + "\r\n")
    book = os.path.join(work, "book.xls")

    display = ":%d" % (90 + os.getpid() % 100)
    env = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(work, "wine"), WINEDEBUG="-all")
    screen_server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1366x768x24"], stderr=subprocess.DEVNULL)
    processes = [screen_server]
    try:
        time.sleep(1)
        processes.append(subprocess.Popen(["openbox"], env=env, stderr=subprocess.DEVNULL))
        subprocess.run(["wine", "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL, capture_output=True)
        processes.append(subprocess.Popen(["wine", program], env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        window = run("xdotool", "search", "--sync", "--onlyvisible", "--name", "Quillmark", env=env).split()[0]
        time.sleep(3)

        def click(place):
            run("xdotool", "mousemove", "--window", window, str(place[0]), str(place[1]), "click", "1", env=env)
            time.sleep(2)

        def answer_dialog(name):
            # The name field has the focus; what it shows first is cleared.
            run("xdotool", "key", "End", *(["BackSpace"] * 40), env=env)
            run("xdotool", "type", "--delay", "20", "Z:" + name.replace("/", "\\"), env=env)
            run("xdotool", "key", "Return", env=env)
            time.sleep(3)

        click(OPEN_TXT)
        answer_dialog(contacts)
        click(EXTRACT)
        click(SAVE_XLS)
        answer_dialog(book[: -len(".xls")])  # the chosen filter adds the suffix
        for _ in range(20):
            if os.path.exists(book):
                break
            time.sleep(0.5)
        if shutil.which("import"):
            run("import", "-window", "root", os.path.join(work, "window.png"), env=env)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        for process in reversed(processes):
            process.terminate()
            process.wait()

    sheet = xlrd.open_workbook(book).sheet_by_index(0)
    cells = [sheet.cell_value(row, 0) for row in range(sheet.nrows)]
    expected = ["Email"] + [address + "\r\n" for address in ADDRESSES]
    if cells != expected:
        sys.exit("wrong: the saved workbook holds %r, not %r (screen: %s)" % (cells, expected, work))
    print("right: the window under wine saved %s, read back by xlrd as %r (screen: %s/window.png)" % (book, cells, work))


if __name__ == "__main__":
    main()
