#!/usr/bin/python3
"""Runs a table of quillmark-scan command lines with the Linux build and with
quillmark-scan.exe under wine, on the same files, and compares what they
print byte for byte, their messages and their exit statuses.

    compare_cli.py LINUX_PROGRAM WINDOWS_PROGRAM

Folder walks name their files with the system's separator, so the Windows
output of a walk is compared with "\\" read as "/". Messages are compared
without the CR that the Windows console adds before each line end.
"""
import base64
import gzip
import io
import json
import os
import quopri
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

try:
    import openpyxl
except ImportError:
    openpyxl = None

PLAIN = b"To: ann@example.com, bob@example.org\r\nCc: carol.smith@sub.example.co.uk; x@y\n"
MORE = b"ann@example.com again, and dave@example.net\n" * 3


def make_fixtures(folder):
    def write(name, data):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)

    write("plain.txt", PLAIN)
    write("more.txt", MORE)
    write("none.txt", b"no addresses here\n")
    write("wide.txt", "wide: eve@example.com\n".encode("utf-16-le"))
    write("Adresse-\u00fc-\u540d\u524d.txt", b"named: frank@example.de\n")
    write("plain.txt.gz", gzip.compress(PLAIN, mtime=0))
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w:gz", format=tarfile.USTAR_FORMAT) as archive:
        for name, data in (("inner/a.txt", PLAIN), ("inner/b.txt", MORE)):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            archive.addfile(info, io.BytesIO(data))
    write("bundle.tar.gz", tar.getvalue())
    zipped = io.BytesIO()
    with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("doc/word.xml", b"<w>grace@example.com</w>")
        archive.writestr("nested.txt.gz", gzip.compress(b"heidi@example.org\n", mtime=0))
    write("files.zip", zipped.getvalue())
    write("tree/one.txt", b"ivan@example.com\n")
    write("tree/sub/two.txt", b"judy@example.com\n")
    write("tree/sub/skip.bin", b"mallory@example.com\n")
    # A name past MAX_PATH (260), even relative: the walk reaches it through "\\?\".
    write(LONG_NAME, b"far away: zoe@example.com\n")
    write("mail.eml", MAIL)
    write("box.mbox", b"From ann@example.com Thu Jan  1 00:00:00 1970\n" + MAIL.replace(b"\r\n", b"\n") +
          b"\nFrom bob@example.org Thu Jan  1 00:00:00 1970\nFrom: bob@example.org\nSubject: two\n\n" +
          b"second body: olivia@example.net\n")
    # xar, whose table of contents is XML (libarchive reads it through libxml2).
    subprocess.run(["bsdtar", "-cf", "bundle.xar", "--format", "xar", "tree/one.txt", "tree/sub/two.txt"],
                   cwd=folder, check=True)
    make_pdfs(folder)
    make_office(folder)
    # A .msg-shaped compound file written by libgsf: a UTF-16 subject and a recipient's storage.
    message = os.path.join(folder, "msg")
    recipient = os.path.join(message, "__recip_version1.0_#00000000")
    os.makedirs(recipient)
    write("msg/__substg1.0_0037001F", "subject: wendy@example.com".encode("utf-16-le"))
    write("msg/__recip_version1.0_#00000000/__substg1.0_39FE001E", b"to: xavier@example.org")
    subprocess.run(["gsf", "createole", "message.msg", os.path.join(message, "__substg1.0_0037001F"), recipient],
                   cwd=folder, check=True, capture_output=True)
    shutil.rmtree(message)


LONG_NAME = "deep/" + "/".join(f"{'d' * 50}{level}" for level in range(6)) + "/far.txt"

# A two-part mail: one part in base64, one in quoted-printable, whose
# addresses appear only once decoded.
MAIL = (b"From: sender@example.com\r\nTo: receiver@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
        b"Content-Type: multipart/mixed; boundary=\"cut\"\r\n\r\n--cut\r\n"
        b"Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        base64.encodebytes(b"hidden in base64: peggy@example.com\n").replace(b"\n", b"\r\n") +
        b"--cut\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
        quopri.encodestring(b"in quoted-printable=: quentin@example.org, \xc3\xbc-rupert@example.net " + b"x" * 70 +
                            b" sybil@example.com\n").replace(b"\n", b"\r\n") +
        b"--cut--\r\n")


def convert_with_libreoffice(folder, source, target):
    """Converts folder/source to `target` beside it, in a profile of its own, and removes the source."""
    profile = os.path.join(folder, "lo-profile")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", target,
                    "--outdir", folder, os.path.join(folder, source)], check=True, capture_output=True, timeout=300)
    shutil.rmtree(profile, ignore_errors=True)
    os.remove(os.path.join(folder, source))
    # soffice exits 0 when it has no filter for a file: the result must be there.
    made = os.path.join(folder, os.path.splitext(source)[0] + "." + target.split(":")[0])
    if not os.path.exists(made):
        raise SystemExit(f"soffice made no {os.path.basename(made)}: is LibreOffice's {target} filter installed?")


# A LibreOffice PDF (subset fonts, ToUnicode maps, compressed page streams)
# and the same rewritten by qpdf into object streams.
def make_pdfs(folder):
    with open(os.path.join(folder, "table.csv"), "w", encoding="utf-8") as out:
        out.write("name,address\ntrent,trent@example.com\nvictor,victor.v@example.org\n")
    convert_with_libreoffice(folder, "table.csv", "pdf")
    subprocess.run(["qpdf", "--object-streams=generate", "--compress-streams=y", "table.pdf", "objects.pdf"],
                   cwd=folder, check=True)


# A Word document and a workbook written by LibreOffice.
def make_office(folder):
    with open(os.path.join(folder, "letter.txt"), "w", encoding="utf-8") as out:
        out.write("Dear yvonne@example.com,\nplease write to zach.z@example.org.\n")
    with open(os.path.join(folder, "sheet.csv"), "w", encoding="utf-8") as out:
        out.write("name,address\namy,amy@example.com\n" + "".join(f"p{i},person{i}@example.net\n" for i in range(400)))
    convert_with_libreoffice(folder, "letter.txt", "doc:MS Word 97")
    convert_with_libreoffice(folder, "sheet.csv", "xls")


# Each case: its arguments, and whether it walks folders.
CASES = [
    (["plain.txt"], False),
    (["plain.txt", "more.txt", "none.txt"], False),
    (["-c", "plain.txt", "more.txt"], False),
    (["--count", "plain.txt", "more.txt"], False),
    (["-u", "plain.txt", "more.txt"], False),
    (["--histogram", "plain.txt", "more.txt"], False),
    (["-b", "--json", "plain.txt", "wide.txt"], False),
    (["-l", "-0", "plain.txt", "none.txt", "more.txt"], False),
    (["--valid", "plain.txt"], False),
    (["Adresse-\u00fc-\u540d\u524d.txt"], False),
    (["--json", "Adresse-\u00fc-\u540d\u524d.txt"], False),
    (["-z", "plain.txt.gz", "bundle.tar.gz", "files.zip"], False),
    (["-z", "--json", "-b", "files.zip", "wide.txt"], False),
    (["-z", "--max-depth=1", "files.zip"], False),
    (["missing.txt", "plain.txt"], False),
    (["none.txt"], False),
    (["--json", "-u", "plain.txt"], False),
    (["--max-decoded=lots", "-z", "plain.txt"], False),
    (["-z", "--max-seconds=0", "--max-memory=64M", "-j1", "plain.txt.gz", "bundle.tar.gz"], False),
    (["--max-memory=lots", "-z", "plain.txt"], False),
    (["--help"], False),
    (["--version"], False),
    (["-z", "table.pdf"], False),
    (["-z", "objects.pdf"], False),
    (["-z", "--json", "objects.pdf"], False),
    (["-z", "mail.eml"], False),
    (["-z", "-b", "--json", "mail.eml"], False),
    (["-z", "box.mbox"], False),
    (["-z", "bundle.xar"], False),
    (["-z", "--json", "bundle.xar"], False),
    (["-z", "letter.doc"], False),
    (["-z", "sheet.xls"], False),
    (["-z", "--json", "sheet.xls"], False),
    (["-z", "message.msg"], False),
    (["-r", "--sort=path", "tree"], True),
    (["-r", "--sort=path", "--exclude=*.bin", "-c", "tree"], True),
    (["-r", "--sort=path", "--mask=*.txt", "-l", "tree"], True),
    (["-r", "-H", "deep"], True),
    (["-z", LONG_NAME], True),
]


def run(command, folder, stdin=b""):
    """Exit status, output and messages; `stdin` is bytes or an open file."""
    feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    done = subprocess.run(command, cwd=folder, capture_output=True, timeout=600, **feed)
    return done.returncode, done.stdout, done.stderr.replace(b"\r\n", b"\n")


def spooled_7z(folder):
    """A stored 7z of 2.5 GiB (addresses at both ends of its member) and, when
    the disk holds less than the 7z and two spooled copies, the largest that fits."""
    size = 5 << 29
    room = shutil.disk_usage(folder).free - (1 << 30)
    why = ""
    if 3 * size > room:
        size = max(room // 3, 1 << 20)
        why = f" (the largest that fits: {room >> 20} MiB free for the 7z and two spooled copies)"
    member = os.path.join(folder, "big.bin")
    with open(member, "wb") as out:
        out.write(b"first: start@example.com\n")
        out.seek(size - 64)
        out.write(b"\nlast: end@example.org\n")
    subprocess.run(["bsdtar", "-cf", "big.7z", "--format", "7zip", "--options", "7zip:compression=store", "big.bin"],
                   cwd=folder, check=True)
    os.remove(member)
    return os.path.join(folder, "big.7z"), why


def main():
    linux, windows = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        make_fixtures(folder)

        def compare(label, linux_result, windows_result, walks=False):
            nonlocal failures
            if walks:
                windows_result = tuple(
                    part.replace(b"\\", b"/") if isinstance(part, bytes) else part for part in windows_result)
            if linux_result != windows_result:
                failures += 1
                print(f"DIFFERS: {label}\n  linux:   {linux_result!r}\n  windows: {windows_result!r}")
            else:
                print(f"same:    {label}")

        for arguments, walks in CASES:
            compare(" ".join(arguments), run([linux, *arguments], folder),
                    run(["wine", windows, *arguments], folder), walks)

        compare("- (standard input)", run([linux, "-"], folder, PLAIN + MORE),
                run(["wine", windows, "-"], folder, PLAIN + MORE))

        # Output redirected to a file: inputs are scanned, except the output itself.
        def to_file(program, arguments, name):
            with open(os.path.join(folder, name), "wb") as out:
                status = subprocess.run(program + arguments, cwd=folder, stdout=out, stderr=subprocess.PIPE,
                                        timeout=120)
            with open(os.path.join(folder, name), "rb") as written:
                return status.returncode, written.read(), status.stderr.replace(b"\r\n", b"\n")

        compare("plain.txt > out.txt", to_file([linux], ["plain.txt"], "out-linux.txt"),
                to_file(["wine", windows], ["plain.txt"], "out-windows.txt"))
        linux_self = to_file([linux], ["plain.txt", "self.txt"], "self.txt")
        windows_self = to_file(["wine", windows], ["plain.txt", "self.txt"], "self.txt")
        compare("plain.txt self.txt > self.txt", linux_self, windows_self)

        # The result file, CR LF lines, replaced whole.
        compare("--result=Result.txt",
                run([linux, "--result=Result-linux.txt", "plain.txt", "more.txt"], folder),
                run(["wine", windows, "--result=Result-windows.txt", "plain.txt", "more.txt"], folder))
        with open(os.path.join(folder, "Result-linux.txt"), "rb") as a, \
                open(os.path.join(folder, "Result-windows.txt"), "rb") as b:
            compare("Result.txt bytes", (0, a.read(), b""), (0, b.read(), b""))

        # A workbook, read back by openpyxl.
        if openpyxl is not None:
            compare("--workbook=book.xlsx",
                    run([linux, "--workbook=book-linux.xlsx", "plain.txt", "more.txt"], folder),
                    run(["wine", windows, "--workbook=book-windows.xlsx", "plain.txt", "more.txt"], folder))

            def cells(name):
                sheet = openpyxl.load_workbook(os.path.join(folder, name)).active
                return (0, json.dumps([[c.value for c in row] for row in sheet.iter_rows()]).encode(), b"")

            compare("workbook cells", cells("book-linux.xlsx"), cells("book-windows.xlsx"))
            # A name outside the ANSI code page.
            named = "B\u00fcro-\u540d\u524d.xlsx"
            compare("--workbook=" + named, run([linux, "--workbook=linux-" + named, "plain.txt"], folder),
                    run(["wine", windows, "--workbook=windows-" + named, "plain.txt"], folder))
            compare(named + " cells", cells("linux-" + named), cells("windows-" + named))
        # An Excel 97-2003 workbook, read back by xlrd.
        compare("--workbook=book.xls",
                run([linux, "--workbook=book-linux.xls", "plain.txt", "more.txt"], folder),
                run(["wine", windows, "--workbook=book-windows.xls", "plain.txt", "more.txt"], folder))

        def xls_cells(name):
            import xlrd
            sheet = xlrd.open_workbook(os.path.join(folder, name)).sheet_by_index(0)
            return (0, json.dumps([sheet.row_values(r) for r in range(sheet.nrows)]).encode(), b"")

        compare("xls cells", xls_cells("book-linux.xls"), xls_cells("book-windows.xls"))

        # A 7z read from standard input is spooled to a file and read back at
        # its header, which lies past 2 GiB: the reads take 64-bit offsets.
        big7z, why = spooled_7z(folder)
        with open(big7z, "rb") as linux_in, open(big7z, "rb") as windows_in:
            compare(f"-z - < {os.path.getsize(big7z) >> 20} MiB 7z{why}", run([linux, "-z", "-"], folder, linux_in),
                    run(["wine", windows, "-z", "-"], folder, windows_in))
        os.remove(big7z)
    print(f"{failures} of the cases differ" if failures else "every case is the same")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
