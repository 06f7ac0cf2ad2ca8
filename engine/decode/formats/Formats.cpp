// The table of formats: what each bids on, and what reads it.
#include "engine/decode/formats/Formats.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/decode/Container.h"
#include "engine/decode/formats/Scans.h"
#include "platform/Files.h"

namespace quillmark::decode {

namespace {

template <Kind kind>
bool BidsOn(const Head& head, const Source&) {
    return head.kind == kind;
}

// Whether `source` is a regular file that ends with a zip archive's end
// record; its position is kept.
bool FileEndsWithZip(const Source& source) {
    if (source.seek == nullptr || !*source.seek || source.descriptor < 0) return false;
    const std::optional<FileStatus> status = StatusOf(source.descriptor);
    const std::int64_t position = (*source.seek)(0, SEEK_CUR);
    if (!status || position < 0) return false;
    // The end record is at most a 64 KiB comment away from the end.
    constexpr std::uint64_t kTail = 22 + 0xffff;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::min(status->size, kTail)));
    const std::int64_t got = ReadFileAt(source.descriptor, status->size - tail.size(), tail.data(), tail.size());
    // Windows moves the file's position as it reads at an offset.
    if ((*source.seek)(position, SEEK_SET) != position) return false;
    return got == static_cast<std::int64_t>(tail.size()) && EndsWithZip(tail);
}

// Archives, and the programs that carry one after their code (self-extracting zip).
bool BidsOnArchive(const Head& head, const Source& source) {
    if (head.kind == Kind::Archive) return true;
    return (head.kind == Kind::Plain || head.kind == Kind::Markup) && LooksExecutable(head.bytes) &&
           FileEndsWithZip(source);
}

void ScanArchiveInput(Walker& walker, const Input& input) {
    ScanArchive(walker, input.bytes, input.source.seek, input.member, input.depth, false);
}

// What a build without a format's library does: says so, and scans the bytes as they are.
template <const char* kWhy>
void ScannedAsItIs(Walker& walker, const Input& input) {
    walker.report().warning(input.member, kWhy, Notice::Skipped);
    walker.scanPlain(input.bytes, input.member);
}

#if !QUILLMARK_MAIL
constexpr char kMailUnread[] = "mail parts are not decoded by this build: scanned as it is";
#endif
#if !QUILLMARK_COMPOUND
constexpr char kCompoundUnread[] = "compound file streams are not read by this build: scanned as it is";
#endif
#if !QUILLMARK_DJVU
constexpr char kDjVuUnread[] = "DjVu page text is not read by this build: scanned as it is";
#endif

constexpr Format kFormats[] = {
    {"compressed stream", BidsOn<Kind::Compressed>, true, ScanStream},
    {"archive", BidsOnArchive, true, ScanArchiveInput},
    {"PDF", BidsOn<Kind::Pdf>, false, ScanPdf},
#if QUILLMARK_COMPOUND
    {"OLE2 compound file", BidsOn<Kind::Compound>, true, ScanCompound},
#else
    {"OLE2 compound file", BidsOn<Kind::Compound>, true, ScannedAsItIs<kCompoundUnread>},
#endif
#if QUILLMARK_DJVU
    {"DjVu", BidsOn<Kind::DjVu>, false, ScanDjVu},
#else
    {"DjVu", BidsOn<Kind::DjVu>, false, ScannedAsItIs<kDjVuUnread>},
#endif
#if QUILLMARK_MAIL
    {"mail", BidsOn<Kind::Mail>, true, ScanMail},
#else
    {"mail", BidsOn<Kind::Mail>, true, ScannedAsItIs<kMailUnread>},
#endif
    {"TNEF", BidsOn<Kind::Tnef>, true, ScanTnef},
    {"vCard or iCalendar", BidsOn<Kind::CardOrCalendar>, false, ScanCardOrCalendar},
    {"markup", BidsOn<Kind::Markup>, false, ScanMarkup},
};

}  // namespace

std::span<const Format> Formats() { return kFormats; }

}  // namespace quillmark::decode
