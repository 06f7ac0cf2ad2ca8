// A compound file's sector tables, followed only to tell which of its bytes
// are its streams' data; the streams themselves are read through libgsf.
#include "engine/decode/formats/CompoundSectors.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "engine/decode/walk/Numbers.h"

namespace quillmark::decode {

namespace {

constexpr std::uint32_t kLastRegularSector = 0xfffffff9;
constexpr std::size_t kHeaderTableEntries = 109;
constexpr std::size_t kDirectoryEntry = 128;
constexpr std::size_t kMiniSector = 64;

// A directory entry's name, when it is plain ASCII as libgsf reads it; the
// names of sound files are. Anything else (a longer name, other characters)
// is not matched against libgsf's reading of it.
std::optional<std::string> NameOf(const std::uint8_t* entry) {
    const std::uint64_t bytes = LittleEndian<2>(entry + 0x40);
    if (bytes > 64) return std::nullopt;
    std::string name;
    for (std::size_t i = 0; i < bytes / 2; ++i) {
        const std::uint64_t unit = LittleEndian<2>(entry + 2 * i);
        if (unit == 0) break;
        if (unit >= 0x80) return std::nullopt;
        name += static_cast<char>(unit);
    }
    return name;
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
    using Streams = std::map<std::string, std::vector<ByteRange>>;

    std::optional<Streams> streams() {
        const std::size_t entries = directory_.size() / kDirectoryEntry;
        if (entries == 0 || directory_[0x42] != 5) return std::nullopt;
        const std::vector<std::uint32_t> miniContainer = chain(table_, Little32(directory_.data() + 0x74));
        Streams streams;
        std::set<std::string> twice;
        std::uint64_t claimed = 0;
        const std::uint64_t most = sectors_ + miniTable_.size();
        // The storages' trees, from the root's. A tree that reaches an entry
        // twice, or a name libgsf may read otherwise, is not matched: no
        // stream's data is then taken out of the file's own bytes.
        std::vector<bool> visited(entries, false);
        struct Pending {
            std::uint32_t entry;
            std::string parent;
            unsigned depth;
        };
        std::vector<Pending> pending{{Little32(directory_.data() + 0x4c), std::string(), 0}};
        visited[0] = true;
        while (!pending.empty()) {
            const Pending at = pending.back();
            pending.pop_back();
            if (at.entry >= entries) continue;
            if (visited[at.entry]) return Streams{};
            visited[at.entry] = true;
            const std::uint8_t* entry = directory_.data() + std::size_t{at.entry} * kDirectoryEntry;
            const std::optional<std::string> name = NameOf(entry);
            if (!name) return Streams{};
            const std::string path = at.parent + *name + '\0';
            pending.push_back({Little32(entry + 0x44), at.parent, at.depth});
            pending.push_back({Little32(entry + 0x48), at.parent, at.depth});
            const std::uint8_t type = entry[0x42];
            if (type == 1 && at.depth < kDeepestStorage)
                pending.push_back({Little32(entry + 0x4c), path, at.depth + 1});
            if (type != 2) continue;
            std::vector<ByteRange> ranges = streamRanges(entry, miniContainer);
            claimed += ranges.size();
            if (claimed > most) return std::nullopt;
            if (!streams.emplace(path, std::move(ranges)).second) twice.insert(path);
        }
        for (const std::string& path : twice) streams.erase(path);
        return streams;
    }

private:
    // A stream's data, sector by sector, up to its size.
    std::vector<ByteRange> streamRanges(const std::uint8_t* entry, const std::vector<std::uint32_t>& miniContainer) {
        std::vector<ByteRange> ranges;
        const std::uint32_t start = Little32(entry + 0x74);
        // The size's high half, which files of 4096-byte sectors may set, is
        // not read, as libgsf does not read it.
        std::uint64_t left = Little32(entry + 0x78);
        const bool mini = left < cutoff_;
        const std::size_t unit = mini ? kMiniSector : sector_;
        for (const std::uint32_t at : chain(mini ? miniTable_ : table_, start, left / unit + (left % unit != 0))) {
            if (left == 0) break;
            std::uint64_t begin = (std::uint64_t{at} + 1) * sector_;
            if (mini) {
                const std::uint64_t inContainer = std::uint64_t{at} * kMiniSector;
                if (inContainer / sector_ >= miniContainer.size()) break;
                begin = (std::uint64_t{miniContainer[inContainer / sector_]} + 1) * sector_ + inContainer % sector_;
            }
            const std::uint64_t length = std::min<std::uint64_t>(left, unit);
            const std::uint64_t end = std::min(begin + length, size_);
            if (begin < end) ranges.emplace_back(begin, end);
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
    std::vector<std::uint32_t> visited_;  // the last chain that passed each sector
    std::uint32_t chains_ = 0;
};

}  // namespace

std::string StreamPath(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) path += name + '\0';
    return path;
}

std::optional<std::map<std::string, std::vector<ByteRange>>> CompoundStreams(const ReadAt& read, std::uint64_t size) {
    Tables tables(read, size);
    if (!tables.load()) return std::nullopt;
    return tables.streams();
}

}  // namespace quillmark::decode
