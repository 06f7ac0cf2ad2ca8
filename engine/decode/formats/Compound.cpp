// OLE2 compound files (Outlook .msg, Word .doc, Excel .xls, ...) through
// libgsf: each stream is read whole across its sectors and walked as a
// member named by its path of storages; an attachment's or an embedded
// message's storage is walked as a folder of such streams. A workbook's
// strings are read from its records (Workbook.cpp).
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/decode/formats/CompoundSectors.h"
#include "engine/decode/formats/GObjectRef.h"
#include "engine/decode/formats/Lzfu.h"
#include "engine/decode/formats/Properties.h"
#include "engine/decode/formats/Scans.h"
#include "engine/decode/formats/Workbook.h"
#include "engine/decode/walk/RawCover.h"
#include "engine/io/StreamError.h"
#include "platform/Files.h"

namespace quillmark::decode {

namespace {

// A stream's bytes, a block at a time.
class StreamBytes final : public Pull {
public:
    explicit StreamBytes(GsfInput* input) : input_(input), buffer_(kBlock) {}
    Bytes next() override {
        const auto length = static_cast<std::size_t>(std::min<gsf_off_t>(gsf_input_remaining(input_), kBlock));
        if (length == 0) return {};
        if (gsf_input_read(input_, length, buffer_.data()) == nullptr) {
            damaged_ = true;
            return {};
        }
        read_ += length;
        return {buffer_.data(), length};
    }
    bool damaged() const { return damaged_; }
    // Whether every byte of the stream was read.
    bool whole() const { return !damaged_ && read_ == static_cast<std::uint64_t>(gsf_input_size(input_)); }

private:
    static constexpr gsf_off_t kBlock = 256 << 10;
    GsfInput* input_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t read_ = 0;
    bool damaged_ = false;
};

// libgsf logs what it finds damaged, in its own domains and in none
// ("** (process:N): WARNING **"); the walk says it once, as a warning.
void QuietLibrary() {
    const auto quiet = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    for (const char* domain : {"libgsf", "libgsf:msole"})
        g_log_set_handler(domain,
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                          quiet, nullptr);
    g_log_set_default_handler(quiet, nullptr);
}

// Walks a compound file's storages as libgsf reads them; the data of each
// stream read whole is a decoded range of the file.
class StorageWalk {
public:
    StorageWalk(Walker& walker, unsigned depth, const std::map<std::string, std::vector<ByteRange>>& streams,
                RawCover& cover)
        : walker_(walker), depth_(depth), streams_(streams), cover_(cover) {}

    // How many of the streams the tables name were read whole.
    std::size_t read() const noexcept { return read_; }

    void walk(GsfInfile* storage, const std::string& place, unsigned nesting) {
        const int children = gsf_infile_num_children(storage);
        for (int i = 0; i < children; ++i) {
            const char* name = gsf_infile_name_by_index(storage, i);
            const std::string childPlace = JoinPlace(place, name != nullptr ? name : "?");
            const GObjectRef<GsfInput> child(gsf_infile_child_by_index(storage, i));
            path_.push_back(name != nullptr ? name : std::string());
            if (!child) {
                walker_.report().warning(childPlace, "damaged compound file: the stream does not open",
                                         Notice::Damaged);
            } else if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
                if (nesting < kDeepestStorage)
                    walk(GSF_INFILE(child.get()), childPlace, nesting + 1);
                else
                    walker_.report().warning(childPlace, "skipped: storages nested too deep", Notice::Skipped);
            } else {
                stream(child.get(), childPlace, name != nullptr && std::strcmp(name, kCompressedRtfStream) == 0,
                       name != nullptr && IsWorkbookStream(name));
            }
            path_.pop_back();
        }
    }

private:
    void stream(GsfInput* input, const std::string& place, bool compressedRtf, bool workbook) {
        StreamBytes bytes(input);
        if (workbook) {
            CountedPull counted(walker_, bytes);
            ScanWorkbook(walker_, counted, place, depth_);
        } else {
            WalkPropertyValue(walker_, bytes, static_cast<std::uint64_t>(gsf_input_size(input)), place, depth_,
                              compressedRtf);
        }
        if (bytes.damaged()) walker_.report().warning(place, "damaged stream: cut short", Notice::Damaged);
        const auto ranges = streams_.find(StreamPath(path_));
        if (bytes.whole() && ranges != streams_.end()) {
            for (const auto& [begin, end] : ranges->second) cover_.decoded(begin, end);
            ++read_;
        }
    }

    Walker& walker_;
    const unsigned depth_;
    const std::map<std::string, std::vector<ByteRange>>& streams_;
    RawCover& cover_;
    std::vector<std::string> path_;  // the names from the root to the stream being read
    std::size_t read_ = 0;
};

}  // namespace

// The streams libgsf reads are walked first; then the file's own bytes, all
// but the data of the streams that were read whole, so a stream that does
// not read (cut short, out of the tree, refused) is scanned as it lies.
void ScanCompound(Walker& walker, const Input& input) {
    const std::string& member = input.member;
    const unsigned depth = input.depth;
    std::optional<FilePull> spooled;
    const int descriptor = walker.fileOf(input.bytes, input.source.descriptor, member, spooled);
    const std::optional<FileStatus> status = StatusOf(descriptor);
    if (!status) throw StreamError::FromSystem(PlaceOf(member), errno);
    const std::uint64_t size = status->size;

    RawCover cover(walker.report(), member, RawCover::Ranges::KnownFirst, walker.observer(depth));
    const auto ownBytes = [&] {
        FileRangePull file(descriptor, 0, size, PlaceOf(member));
        walker.addAts(cover.finishFrom(file));
    };
    const auto streams = CompoundStreams(FileReadAt(descriptor), size);
    // When the sector tables could not be followed, every byte is the file's own.
    if (!streams) {
        walker.report().warning(member, "damaged compound file: its sector tables could not be followed",
                                Notice::Damaged);
        ownBytes();
        return;
    }
    static const bool initialised = (gsf_init(), QuietLibrary(), true);
    (void)initialised;
    std::FILE* file = StdioFileOfCopy(descriptor, "rb");
    if (file == nullptr) throw StreamError::FromSystem(PlaceOf(member), errno);
    const GObjectRef<GsfInput> gsfFile(gsf_input_stdio_new_FILE(member.c_str(), file, FALSE));
    if (!gsfFile) {
        std::fclose(file);
        throw StreamError(PlaceOf(member), "cannot read it");
    }
    GError* error = nullptr;
    const GObjectRef<GsfInfile> root(gsf_infile_msole_new(gsfFile.get(), &error));
    if (!root) {
        walker.report().warning(member,
                                std::string("damaged compound file: ") + (error != nullptr ? error->message : "?"),
                                Notice::Damaged);
        if (error != nullptr) g_error_free(error);
        ownBytes();
        return;
    }
    StorageWalk walk(walker, depth, *streams, cover);
    walker.keepingTheRest([&] { walk.walk(root.get(), member, 0); }, ownBytes);
    if (walk.read() < streams->size())
        walker.report().warning(member,
                                "damaged compound file: " + std::to_string(streams->size() - walk.read()) +
                                    " of its streams did not read: scanned as they lie",
                                Notice::Damaged);
    ownBytes();
}

}  // namespace quillmark::decode
