// A compound document of one stream, version 3 (512-byte sectors). The
// layout is fixed, so every table is computed, not searched: the header,
// then the stream's sectors (or, under the cutoff, the mini stream's), the
// mini sector table, the directory, the sector table and the sectors that
// list the sector table's own sectors past the 109 the header holds.
#include "export/CompoundDocument.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "export/Automation.h"

namespace quillmark {

namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kMiniSector = 64;
constexpr std::size_t kMiniCutoff = 4096;
constexpr std::size_t kEntriesPerSector = kSector / 4;
constexpr std::size_t kHeaderTableEntries = 109;
constexpr std::size_t kDirectoryEntry = 128;
constexpr std::size_t kLongestName = 31;  // UTF-16 units, before the terminating zero

constexpr std::uint32_t kFree = 0xffffffff;
constexpr std::uint32_t kEndOfChain = 0xfffffffe;
constexpr std::uint32_t kTableSector = 0xfffffffd;
constexpr std::uint32_t kTableListSector = 0xfffffffc;
constexpr std::uint32_t kNoEntry = 0xffffffff;

constexpr std::string_view kSignature("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);

std::size_t Units(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit; }

void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xff);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xffff);
    Put16(bytes, at + 2, value >> 16);
}

// Where each part of the file starts, in sectors after the header.
struct Layout {
    bool mini = false;
    std::size_t data = 0;        // the stream's sectors, or the mini stream's
    std::size_t miniTable = 0;   // sectors of the mini sector table
    std::size_t tables = 0;      // sectors of the sector table
    std::size_t tableLists = 0;  // sectors listing the sector table's sectors past the header's
    std::size_t miniTableAt() const { return data; }
    std::size_t directoryAt() const { return data + miniTable; }
    std::size_t tablesAt() const { return directoryAt() + 1; }
    std::size_t tableListsAt() const { return tablesAt() + tables; }
    std::size_t sectors() const { return tableListsAt() + tableLists; }
};

Layout LayoutFor(std::size_t size) {
    Layout layout;
    layout.mini = size > 0 && size < kMiniCutoff;
    if (layout.mini) {
        const std::size_t miniSectors = Units(size, kMiniSector);
        layout.data = Units(miniSectors * kMiniSector, kSector);
        layout.miniTable = Units(miniSectors * 4, kSector);
    } else {
        layout.data = Units(size, kSector);
    }
    // The table covers every sector, its own and those listing them among them.
    const std::size_t others = layout.data + layout.miniTable + 1;
    for (;;) {
        const std::size_t lists =
            layout.tables > kHeaderTableEntries ? Units(layout.tables - kHeaderTableEntries, kEntriesPerSector - 1) : 0;
        const std::size_t needed = Units(others + layout.tables + lists, kEntriesPerSector);
        if (needed <= layout.tables && lists == layout.tableLists) return layout;
        layout.tables = std::max(layout.tables, needed);
        layout.tableLists = lists;
    }
}

// A chain of `count` sectors from `first` in a table of 32-bit entries.
void Chain(std::string& table, std::size_t first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        Put32(table, 4 * (first + i), i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEndOfChain);
}

void PutEntry(std::string& directory, std::size_t index, std::string_view name, std::uint8_t type, std::uint32_t child,
              std::uint32_t start, std::uint32_t size) {
    const std::size_t at = index * kDirectoryEntry;
    for (std::size_t i = 0; i < name.size(); ++i) Put16(directory, at + 2 * i, static_cast<unsigned char>(name[i]));
    Put16(directory, at + 0x40, static_cast<std::uint32_t>(2 * (name.size() + 1)));
    directory[at + 0x42] = static_cast<char>(type);
    directory[at + 0x43] = 1;  // black: a tree of one node per storage is balanced
    Put32(directory, at + 0x44, kNoEntry);
    Put32(directory, at + 0x48, kNoEntry);
    Put32(directory, at + 0x4c, child);
    Put32(directory, at + 0x74, start);
    Put32(directory, at + 0x78, size);
}

}  // namespace

std::string CompoundDocument(const char* name, const std::vector<std::uint8_t>& stream) {
    const std::string_view streamName(name);
    const bool asciiName = std::all_of(streamName.begin(), streamName.end(),
                                       [](char c) { return c > 0 && static_cast<unsigned char>(c) < 0x80; });
    if (streamName.empty() || streamName.size() > kLongestName || !asciiName || stream.size() > 0xffffffffu)
        throw AutomationError("The workbook could not be assembled");
    const Layout layout = LayoutFor(stream.size());
    std::string file((1 + layout.sectors()) * kSector, '\0');
    const auto sectorAt = [](std::size_t sector) { return (1 + sector) * kSector; };

    if (!stream.empty()) std::memcpy(file.data() + sectorAt(0), stream.data(), stream.size());

    // The sector table, then its own sectors listed in the header and the list sectors.
    std::string table(layout.tables * kSector, '\xff');
    Chain(table, 0, layout.data);
    Chain(table, layout.miniTableAt(), layout.miniTable);
    Chain(table, layout.directoryAt(), 1);
    for (std::size_t i = 0; i < layout.tables; ++i) Put32(table, 4 * (layout.tablesAt() + i), kTableSector);
    for (std::size_t i = 0; i < layout.tableLists; ++i) Put32(table, 4 * (layout.tableListsAt() + i), kTableListSector);
    file.replace(sectorAt(layout.tablesAt()), table.size(), table);

    std::string header(kSector, '\0');
    header.replace(0, kSignature.size(), kSignature);
    Put16(header, 0x18, 0x3e);
    Put16(header, 0x1a, 3);
    Put16(header, 0x1c, 0xfffe);
    Put16(header, 0x1e, 9);
    Put16(header, 0x20, 6);
    Put32(header, 0x2c, static_cast<std::uint32_t>(layout.tables));
    Put32(header, 0x30, static_cast<std::uint32_t>(layout.directoryAt()));
    Put32(header, 0x38, kMiniCutoff);
    Put32(header, 0x3c, layout.mini ? static_cast<std::uint32_t>(layout.miniTableAt()) : kEndOfChain);
    Put32(header, 0x40, static_cast<std::uint32_t>(layout.miniTable));
    Put32(header, 0x44, layout.tableLists > 0 ? static_cast<std::uint32_t>(layout.tableListsAt()) : kEndOfChain);
    Put32(header, 0x48, static_cast<std::uint32_t>(layout.tableLists));
    for (std::size_t i = 0; i < kHeaderTableEntries; ++i)
        Put32(header, 0x4c + 4 * i, i < layout.tables ? static_cast<std::uint32_t>(layout.tablesAt() + i) : kFree);
    file.replace(0, kSector, header);
    for (std::size_t list = 0; list < layout.tableLists; ++list) {
        std::string sector(kSector, '\xff');
        for (std::size_t i = 0; i + 1 < kEntriesPerSector; ++i) {
            const std::size_t tableIndex = kHeaderTableEntries + list * (kEntriesPerSector - 1) + i;
            if (tableIndex < layout.tables)
                Put32(sector, 4 * i, static_cast<std::uint32_t>(layout.tablesAt() + tableIndex));
        }
        Put32(
            sector, kSector - 4,
            list + 1 < layout.tableLists ? static_cast<std::uint32_t>(layout.tableListsAt() + list + 1) : kEndOfChain);
        file.replace(sectorAt(layout.tableListsAt() + list), kSector, sector);
    }

    if (layout.mini) {
        std::string miniTable(layout.miniTable * kSector, '\xff');
        Chain(miniTable, 0, Units(stream.size(), kMiniSector));
        file.replace(sectorAt(layout.miniTableAt()), miniTable.size(), miniTable);
    }

    std::string directory(kSector, '\0');
    for (std::size_t i = 0; i < kSector / kDirectoryEntry; ++i)
        for (const std::size_t field : {0x44, 0x48, 0x4c}) Put32(directory, i * kDirectoryEntry + field, kNoEntry);
    const auto miniStreamSize = static_cast<std::uint32_t>(Units(stream.size(), kMiniSector) * kMiniSector);
    PutEntry(directory, 0, "Root Entry", 5, 1, layout.mini ? 0 : kEndOfChain, layout.mini ? miniStreamSize : 0);
    PutEntry(directory, 1, streamName, 2, kNoEntry, stream.empty() ? kEndOfChain : 0,
             static_cast<std::uint32_t>(stream.size()));
    file.replace(sectorAt(layout.directoryAt()), kSector, directory);
    return file;
}

}  // namespace quillmark
