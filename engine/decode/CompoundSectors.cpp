// A compound file's sector tables, followed only to tell which of its bytes
// are its streams' data; the streams themselves are read through libgsf.
#include "engine/decode/CompoundSectors.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quillmark::decode {

namespace {

constexpr std::uint32_t kLastRegularSector = 0xfffffff9;
constexpr std::size_t kHeaderTableEntries = 109;
constexpr std::size_t kDirectoryEntry = 128;
constexpr std::size_t kMiniSector = 64;

std::uint32_t Little32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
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
    std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> streams() {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        const std::uint64_t most = sectors_ + miniTable_.size();
        std::vector<std::uint32_t> miniContainer;
        for (std::size_t at = 0; at + kDirectoryEntry <= directory_.size(); at += kDirectoryEntry) {
            const std::uint8_t* entry = directory_.data() + at;
            const std::uint8_t type = entry[0x42];
            const std::uint32_t start = Little32(entry + 0x74);
            std::uint64_t left = Little32(entry + 0x78);
            if (sector_ > 512) left |= static_cast<std::uint64_t>(Little32(entry + 0x7c)) << 32;
            if (type == 5 && at == 0) {
                miniContainer = chain(table_, start);
            } else if (type == 2 && left < cutoff_) {
                for (const std::uint32_t mini :
                     chain(miniTable_, start, left / kMiniSector + (left % kMiniSector != 0))) {
                    const std::uint64_t inContainer = std::uint64_t{mini} * kMiniSector;
                    if (inContainer / sector_ >= miniContainer.size() || left == 0) break;
                    const std::uint64_t begin =
                        (std::uint64_t{miniContainer[inContainer / sector_]} + 1) * sector_ + inContainer % sector_;
                    const std::uint64_t length = std::min<std::uint64_t>(left, kMiniSector);
                    ranges.emplace_back(begin, begin + length);
                    left -= length;
                }
                if (ranges.size() > most) return std::nullopt;
            } else if (type == 2) {
                for (const std::uint32_t sector : chain(table_, start, left / sector_ + (left % sector_ != 0))) {
                    if (left == 0) break;
                    const std::uint64_t begin = (std::uint64_t{sector} + 1) * sector_;
                    const std::uint64_t length = std::min<std::uint64_t>(left, sector_);
                    ranges.emplace_back(begin, begin + length);
                    left -= length;
                }
                if (ranges.size() > most) return std::nullopt;
            }
        }
        std::sort(ranges.begin(), ranges.end());
        std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
        for (const auto& [begin, end] : ranges) {
            const std::uint64_t clipped = std::min(end, size_);
            if (begin >= clipped) continue;
            if (!merged.empty() && begin <= merged.back().second)
                merged.back().second = std::max(merged.back().second, clipped);
            else
                merged.emplace_back(begin, clipped);
        }
        return merged;
    }

private:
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

std::optional<std::vector<std::pair<std::uint64_t, std::uint64_t>>> StreamRanges(const ReadAt& read,
                                                                                 std::uint64_t size) {
    Tables tables(read, size);
    if (!tables.load()) return std::nullopt;
    return tables.streams();
}

}  // namespace quillmark::decode
