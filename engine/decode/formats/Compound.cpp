// OLE2 compound files (Outlook .msg, Word .doc, Excel .xls, ...): the tree
// of storages that CompoundSectors.cpp reads from the file's tables; each
// stream is read across its sectors and walked as a member named by its path
// of storages; an attachment's or an embedded message's storage is walked as
// a folder of such streams. A workbook's strings are read from its records
// (Workbook.cpp).
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "engine/decode/formats/CompoundSectors.h"
#include "engine/decode/formats/Lzfu.h"
#include "engine/decode/formats/Properties.h"
#include "engine/decode/formats/Scans.h"
#include "engine/decode/formats/Workbook.h"
#include "engine/decode/walk/RawCover.h"
#include "engine/io/StreamError.h"
#include "platform/Files.h"

namespace quillmark::decode {

namespace {

// A stream's bytes, read from its ranges of the file a block at a time.
class StreamBytes final : public Pull {
public:
    StreamBytes(int descriptor, const CompoundEntry& stream, std::string place)
        : descriptor_(descriptor), ranges_(stream.ranges), place_(std::move(place)) {
        if (!ranges_.empty()) at_ = ranges_.front().first;
    }
    Bytes next() override {
        buffer_.resize(kBlock);
        std::size_t filled = 0;
        while (filled < buffer_.size() && range_ < ranges_.size()) {
            const std::uint64_t end = ranges_[range_].second;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled, end - at_));
            const std::int64_t got = ReadFileAt(descriptor_, at_, buffer_.data() + filled, want);
            if (got < 0) throw StreamError::FromSystem(place_, errno);
            if (got == 0) {
                // The file is shorter than when its tables were read.
                range_ = ranges_.size();
                damaged_ = true;
                break;
            }
            filled += static_cast<std::size_t>(got);
            at_ += static_cast<std::uint64_t>(got);
            if (at_ == end && ++range_ < ranges_.size()) at_ = ranges_[range_].first;
        }
        return {buffer_.data(), filled};
    }
    bool damaged() const { return damaged_; }
    // Whether every byte of the ranges was handed on.
    bool allRead() const { return !damaged_ && range_ == ranges_.size(); }

private:
    static constexpr std::size_t kBlock = 256 << 10;
    int descriptor_;
    const std::vector<ByteRange>& ranges_;
    std::string place_;
    std::size_t range_ = 0;
    std::uint64_t at_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool damaged_ = false;
};

// Walks a compound file's storages; the data of each stream read whole, whose
// ranges are its own alone, is a decoded range of the file.
class StorageWalk {
public:
    StorageWalk(Walker& walker, unsigned depth, int descriptor, const CompoundTree& tree, RawCover& cover)
        : walker_(walker), depth_(depth), descriptor_(descriptor), tree_(tree), cover_(cover) {}

    // How many of the streams whose ranges are their own were read whole.
    std::size_t read() const noexcept { return read_; }

    void walk(const CompoundEntry& storage, const std::string& place, unsigned nesting) {
        for (const std::size_t index : storage.children) {
            const CompoundEntry& child = tree_.entries[index];
            const std::string childPlace = JoinPlace(place, child.name);
            if (!child.storage) {
                stream(child, childPlace);
            } else if (nesting < kDeepestStorage) {
                walk(child, childPlace, nesting + 1);
            } else {
                walker_.report().warning(childPlace, "skipped: storages nested too deep", Notice::Skipped);
            }
        }
    }

private:
    void stream(const CompoundEntry& entry, const std::string& place) {
        StreamBytes bytes(descriptor_, entry, PlaceOf(place));
        if (IsWorkbookStream(entry.name)) {
            CountedPull counted(walker_, bytes);
            ScanWorkbook(walker_, counted, place, depth_);
        } else {
            WalkPropertyValue(walker_, bytes, entry.size, place, depth_, entry.name == kCompressedRtfStream);
        }
        if (!entry.whole() || bytes.damaged())
            walker_.report().warning(place, "damaged stream: cut short", Notice::Damaged);
        // A stream a limit stopped is scanned as it lies too.
        if (entry.whole() && bytes.allRead() && entry.sole) {
            for (const auto& [begin, end] : entry.ranges) cover_.decoded(begin, end);
            ++read_;
        }
    }

    Walker& walker_;
    const unsigned depth_;
    const int descriptor_;
    const CompoundTree& tree_;
    RawCover& cover_;
    std::size_t read_ = 0;
};

}  // namespace

// The streams are walked first; then the file's own bytes, all but the data
// of the streams that were read whole, so a stream that does not read (cut
// short, out of the tree, sharing its path) is scanned as it lies.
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
    const std::optional<CompoundTree> tree = ReadCompoundTree(FileReadAt(descriptor), size);
    // When the sector tables could not be followed, every byte is the file's own.
    if (!tree) {
        walker.report().warning(member, "damaged compound file: its sector tables could not be followed",
                                Notice::Damaged);
        ownBytes();
        return;
    }
    if (tree->tangled)
        walker.report().warning(member, "damaged compound file: its directory reaches an entry twice", Notice::Damaged);
    const auto sole = static_cast<std::size_t>(std::count_if(tree->entries.begin(), tree->entries.end(),
                                                             [](const CompoundEntry& entry) { return entry.sole; }));
    StorageWalk walk(walker, depth, descriptor, *tree, cover);
    walker.keepingTheRest([&] { walk.walk(tree->entries.front(), member, 0); }, ownBytes);
    if (walk.read() < sole)
        walker.report().warning(member,
                                "damaged compound file: " + std::to_string(sole - walk.read()) +
                                    " of its streams did not read: scanned as they lie",
                                Notice::Damaged);
    ownBytes();
}

}  // namespace quillmark::decode
