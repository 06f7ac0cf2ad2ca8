// Excel 97-2003 workbooks: a BIFF8 "Workbook" stream in a compound document
// written by libgsf.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/SafeFile.h"
#include "export/Automation.h"
#include "export/CompoundDocument.h"
#include "export/Workbook.h"

namespace quillmark {

namespace {

// Both limits are compared with 1-based positions, so row 65,536 and column 256 are still
// accepted.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr std::size_t kMaxRecordData = 8224;
// Zero-based index of the one cell format that globals() writes after its 15 style formats; it
// must change if their number does.
constexpr std::uint16_t kCellXf = 15;
constexpr std::uint16_t kContinue = 0x003C;

// Collects records in `bytes`. The static helpers append little-endian values to whichever vector
// they are given, so a record's data is built with them first and framed by record() afterwards.
class Biff {
public:
    void record(std::uint16_t type, const std::vector<std::uint8_t>& data) {
        u16(bytes, type);
        // The length field has 16 bits and is not checked here; callers keep the data within
        // kMaxRecordData, which SharedStrings does by splitting.
        u16(bytes, static_cast<std::uint16_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    static void u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
    static void u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        u16(out, static_cast<std::uint16_t>(v));
        u16(out, static_cast<std::uint16_t>(v >> 16));
    }
    std::vector<std::uint8_t> bytes;
};

// Code points as BIFF8 string characters: one byte each when all fit in
// Latin-1, else UTF-16LE. Returns the option flags and appends the characters.
std::uint8_t appendCharacters(std::vector<std::uint8_t>& out, const std::u32string& text, std::size_t& units) {
    // The width is chosen once for the whole text: a single character above 0xFF makes every
    // character take two bytes.
    bool wide = false;
    for (const char32_t c : text) wide |= c > 0xFF;
    units = 0;
    std::vector<std::uint8_t> chars;
    for (const char32_t c : text) {
        if (!wide) {
            chars.push_back(static_cast<std::uint8_t>(c));
            ++units;
        } else if (c > 0xFFFF) {
            // A surrogate pair, counted as two units: U+1F600 leaves 0xF600, which gives D83D and
            // DE00.
            const char32_t v = c - 0x10000;
            Biff::u16(chars, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            Biff::u16(chars, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
            units += 2;
        } else {
            Biff::u16(chars, static_cast<std::uint16_t>(c));
            ++units;
        }
    }
    out.insert(out.end(), chars.begin(), chars.end());
    return wide ? 1 : 0;
}

// A string with an 8-bit length (font and sheet names).
void appendShortString(std::vector<std::uint8_t>& out, const std::u32string& text) {
    // The characters are gathered separately because their count and flags, known only afterwards,
    // must precede them. The count is in UTF-16 units and has to fit in one byte.
    std::vector<std::uint8_t> chars;
    std::size_t units = 0;
    const std::uint8_t flags = appendCharacters(chars, text, units);
    Biff::u8(out, static_cast<std::uint8_t>(units));
    Biff::u8(out, flags);
    out.insert(out.end(), chars.begin(), chars.end());
}

// Data of the record that opens a substream; `kind` is 0x0005 for the workbook globals and 0x0010
// for a worksheet.
std::vector<std::uint8_t> bof(std::uint16_t kind) {
    std::vector<std::uint8_t> d;
    Biff::u16(d, 0x0600);
    Biff::u16(d, kind);
    Biff::u16(d, 0x0DBB);
    Biff::u16(d, 0x07CC);
    Biff::u32(d, 0);
    Biff::u32(d, 0x00000006);
    return d;
}

// The shared string table: every distinct cell text once, in the order first
// met. Texts run on into CONTINUE records where a record fills up; a text's
// characters continue after a new option byte, as the format asks.
class SharedStrings {
public:
    // Returns the zero-based index a cell record stores. emplace leaves a known text alone, so
    // "a", "b", "a" yield 0, 1, 0 with three references and two texts.
    std::uint32_t indexOf(const std::string& text) {
        ++references_;
        const auto [found, added] = index_.emplace(text, static_cast<std::uint32_t>(texts_.size()));
        if (added) texts_.push_back(&found->first);
        return found->second;
    }

    // Fills the pieces in memory before framing them, since each record's length must be known
    // when its header is written. Call it only after every sheet has registered its texts, or the
    // counts and indexes will not match the cells.
    void write(Biff& biff) const {
        std::vector<std::vector<std::uint8_t>> records(1);
        Biff::u32(records[0], references_);
        Biff::u32(records[0], static_cast<std::uint32_t>(texts_.size()));
        const auto room = [&] { return kMaxRecordData - records.back().size(); };
        for (const std::string* text : texts_) {
            std::vector<std::uint8_t> characters;
            std::size_t units = 0;
            const std::uint8_t wide = appendCharacters(characters, DecodeCellText(*text), units);
            const std::size_t unitSize = wide ? 2 : 1;
            // The header and the first character stay together.
            if (room() < 3 + unitSize) records.emplace_back();
            Biff::u16(records.back(), static_cast<std::uint16_t>(units));
            Biff::u8(records.back(), wide);
            std::size_t done = 0;
            while (done < characters.size()) {
                if (room() < unitSize) {
                    records.emplace_back();
                    Biff::u8(records.back(), wide);
                }
                // Rounded down to whole units so that no two-byte unit is split between records:
                // with 5 bytes of room, wide text takes 4, and the byte left over makes the next
                // pass open a new record.
                const std::size_t take = std::min(characters.size() - done, room() / unitSize * unitSize);
                records.back().insert(records.back().end(), characters.begin() + static_cast<std::ptrdiff_t>(done),
                                      characters.begin() + static_cast<std::ptrdiff_t>(done + take));
                done += take;
            }
        }
        biff.record(0x00FC, records[0]);
        for (std::size_t i = 1; i < records.size(); ++i) biff.record(kContinue, records[i]);
    }

private:
    // Counts every use, repeats included; the table's header stores it beside the number of
    // distinct texts.
    std::uint32_t references_ = 0;
    std::map<std::string, std::uint32_t> index_;
    // Points at the keys of index_, which stay in place as a std::map grows. The map sorts by
    // text, so this vector is what keeps the order of the indexes.
    std::vector<const std::string*> texts_;
};

// Writes the workbook-level substream and appends to `boundSheetOffsets`, for each sheet name in
// order, where that sheet's offset field lies in `biff.bytes`. The caller fills these fields in
// once the sheets have been placed.
void globals(Biff& biff, const std::vector<std::u32string>& sheetNames, std::vector<std::size_t>& boundSheetOffsets,
             const SharedStrings& strings) {
    biff.record(0x0809, bof(0x0005));
    biff.record(0x0042, {0xB0, 0x04});  // code page: UTF-16
    biff.record(0x003D, {0, 0, 0, 0, 0x00, 0x40, 0x00, 0x20, 0x38, 0, 0, 0, 0, 0, 1, 0, 0x58, 0x02});
    for (int i = 0; i < 5; ++i) {  // index 4 is never used by readers; BIFF skips it
        std::vector<std::uint8_t> font;
        Biff::u16(font, 200);
        Biff::u16(font, 0);
        Biff::u16(font, 0x7FFF);
        Biff::u16(font, 400);
        Biff::u16(font, 0);
        font.insert(font.end(), {0, 0, 0, 0});
        appendShortString(font, U"Arial");
        biff.record(0x0031, font);
    }
    const std::vector<std::uint8_t> styleXf{0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
    // These take indexes 0 to 14, which makes the format written next number 15, the one kCellXf
    // names.
    for (int i = 0; i < 15; ++i) biff.record(0x00E0, styleXf);
    biff.record(0x00E0, {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20});
    biff.record(0x0293, {0x00, 0x80, 0x00, 0xFF});
    for (const auto& name : sheetNames) {
        // The 4 skips the record's type and length, two bytes each: for a record starting at byte
        // 1000 the offset field is at 1004.
        boundSheetOffsets.push_back(biff.bytes.size() + 4);
        std::vector<std::uint8_t> sheet;
        Biff::u32(sheet, 0);  // patched with the sheet's offset
        sheet.insert(sheet.end(), {0, 0});
        appendShortString(sheet, name);
        biff.record(0x0085, sheet);
    }
    strings.write(biff);
    biff.record(0x000A, {});
}

// The sheet's cells that hold text, row by row (the order readers expect).
// Empty cells are left out, as a spreadsheet stores them.
std::vector<std::pair<std::pair<int, int>, const std::string*>> filledCells(const SheetData& sheet) {
    // The map is keyed by (row, column), so plain iteration already gives row order. The result
    // points into `sheet`, which must outlive it.
    std::vector<std::pair<std::pair<int, int>, const std::string*>> cells;
    for (const auto& [at, text] : sheet.cells)
        if (!text.empty()) cells.emplace_back(at, &text);
    return cells;
}

}  // namespace

bool IsXlsFileName(const std::string& fileName) {
    // Also keeps size() - 4 below from wrapping around. "Book.XLS" matches, while "book.xlsx" does
    // not, as its last four characters are "xlsx".
    if (fileName.size() < 4) return false;
    std::string tail = fileName.substr(fileName.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".xls";
}

int RowsPerSheet(const std::string& fileName) { return IsXlsFileName(fileName) ? kMaxRows : 1048576; }

namespace {

// Builds one sheet's substream on its own and adds its texts to `strings`. The limits are checked
// before the first text is registered and before positions are narrowed to 16 bits.
std::vector<std::uint8_t> worksheet(const SheetData& sheet, SharedStrings& strings) {
    const auto cells = filledCells(sheet);
    int lastRow = 0, lastColumn = 0;
    for (const auto& [at, text] : cells) {
        lastRow = std::max(lastRow, at.first);
        lastColumn = std::max(lastColumn, at.second);
    }
    if (lastRow > kMaxRows)
        throw AutomationError("An .xls sheet holds at most 65,536 rows; an .xlsx workbook holds more");
    if (lastColumn > kMaxColumns)
        throw AutomationError("An .xls sheet holds at most 256 columns; an .xlsx workbook holds more");

    Biff biff;
    biff.record(0x0809, bof(0x0010));
    std::vector<std::uint8_t> dimensions;
    Biff::u32(dimensions, 0);
    // The end of the used range is one past the last zero-based row, which equals the 1-based
    // lastRow; a sheet without filled cells gives 0.
    Biff::u32(dimensions, static_cast<std::uint32_t>(lastRow));
    Biff::u16(dimensions, 0);
    Biff::u16(dimensions, static_cast<std::uint16_t>(lastColumn));
    Biff::u16(dimensions, 0);
    biff.record(0x0200, dimensions);
    biff.record(0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (const auto& [at, text] : cells) {
        std::vector<std::uint8_t> label;
        // Stored zero-based, so the last permitted row, 65,536, becomes 65,535, the largest value
        // the field holds.
        Biff::u16(label, static_cast<std::uint16_t>(at.first - 1));
        Biff::u16(label, static_cast<std::uint16_t>(at.second - 1));
        Biff::u16(label, kCellXf);
        Biff::u32(label, strings.indexOf(*text));
        biff.record(0x00FD, label);
    }
    biff.record(0x000A, {});
    // A member is not moved implicitly on return, so without std::move the whole stream would be
    // copied.
    return std::move(biff.bytes);
}

std::vector<std::uint8_t> workbookStream(const WorkbookData& workbook) {
    // Sheets first: their cells fill the string table the globals hold.
    SharedStrings strings;
    std::vector<std::vector<std::uint8_t>> sheets;
    std::vector<std::u32string> names;
    for (const auto& sheet : workbook.sheets) {
        sheets.push_back(worksheet(sheet, strings));
        names.push_back(DecodeCellText(sheet.name));
    }
    Biff biff;
    std::vector<std::size_t> boundSheets;
    globals(biff, names, boundSheets, strings);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // The sheet starts where the stream now ends. Its offset is written low byte first over
        // the four zero bytes reserved for it, so nothing already placed shifts; 0x1234 becomes 34
        // 12 00 00.
        const auto offset = static_cast<std::uint32_t>(biff.bytes.size());
        for (int b = 0; b < 4; ++b)
            biff.bytes[boundSheets[i] + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(offset >> (8 * b));
        biff.bytes.insert(biff.bytes.end(), sheets[i].begin(), sheets[i].end());
    }
    // Streams under 4096 bytes would go to the compound document's mini
    // stream, which some readers handle badly.
    if (biff.bytes.size() < 4096) biff.bytes.resize(4096, 0);
    return std::move(biff.bytes);
}

}  // namespace

// The whole stream is built before WriteFileSafely is entered, so a sheet over the limits raises
// its error before the writing starts.
void WriteXlsWorkbook(const WorkbookData& workbook, const std::string& fileName) {
    WriteFileSafely(fileName, CompoundDocument("Workbook", workbookStream(workbook)));
}

}  // namespace quillmark
