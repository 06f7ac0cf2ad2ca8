// Excel 97-2003 workbooks: a BIFF8 "Workbook" stream in a compound document
// written by libgsf.

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Automation.h"
#include "Workbook.h"

namespace quillmark {

namespace {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
constexpr std::size_t kMaxRecordData = 8224;
constexpr std::uint16_t kCellXf = 15;

class Biff {
public:
    void record(std::uint16_t type, const std::vector<std::uint8_t>& data) {
        if (data.size() > kMaxRecordData) throw AutomationError("A cell's text is too long for an .xls workbook");
        u16(bytes, type);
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
    bool wide = false;
    for (const char32_t c : text) wide |= c > 0xFF;
    units = 0;
    std::vector<std::uint8_t> chars;
    for (const char32_t c : text) {
        if (!wide) {
            chars.push_back(static_cast<std::uint8_t>(c));
            ++units;
        } else if (c > 0xFFFF) {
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

// A string with an 8-bit (short) or 16-bit length, as the record needs.
void appendString(std::vector<std::uint8_t>& out, const std::u32string& text, bool shortLength) {
    std::vector<std::uint8_t> chars;
    std::size_t units = 0;
    const std::uint8_t flags = appendCharacters(chars, text, units);
    if (shortLength) Biff::u8(out, static_cast<std::uint8_t>(units));
    else Biff::u16(out, static_cast<std::uint16_t>(std::min<std::size_t>(units, 0xFFFF)));
    Biff::u8(out, flags);
    out.insert(out.end(), chars.begin(), chars.end());
}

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

void globals(Biff& biff, const std::vector<std::u32string>& sheetNames, std::vector<std::size_t>& boundSheetOffsets) {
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
        appendString(font, U"Arial", true);
        biff.record(0x0031, font);
    }
    const std::vector<std::uint8_t> styleXf{0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20};
    for (int i = 0; i < 15; ++i) biff.record(0x00E0, styleXf);
    biff.record(0x00E0, {0, 0, 0, 0, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x20});
    biff.record(0x0293, {0x00, 0x80, 0x00, 0xFF});
    for (const auto& name : sheetNames) {
        boundSheetOffsets.push_back(biff.bytes.size() + 4);
        std::vector<std::uint8_t> sheet;
        Biff::u32(sheet, 0);  // patched with the sheet's offset
        sheet.insert(sheet.end(), {0, 0});
        appendString(sheet, name, true);
        biff.record(0x0085, sheet);
    }
    biff.record(0x000A, {});
}

void worksheet(Biff& biff, const SheetData& sheet) {
    int lastRow = 0, lastColumn = 0;
    for (const auto& [at, text] : sheet.cells) {
        lastRow = std::max(lastRow, at.first);
        lastColumn = std::max(lastColumn, at.second);
    }
    if (lastRow > kMaxRows) throw AutomationError("An .xls workbook holds at most 65536 rows");
    if (lastColumn > kMaxColumns) throw AutomationError("An .xls workbook holds at most 256 columns");

    biff.record(0x0809, bof(0x0010));
    std::vector<std::uint8_t> dimensions;
    Biff::u32(dimensions, 0);
    Biff::u32(dimensions, static_cast<std::uint32_t>(lastRow));
    Biff::u16(dimensions, 0);
    Biff::u16(dimensions, static_cast<std::uint16_t>(lastColumn));
    Biff::u16(dimensions, 0);
    biff.record(0x0200, dimensions);
    biff.record(0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    // The map holds the cells row by row, the order readers expect.
    for (const auto& [at, text] : sheet.cells) {
        std::vector<std::uint8_t> label;
        Biff::u16(label, static_cast<std::uint16_t>(at.first - 1));
        Biff::u16(label, static_cast<std::uint16_t>(at.second - 1));
        Biff::u16(label, kCellXf);
        appendString(label, DecodeCellText(text), false);
        biff.record(0x0204, label);
    }
    biff.record(0x000A, {});
}

std::vector<std::uint8_t> workbookStream(const WorkbookData& workbook) {
    std::vector<std::u32string> names;
    for (const auto& sheet : workbook.sheets) names.push_back(DecodeCellText(sheet.name));
    Biff biff;
    std::vector<std::size_t> boundSheets;
    globals(biff, names, boundSheets);
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
        const auto offset = static_cast<std::uint32_t>(biff.bytes.size());
        for (int b = 0; b < 4; ++b) biff.bytes[boundSheets[i] + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(offset >> (8 * b));
        worksheet(biff, workbook.sheets[i]);
    }
    // Streams under 4096 bytes would go to the compound document's mini
    // stream, which some readers handle badly.
    if (biff.bytes.size() < 4096) biff.bytes.resize(4096, 0);
    return std::move(biff.bytes);
}

}  // namespace

void WriteXlsWorkbook(const WorkbookData& workbook, const std::string& fileName) {
    const std::vector<std::uint8_t> stream = workbookStream(workbook);

    gsf_init();
    GError* error = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(fileName.c_str(), &error);
    if (sink == nullptr) {
        if (error != nullptr) g_error_free(error);
        throw AutomationError("Cannot create file " + fileName);
    }
    GsfOutfile* document = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    GsfOutput* child = gsf_outfile_new_child(document, "Workbook", FALSE);
    const bool written = child != nullptr && gsf_output_write(child, stream.size(), stream.data());
    const bool closedChild = child != nullptr && gsf_output_close(child);
    if (child != nullptr) g_object_unref(child);
    const bool closedDocument = gsf_output_close(GSF_OUTPUT(document));
    g_object_unref(document);
    if (!written || !closedChild || !closedDocument) {
        std::error_code ignored;
        std::filesystem::remove(fileName, ignored);
        throw AutomationError("Cannot create file " + fileName);
    }
}

}  // namespace quillmark
