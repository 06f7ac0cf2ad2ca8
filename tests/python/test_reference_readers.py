"""quillmark-scan -z against independent readers of the same files: TNEF
streams (winmail.dat) written here to the published format and read back by
tnef and ytnef; vCards and calendars written by vobject and icalendar (which
fold long lines at 75 octets), and a vCard 2.1 with quoted-printable values
that vobject reads back. Looking inside gives exactly the addresses a plain
scan of what the reference reads gives."""

import io
import os
import shutil
import struct
import subprocess
import zipfile
import zlib
from email.message import EmailMessage

import pytest

from conftest import json_records, run_scan


def addresses_looked_inside(path):
    status, output, errors = run_scan("-z", "--json", path)
    assert status == 0, errors
    assert errors == b""
    return sorted(record[3] for record in json_records(output))


def addresses_of_text(tmp_path, text: bytes):
    """What the plain scan finds in `text`, sorted."""
    path = tmp_path / "reference.txt"
    path.write_bytes(text)
    status, output, errors = run_scan("--json", path)
    assert status in (0, 1), errors
    return sorted(record[3] for record in json_records(output))


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} is not installed (scripts/install-deps --tests installs it)")
    return path


def run_reference(*arguments, **options):
    """Runs a reference reader as it runs for users: without the sanitizer the
    suite may preload for the module (which finds the readers' own faults)."""
    environment = {name: value for name, value in os.environ.items() if name not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    return subprocess.run([tool(arguments[0]), *arguments[1:]], env=environment, check=True, **options)


# TNEF, as MS-OXTNEF has it: a signature and a key, then attributes.


def attribute(level, ident, data):
    return bytes([level]) + struct.pack("<II", ident, len(data)) + data + struct.pack("<H", sum(data) & 0xFFFF)


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def properties(items):
    """A MAPI property list: (tag, [values]) each; a fixed-size value as its bytes."""
    out = struct.pack("<I", len(items))
    for tag, values in items:
        out += struct.pack("<I", tag)
        if tag & 0xFFFF in (0x001E, 0x001F, 0x0102, 0x000D):
            out += struct.pack("<I", len(values))
            out += b"".join(struct.pack("<I", len(value)) + padded(value) for value in values)
        else:
            out += padded(values[0])
    return out


def compressed_rtf(text: bytes):
    """Compressed RTF of literals, ended by a reference to where the next byte goes, with its CRC."""
    tokens = [bytes([c]) for c in text] + [None]
    body = b""
    for start in range(0, len(tokens), 8):
        group = tokens[start:start + 8]
        body += bytes([sum(1 << k for k, token in enumerate(group) if token is None)])
        end = (207 + len(text)) % 4096
        body += b"".join(token if token is not None else struct.pack(">H", end << 4) for token in group)
    crc = ~zlib.crc32(body, 0xFFFFFFFF) & 0xFFFFFFFF
    return struct.pack("<II", len(body) + 12, len(text)) + b"LZFu" + struct.pack("<I", crc) + body


def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"


def zipped(name, data):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr(name, data)
    return buffer.getvalue()


def winmail():
    return struct.pack("<IH", 0x223E9F78, 1) + b"".join([
        attribute(1, 0x00089006, struct.pack("<I", 0x10000)),
        attribute(1, 0x00078008, b"IPM.Note\0"),
        attribute(1, 0x00018004, b"Subject for ann@example.com\0"),
        attribute(1, 0x0002800C, b"write to bob@example.org\0"),
        attribute(1, 0x00069003, properties([
            (0x0037001F, [utf16("wide cal@example.net")]),
            (0x0C1F001E, [b"dee@example.com\0"]),
            (0x0E080003, [struct.pack("<I", 4096)]),
            (0x10090102, [compressed_rtf(b"{\\rtf1\\ansi write to eve@example.org}")]),
        ])),
        attribute(2, 0x00069002, bytes(14)),
        attribute(2, 0x00018010, b"NOTES~1.TXT\0"),
        attribute(2, 0x0006800F, b"attached jon@example.com\n"),
        attribute(2, 0x00069005, properties([(0x3707001F, [utf16("notes long.txt")]),
                                             (0x37050003, [struct.pack("<I", 1)])])),
        attribute(2, 0x00069002, bytes(14)),
        attribute(2, 0x00018010, b"inner.zip\0"),
        attribute(2, 0x0006800F, zipped("inner.txt", "zipped zoe@example.com\n")),
    ])


def test_tnef_gives_what_tnef_and_ytnef_read(tmp_path):
    path = tmp_path / "winmail.dat"
    path.write_bytes(winmail())
    # tnef names and unpacks the attachments and the bodies, the RTF one decompressed.
    listed = run_reference("tnef", "-t", path, capture_output=True, text=True)
    assert [line.split("\t")[0] for line in listed.stdout.splitlines()] == ["notes long.txt", "inner.zip"]
    unpacked = tmp_path / "unpacked"
    unpacked.mkdir()
    run_reference("tnef", "-C", unpacked, "--save-body=body", "--body-pref=all", path)
    assert (unpacked / "body.rtf").read_bytes() == b"{\\rtf1\\ansi write to eve@example.org}"
    with zipfile.ZipFile(unpacked / "inner.zip") as archive:
        inner = archive.read("inner.txt")
    # ytnefprint prints the attributes and the MAPI properties' text.
    printed = run_reference("ytnefprint", path, capture_output=True).stdout
    assert b"dee@example.com" in printed and b"wide cal@example.net" in printed
    # Looking inside gives the properties' and attributes' text once each (ytnefprint's
    # lines), the RTF body, the attachments' contents, the zip's member.
    reference = b"\n".join([
        line for line in printed.splitlines() if b"@" in line and b"rtf1" not in line
    ] + [(unpacked / "body.rtf").read_bytes(), (unpacked / "notes long.txt").read_bytes(), inner])
    assert addresses_looked_inside(path) == addresses_of_text(tmp_path, reference)
    status, output, _ = run_scan("-z", "--json", path)
    places = sorted((record[1], record[3]) for record in json_records(output))
    assert ("notes long.txt", "jon@example.com") in places
    assert ("inner.zip!inner.txt", "zoe@example.com") in places
    assert ("__substg1.0_10090102", "eve@example.org") in places


# vCards and calendars.


def values_read_by_vobject(data: bytes):
    import vobject

    lines = []
    for component in vobject.readComponents(data.decode(), allowQP=True):
        stack = [component]
        while stack:
            node = stack.pop()
            for child in node.getChildren():
                if isinstance(child, vobject.base.Component):
                    stack.append(child)
                else:
                    lines.append(str(child.value))
    return "\n".join(lines).encode()


def values_read_by_icalendar(data: bytes):
    import icalendar

    lines = []
    for component in icalendar.Calendar.from_ical(data).walk():
        for value in component.values():
            lines.extend(str(item) for item in (value if isinstance(value, list) else [value]))
    return "\n".join(lines).encode()


def written_by_vobject():
    import vobject

    card = vobject.vCard()
    card.add("fn").value = "Someone With A Long Name"
    card.add("n").value = vobject.vcard.Name(family="Name", given="Someone")
    email = card.add("email")
    email.value = "someone.with.a.long.local.part@subdomain.example.com"
    email.type_param = "INTERNET"
    card.add("note").value = "Write to " + ", ".join(f"person{i}.long.name@example{i}.org" for i in range(6))
    return card.serialize()


def written_by_icalendar():
    import icalendar

    calendar = icalendar.Calendar()
    calendar.add("prodid", "-//Quillmark//tests//EN")
    calendar.add("version", "2.0")
    event = icalendar.Event()
    event.add("uid", "meeting-1@example.com")
    event.add("summary", "Meeting")
    event.add("organizer", icalendar.vCalAddress("mailto:organizer.with.long.name@example.com"))
    attendee = icalendar.vCalAddress("mailto:attendee.with.a.long.name@subdomain.example.org")
    attendee.params["cn"] = icalendar.vText("Attendee With A Long Common Name")
    attendee.params["role"] = icalendar.vText("REQ-PARTICIPANT")
    event.add("attendee", attendee)
    event.add("description", "Agenda: write to " + " or ".join(f"member{i}.team@example{i}.net" for i in range(5)))
    calendar.add_component(event)
    return calendar.to_ical()


# Written by hand: vobject writes no quoted-printable, but reads it back.
QUOTED_PRINTABLE_CARD = (
    b"BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jo\r\nFN:Jo Doe\r\n"
    b"EMAIL;INTERNET;QUOTED-PRINTABLE:jo=40example.org\r\n"
    b"NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9 notes: write to pat.long.name=\r\n"
    b"@example.net or kim=40example.com=0D=0Atoday\r\n"
    b"EMAIL;PREF;INTERNET:plain@example.com\r\n"
    b"END:VCARD\r\n")


def test_cards_and_calendars_give_what_vobject_and_icalendar_read_back(tmp_path):
    cases = [
        ("contact.vcf", written_by_vobject().encode(), values_read_by_vobject),
        ("meeting.ics", written_by_icalendar(), values_read_by_icalendar),
        ("old.vcf", QUOTED_PRINTABLE_CARD, values_read_by_vobject),
    ]
    for name, data, read_back in cases:
        path = tmp_path / name
        path.write_bytes(data)
        if name != "old.vcf":
            # The writer folded an address: the plain scan misses it.
            assert any(line.startswith((b" ", b"\t")) and b"@" in previous
                       for previous, line in zip(data.splitlines(), data.splitlines()[1:])), name
        want = addresses_of_text(tmp_path, read_back(data))
        assert want, name
        assert addresses_looked_inside(path) == want, name


def test_cards_and_calendars_inside_mail_give_what_the_readers_read_back(tmp_path):
    card = written_by_vobject()
    calendar = written_by_icalendar()
    message = EmailMessage()
    message["From"] = "sender@example.com"
    message["Subject"] = "invitation"
    message.set_content("see the attachments\n")
    message.add_attachment(card.encode(), maintype="text", subtype="vcard", filename="contact.vcf")
    message.add_attachment(calendar, maintype="text", subtype="calendar", params={"method": "REQUEST"})
    path = tmp_path / "invitation.eml"
    path.write_bytes(bytes(message))
    want = addresses_of_text(tmp_path, b"\n".join([b"sender@example.com", values_read_by_vobject(card.encode()),
                                                   values_read_by_icalendar(calendar)]))
    assert addresses_looked_inside(path) == want
