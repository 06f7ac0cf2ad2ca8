// A compound file's sector tables and directory, followed to give the tree
// of its storages and where each stream's data lie.
#include "engine/decode/formats/CompoundSectors.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "engine/decode/formats/SimpleUpperCase.h"
#include "engine/decode/walk/Numbers.h"
#include "engine/io/Utf8.h"

namespace quillmark::decode {

namespace {

constexpr std::uint32_t kLastRegularSector = 0xfffffff9;
constexpr std::size_t kHeaderTableEntries = 109;
constexpr std::size_t kDirectoryEntry = 128;
constexpr std::size_t kMiniSector = 64;
constexpr std::size_t kNameBytes = 64;

constexpr std::uint8_t kStorageType = 1;
constexpr std::uint8_t kStreamType = 2;
constexpr std::uint8_t kRootType = 5;

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3f));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

// A directory entry's name as libgsf reads it: UTF-16 up to its first zero,
// or, when the name's bytes are UTF-8 ending in a zero where its length
// says, as they are (some writers store names so). A length out of range,
// or UTF-16 with a lone surrogate, is an empty name.
std::string NameOf(const std::uint8_t* entry) {
    const std::size_t length = static_cast<std::size_t>(LittleEndian<2>(entry + 0x40));
    if (length == 0 || length > kNameBytes) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(entry), kNameBytes);
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != '\0') {
        const Utf8Sequence sequence = Utf8At(bytes.substr(at));
        if (sequence.length == 0) break;
        at += sequence.length;
    }
    if (at < bytes.size() && bytes[at] == '\0' && at + 1 == length) return std::string(bytes.substr(0, at));
    std::string name;
    // An odd length takes the byte after it too, as libgsf reads the name.
    for (std::size_t i = 0; i < length; i += 2) {
        const auto unit = static_cast<char32_t>(LittleEndian<2>(entry + i));
        if (unit == 0) break;
        char32_t code = unit;
        if (unit >= 0xdc00 && unit <= 0xdfff) return {};
        if (unit >= 0xd800 && unit <= 0xdbff) {
            const auto low = i + 2 < length ? static_cast<char32_t>(LittleEndian<2>(entry + i + 2)) : 0;
            if (low < 0xdc00 || low > 0xdfff) return {};
            code = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        AppendUtf8(name, code);
    }
    return name;
}

// libgsf's order of a storage's names: shorter first (in UTF-16 units), then
// unit by unit in upper case.
std::u16string OrderKey(std::string_view name) {
    std::u16string key;
    for (std::size_t at = 0; at < name.size();) {
        const Utf8Sequence sequence = Utf8At(name.substr(at));
        if (sequence.length == 0) break;
        at += sequence.length;
        if (sequence.code < 0x10000) {
            key += SimpleUpperCase(static_cast<char16_t>(sequence.code));
        } else {
            key += static_cast<char16_t>(0xd800 + ((sequence.code - 0x10000) >> 10));
            key += static_cast<char16_t>(0xdc00 + ((sequence.code - 0x10000) & 0x3ff));
        }
    }
    return key;
}

class Tables {
public:
    Tables(const ReadAt& read, std::uint64_t size) : read_(read), size_(size) {}

    bool load() {
        std::uint8_t header[512];
        if (size_ < sizeof header || !read_(0, header, sizeof header) ||
            std::memcmp(header, kCompoundSignature.data(), kCompoundSignature.size()) != 0)
            return false;
        const unsigned shift = static_cast<unsigned>(header[0x1e] | header[0x1f] << 8);
        if ((shift != 9 && shift != 12) || (header[0x20] | header[0x21] << 8) != 6) return false;
        sector_ = std::size_t{1} << shift;
        sectors_ = size_ / sector_;
        cutoff_ = Little32(header + 0x38);
        // The sector table's own sectors: 109 in the header, then a chain of
        // table sectors each ending with the next one's number.
        std::vector<std::uint32_t> tableSectors;
        const std::uint32_t tableCount = Little32(header + 0x2c);
        for (std::size_t i = 0; i < kHeaderTableEntries && tableSectors.size() < tableCount; ++i)
            tableSectors.push_back(Little32(header + 0x4c + 4 * i));
        std::uint32_t next = Little32(header + 0x44);
        std::vector<std::uint8_t> block(sector_);
        for (std::uint64_t steps = 0; next <= kLastRegularSector && tableSectors.size() < tableCount; ++steps) {
            if (steps > sectors_ || !readSector(next, block)) return false;
            for (std::size_t i = 0; i + 4 < sector_ && tableSectors.size() < tableCount; i += 4)
                tableSectors.push_back(Little32(block.data() + i));
            next = Little32(block.data() + sector_ - 4);
        }
        if (tableSectors.size() > sectors_) return false;
        for (const std::uint32_t at : tableSectors) {
            if (!readSector(at, block)) return false;
            for (std::size_t i = 0; i < sector_; i += 4) table_.push_back(Little32(block.data() + i));
        }
        // Entries past the file's last sector name nothing that is there.
        if (table_.size() > sectors_) table_.resize(static_cast<std::size_t>(sectors_));
        directory_ = readChain(chain(table_, Little32(header + 0x30)));
        const std::vector<std::uint8_t> miniTable = readChain(chain(table_, Little32(header + 0x3c)));
        for (std::size_t i = 0; i + 4 <= miniTable.size(); i += 4) miniTable_.push_back(Little32(miniTable.data() + i));
        return !directory_.empty();
    }

    // Nothing when the streams claim more sectors than the file holds: in a
    // sound file each sector belongs to one stream at most, so tables that
    // say otherwise are not followed (and cost no more than the file's size).
    std::optional<CompoundTree> tree() {
        const std::size_t entries = directory_.size() / kDirectoryEntry;
        if (entries == 0 || directory_[0x42] != kRootType) return std::nullopt;
        miniContainer_ = chain(table_, Little32(directory_.data() + 0x74));
        CompoundTree tree;
        tree.entries.push_back({NameOf(directory_.data()), true, {}, 0, {}, false});
        std::uint64_t claimed = 0;
        const std::uint64_t most = sectors_ + miniTable_.size();
        // Entries in the order libgsf meets them, depth first: itself, the
        // entries before it, those after it, its children. A storage's
        // children sort by name, and of equal names the one met last comes
        // first, as in libgsf.
        struct Pending {
            std::uint32_t entry;
            std::size_t parent;  // in tree.entries
            unsigned depth;
        };
        struct Child {
            std::u16string key;
            std::uint64_t met;
            std::size_t index;
        };
        std::vector<std::vector<Child>> children(1);
        std::vector<bool> visited(entries, false);
        visited[0] = true;
        // Each stream's path, as the storage path's number and its name.
        std::map<std::pair<std::size_t, std::string>, std::size_t> paths;
        std::vector<std::size_t> pathOf{0};
        std::vector<std::size_t> streamsAt;
        std::vector<std::size_t> streamPaths;
        std::vector<Pending> pending{{Little32(directory_.data() + 0x4c), 0, 0}};
        for (std::uint64_t met = 0; !pending.empty(); ++met) {
            const Pending at = pending.back();
            pending.pop_back();
            if (at.entry >= entries) continue;
            if (visited[at.entry]) {
                tree.tangled = true;
                continue;
            }
            visited[at.entry] = true;
            const std::uint8_t* entry = directory_.data() + std::size_t{at.entry} * kDirectoryEntry;
            const std::uint8_t type = entry[0x42];
            const bool storage = type == kStorageType || type == kRootType;
            const std::size_t index = tree.entries.size();
            if (storage && at.depth < kDeepestStorage) pending.push_back({Little32(entry + 0x4c), index, at.depth + 1});
            pending.push_back({Little32(entry + 0x48), at.parent, at.depth});
            pending.push_back({Little32(entry + 0x44), at.parent, at.depth});
            if (!storage && type != kStreamType) continue;
            CompoundEntry added{NameOf(entry), storage, {}, 0, {}, false};
            const std::size_t path = paths.try_emplace({pathOf[at.parent], added.name}, paths.size() + 1).first->second;
            pathOf.push_back(path);
            if (!storage) {
                std::uint64_t sectors = 0;
                added.size = Little32(entry + 0x78);
                added.ranges = streamRanges(entry, sectors);
                claimed += sectors;
                if (claimed > most) return std::nullopt;
                streamsAt.push_back(index);
                streamPaths.push_back(path);
            }
            children[at.parent].push_back({OrderKey(added.name), met, index});
            children.emplace_back();
            tree.entries.push_back(std::move(added));
        }
        for (std::size_t i = 0; i < tree.entries.size(); ++i) {
            std::vector<Child>& list = children[i];
            std::sort(list.begin(), list.end(), [](const Child& a, const Child& b) {
                return std::tuple(a.key.size(), a.key, b.met) < std::tuple(b.key.size(), b.key, a.met);
            });
            for (const Child& child : list) tree.entries[i].children.push_back(child.index);
        }
        // A tree that reaches an entry twice is not trusted to tell whose
        // data a sector is, nor a path that names two streams.
        if (!tree.tangled) {
            std::vector<std::size_t> sorted = streamPaths;
            std::sort(sorted.begin(), sorted.end());
            for (std::size_t i = 0; i < streamsAt.size(); ++i) {
                const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), streamPaths[i]);
                tree.entries[streamsAt[i]].sole = last - first == 1;
            }
        }
        return tree;
    }

private:
    // A stream's data, sector by sector, up to its size or the first sector
    // the file does not hold whole; `sectors` counts the sectors followed.
    std::vector<ByteRange> streamRanges(const std::uint8_t* entry, std::uint64_t& sectors) {
        std::vector<ByteRange> ranges;
        const std::uint32_t start = Little32(entry + 0x74);
        // The size's high half, which files of 4096-byte sectors may set, is
        // not read, as libgsf does not read it.
        std::uint64_t left = Little32(entry + 0x78);
        const bool mini = left < cutoff_;
        const std::size_t unit = mini ? kMiniSector : sector_;
        const std::vector<std::uint32_t> sectorsOfStream =
            chain(mini ? miniTable_ : table_, start, left / unit + (left % unit != 0));
        sectors = sectorsOfStream.size();
        for (const std::uint32_t at : sectorsOfStream) {
            std::uint64_t begin = (std::uint64_t{at} + 1) * sector_;
            if (mini) {
                const std::uint64_t inContainer = std::uint64_t{at} * kMiniSector;
                if (inContainer / sector_ >= miniContainer_.size()) break;
                begin = (std::uint64_t{miniContainer_[inContainer / sector_]} + 1) * sector_ + inContainer % sector_;
            }
            const std::uint64_t length = std::min<std::uint64_t>(left, unit);
            const std::uint64_t end = std::min(begin + length, size_);
            if (begin >= end) break;
            if (!ranges.empty() && ranges.back().second == begin)
                ranges.back().second = end;
            else
                ranges.emplace_back(begin, end);
            if (end - begin < length) break;
            left -= length;
        }
        return ranges;
    }
    bool readSector(std::uint32_t at, std::vector<std::uint8_t>& into) const {
        return at < sectors_ && read_((std::uint64_t{at} + 1) * sector_, into.data(), sector_);
    }

    // A chain through `table` from `start`; it ends at a mark, a number out
    // of the table, a sector it passed before, or after `most` sectors. Each
    // sector visited is marked with the chain's number, so a chain costs its
    // own length.
    std::vector<std::uint32_t> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                     std::uint64_t most = std::numeric_limits<std::uint64_t>::max()) {
        if (visited_.size() < table.size()) visited_.resize(table.size(), 0);
        ++chains_;
        std::vector<std::uint32_t> sectors;
        for (std::uint32_t at = start; at < table.size() && visited_[at] != chains_ && sectors.size() < most;
             at = table[at]) {
            visited_[at] = chains_;
            sectors.push_back(at);
        }
        return sectors;
    }

    std::vector<std::uint8_t> readChain(const std::vector<std::uint32_t>& sectors) const {
        std::vector<std::uint8_t> bytes(sectors.size() * sector_);
        for (std::size_t i = 0; i < sectors.size(); ++i) {
            std::vector<std::uint8_t> block(sector_);
            if (!readSector(sectors[i], block)) return {};
            std::copy(block.begin(), block.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i * sector_));
        }
        return bytes;
    }

    const ReadAt& read_;
    const std::uint64_t size_;
    std::size_t sector_ = 512;
    std::uint64_t sectors_ = 0;
    std::uint32_t cutoff_ = 4096;
    std::vector<std::uint32_t> table_;
    std::vector<std::uint32_t> miniTable_;
    std::vector<std::uint8_t> directory_;
    std::vector<std::uint32_t> miniContainer_;
    std::vector<std::uint32_t> visited_;  // the last chain that passed each sector
    std::uint32_t chains_ = 0;
};

}  // namespace

bool CompoundEntry::whole() const {
    std::uint64_t held = 0;
    for (const auto& [begin, end] : ranges) held += end - begin;
    return held == size;
}

std::optional<CompoundTree> ReadCompoundTree(const ReadAt& read, std::uint64_t size) {
    Tables tables(read, size);
    if (!tables.load()) return std::nullopt;
    return tables.tree();
}

}  // namespace quillmark::decode
