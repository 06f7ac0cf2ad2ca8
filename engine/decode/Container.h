#pragma once

#include <cstddef>
#include <string_view>

#include "engine/decode/walk/Pull.h"

namespace quillmark::decode {

// What bytes are, as far as looking inside goes.
enum class Kind { Plain, Markup, Compressed, Archive, Pdf, Mail, Compound, DjVu, Tnef, CardOrCalendar };

inline constexpr std::string_view k7zSignature("7z\xbc\xaf\x27\x1c", 6);
// An rpm package's lead, then its major version (3 or 4).
inline constexpr std::string_view kRpmSignature("\xed\xab\xee\xdb", 4);

// An Outlook TNEF stream's signature (winmail.dat), 0x223E9F78 least significant first.
inline constexpr std::string_view kTnefSignature("\x78\x9f\x3e\x22", 4);

// The compression of a stream, by its signature.
enum class Compression { None, Gzip, Bzip2, Xz, Zstd, Lz4, Compress };
Compression CompressionOf(Bytes head);

// Whether `head` holds `signature` at `offset`.
bool HoldsAt(Bytes head, std::size_t offset, std::string_view signature);

// Whether bytes start as a mail message does: an mbox "From " line or none,
// then header lines up to a blank one, among them a MIME header.
bool LooksLikeMail(Bytes head);

// Whether bytes start as a vCard or an iCalendar (vCalendar) object does:
// "BEGIN:VCARD" or "BEGIN:VCALENDAR" in any case on their first line that is
// not blank, after a UTF-8 byte order mark.
bool LooksLikeCardOrCalendar(Bytes head);

// Whether bytes start as a program does (an ELF or a Windows executable),
// which may carry a zip archive after its code: a self-extracting archive.
bool LooksExecutable(Bytes head);

// Whether `tail`, the last bytes of a file, ends with a zip archive's end
// record, its comment reaching exactly to the end.
bool EndsWithZip(Bytes tail);

// Whether the first bytes of a file show markup or escaped text (an HTML or
// XML page, a character reference, a percent escape), whose addresses may be
// spelled with references: "alice&#64;example.com", "bob%40example.org".
bool LooksLikeMarkup(std::string_view head);

// What bytes are, by their signatures. The archive formats are told here, not
// by the reader's own guess, which takes zero bytes for an empty tar archive;
// a cpio header must be one, not only start as one ("070701 meeting...").
Kind Classify(Bytes head);

// Whether bytes whose first kHeadBytes are `head` are scanned as they are
// when looked inside: plain, and no program that may carry an archive. A
// caller may tell so without loading the decoders.
inline bool ScannedAsItIs(Bytes head) { return Classify(head) == Kind::Plain && !LooksExecutable(head); }

}  // namespace quillmark::decode
