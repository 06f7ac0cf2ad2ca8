/*
 * Scans one input for addresses and hands the formatted lines on in large blocks, with counts and
 * errors in a summary. With decoding set, lookInside reads the input first and says whether the
 * plain scan is still to follow; that scan maps the file or reads it in pieces. Whichever way an
 * address is found, it ends in emitWith, which filters, counts and formats it into a Block. Apart
 * from a read buffer kept per thread, a scan's working state is local, so several workers can
 * share one Scanner.
 */
#include "cli/Scanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/files/ScanPlan.h"
#include "engine/io/MappedScan.h"
#include "engine/io/MemoryStream.h"
#include "engine/io/TruncationGuard.h"
#include "engine/scan/AddressRule.h"
#include "engine/scan/PieceScan.h"

#include <unistd.h>

namespace quillmark::cli {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

// Output lines gathered in a large block, filled in place.
struct Block {
    std::vector<char> bytes;
    std::size_t used = 0;

    // Room for `length` more bytes; blocks start small, since most files give
    // few addresses, and double up to the block size.
    char* room(std::size_t length) {
        // Sizes go 4096, 8192 and so on to 1 MiB, then to 1 MiB + 1024, which leaves space for the
        // line that crosses the limit; a longer one gets exactly what it needs. Growing moves the
        // bytes, so a returned pointer is good only until the next call. `used` is left for the
        // caller to advance.
        if (used + length > bytes.size())
            bytes.resize(std::max({used + length, std::min(2 * bytes.size(), kBlockSize + 1024), std::size_t{4096}}));
        return bytes.data() + used;
    }
    bool full() const { return used >= kBlockSize; }
    void append(const char* text, std::size_t length) {
        std::memcpy(room(length), text, length);
        used += length;
    }
    void push(char c) { *room(1) = c, ++used; }
    std::vector<char> take() {
        // Cuts off the unused room, so the vector's size is exactly the text handed over. The move
        // leaves `bytes` empty, and the next line starts a new block.
        bytes.resize(used);
        used = 0;
        return std::move(bytes);
    }
};

// Reads a FIFO, standard input or a small file piece by piece, with a
// buffer no larger than the file needs.
template <class Emit>
PieceScanTotals scanStream(const InputFile& input, std::size_t pieceSize, Emit& emit, bool wide) {
    // One buffer per worker, kept from file to file.
    thread_local std::vector<std::uint8_t> buffer;
    const auto read = [&](std::uint8_t* into, std::size_t max) { return input.read(into, max); };
    return ScanInPieces(
        read, buffer, pieceSize,
        [&](const char* text, std::size_t length, std::uint64_t offset) {
            // Tells emit that kCopyPiece bytes past the address may be read, so the buffer has to
            // keep that much room behind its data.
            emit(text, length, offset, length + kCopyPiece);
        },
        wide);
}

// Hands what a look inside finds to the scanner's output.
template <class Emit>
class DecodedReport final : public LookInsideReport {
public:
    DecodedReport(const std::string& name, Emit& emit, std::vector<std::string>& warnings)
        : name_(name), emit_(emit), warnings_(warnings) {}
    void address(std::string_view member, const char* text, std::size_t length, std::uint64_t offset,
                 std::size_t readable) override {
        emit_(member, text, length, offset, readable);
    }
    void warning(std::string_view member, const std::string& reason) override {
        // Gives "a.zip!b.txt: reason" for a member, and "a.zip: reason" for the input itself.
        warnings_.push_back(name_ + (member.empty() ? "" : "!") + std::string(member) + ": " + reason);
    }

private:
    const std::string& name_;
    Emit& emit_;
    std::vector<std::string>& warnings_;
};

}  // namespace

Scanner::Scanner(OutputForm form, std::vector<FileIdentity> outputs, const AddressCheck* check,
                 const Decoding* decoding)
    : form_(form), check_(check), decoding_(decoding), outputs_(std::move(outputs)) {}

ItemSummary Scanner::scan(const WorkItem& item, std::size_t index, OrderedOutput& output) const {
    ItemSummary summary;
    Block block;
    const auto flush = [&] {
        if (block.used > 0) output.push(index, block.take());
    };
    // What goes before each address: the name, or the JSON object's start.
    const auto leadFor = [&](std::string_view member) {
        // With names on, a member's lead is "a.zip!b.txt:"; JSON keeps the two apart as "file" and
        // "member" and ends where the offset's number goes.
        const std::string place = member.empty() ? item.name : item.name + "!" + std::string(member);
        if (form_.format == Format::Json)
            return "{\"file\":" + JsonString(item.name) +
                   (member.empty() ? std::string() : ",\"member\":" + JsonString(member)) + ",\"offset\":";
        return form_.withFileName ? place + form_.nameEnd : std::string();
    };
    const std::string lead = leadFor({});
    // `readable`: how many bytes from `text` on may be read.
    const auto emitWith = [&](const std::string& before, const char* text, std::size_t length, std::uint64_t offset,
                              std::size_t readable) {
        // The filter comes before the count, so dropped addresses appear in no total. PerFile
        // needs only the count and stops before any text is made.
        if (check_ != nullptr && !check_->keep(std::string_view(text, length))) return;
        ++summary.addresses;
        if (form_.format == Format::PerFile) return;
        if (!before.empty()) block.append(before.data(), before.size());
        const bool json = form_.format == Format::Json;
        if (json || form_.withOffset) {
            const std::string number = std::to_string(offset);
            block.append(number.data(), number.size());
            if (json)
                block.append(",\"address\":\"", 12);
            else
                block.push(':');
        }
        // Asks for kCopyPiece bytes more than the address, so that copyInPieces may write past its
        // end; `used` grows by `length` alone, and the next append overwrites the excess. Where
        // too few bytes are readable behind the address, memcpy touches only the address itself.
        char* into = block.room(length + kCopyPiece);
        if (readable >= length + kCopyPiece)
            copyInPieces(into, text, length);
        else
            std::memcpy(into, text, length);
        block.used += length;
        if (json) block.append("\"}", 2);
        if (form_.format == Format::Result) block.push('\r');
        block.push('\n');
        // Checked only after a full line, so no line is split between blocks; Printer::consume
        // depends on that.
        if (block.full()) flush();
    };
    const auto emit = [&](const char* text, std::size_t length, std::uint64_t offset, std::size_t readable) {
        emitWith(lead, text, length, offset, readable);
    };
    // Decoded places come in runs: the lead is made again only when the place changes.
    std::string member;
    std::string memberLead = lead;
    auto emitDecoded = [&](std::string_view place, const char* text, std::size_t length, std::uint64_t offset,
                           std::size_t readable) {
        // `member` keeps its own copy, as `place` is only a view. An empty place at the start
        // matches the initial value and uses the plain lead.
        if (place != member) member = place, memberLead = leadFor(place);
        emitWith(memberLead, text, length, offset, readable);
    };
    try {
        if (item.scan) {
            if (const std::optional<InputFile> input = InputFile::open(item.name, item.listed)) {
                // Compares identities, not names, so an output reached by another path is refused
                // too, before the run can read its own lines back.
                if (input->regular() &&
                    std::find(outputs_.begin(), outputs_.end(), input->identity()) != outputs_.end())
                    throw StreamError(item.name, "input file is also the output");
                const bool wide = decoding_ != nullptr;
                bool plain = true;
                if (wide) {
                    DecodedReport report(item.name, emitDecoded, summary.warnings);
                    const int fd = input->descriptor();
                    const SeekSource seek = [fd](std::int64_t offset, int whence) -> std::int64_t {
                        return ::lseek(fd, offset, whence);
                    };
                    LookInsideOutcome outcome;
                    decoding_->lookInside([&](std::uint8_t* into, std::size_t max) { return input->read(into, max); },
                                          input->regular() ? seek : SeekSource(), input->size(), input->regular(),
                                          report, decoding_->limits, &outcome);
                    plain = outcome.plain;
                    summary.ats = outcome.ats;
                    // lookInside read through the same descriptor; without the rewind, a scan in
                    // pieces would miss what it consumed.
                    if (plain && ::lseek(fd, 0, SEEK_SET) != 0) throw StreamError(item.name, std::strerror(errno));
                }
                // Starts from lookInside's ats, so that the assignment below keeps them when no
                // plain scan follows. A scan in pieces replaces both totals.
                PieceScanTotals totals{0, summary.ats};
                ScanPlan plan = PlanScan({input->regular(), input->size(), item.name == "-"}, ScanAudience::Printer);
                const bool mapped = plain && plan.method == ScanMethod::Map &&
                                    ScanMapped<TruncationGuard>(input->descriptor(), input->size(), item.name, emit,
                                                                totals, plan.mapWindow, wide);
                if (plain && !mapped) {
                    // Mapping was planned but did not happen. The second plan sets the field that
                    // stands for "-" above, and its piece size is used to read the file instead.
                    if (plan.method == ScanMethod::Map)
                        plan = PlanScan({input->regular(), input->size(), true}, ScanAudience::Printer);
                    totals = scanStream(*input, plan.piece, emit, wide);
                }
                summary.ats = totals.ats;
            }
        }
    } catch (const StreamError& error) {
        summary.error = error.reasonOrMessage();
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to come before the general one
        // to give this text.
        summary.error = "out of memory";
    } catch (const std::exception& error) {
        summary.error = error.what();
    }
    // What was found before an error is still printed.
    try {
        // Outside the first try, so it also runs after a failure; running out of memory here
        // replaces the earlier reason.
        flush();
    } catch (const std::bad_alloc&) {
        summary.error = "out of memory";
    }
    return summary;
}

}  // namespace quillmark::cli
