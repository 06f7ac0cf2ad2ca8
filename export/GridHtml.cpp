/*
 * Builds an HTML table from a grid as one string and saves it through a memory stream. Row 0 is
 * styled as the heading, and cell text passes through the escaping helper before it is put between
 * tags.
 */
#include "export/GridHtml.h"

#include "engine/io/MemoryStream.h"

namespace quillmark {

namespace {

constexpr std::string_view kHeadingColour = "#D4D0C8";

std::string cellMarkup(std::string_view text) {
    // The search finds nothing in an empty text as well, so one test covers empty and all-blank
    // cells.
    if (text.find_first_not_of(' ') == std::string_view::npos) return "&nbsp;";
    std::string out;
    out.reserve(text.size() + 8);
    // Each input character is handled once, so the "&" of an inserted entity is not escaped again:
    // "a<b" becomes "a&lt;b". A LF is copied, so CR LF gives "<br>" followed by a line feed.
    for (const char c : text) {
        switch (c) {
            case '\r':
                out += "<br>";
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string GridToHtml(const StringGrid& grid) {
    std::string out =
        "<style>\r\n"
        ".c0 { font-family: Tahoma; font-size: 11px; font-weight: bold; color: #000000; }\r\n"
        ".c1 { font-family: Tahoma; font-size: 11px; color: #000000; }\r\n"
        "</style>\r\n"
        "<TABLE BORDER=\"1\" CELLSPACING=\"0\" CELLPADDING=\"0\" WIDTH=\"100%\">\r\n";
    for (int row = 0; row < grid.rowCount(); ++row) {
        out += "<TR>";
        for (int col = 0; col < grid.colCount(); ++col) {
            if (row == 0)
                out.append("<td class=\"c0\" bgcolor=\"").append(kHeadingColour).append("\">");
            else
                out += "<td class=\"c1\">";
            out.append(cellMarkup(grid.cell(col, row))).append("</td>");
        }
        out += "</TR>\r\n";
    }
    out += "</TABLE>\r\n";
    return out;
}

void SaveGridAsHtml(const StringGrid& grid, const std::string& fileName) {
    MemoryStream stream;
    stream.write(GridToHtml(grid));
    try {
        stream.saveToFile(fileName);
    } catch (const StreamError& error) {
        // Raises the error again with this export's own wording, but keeps the underlying reason
        // for callers that show it.
        throw StreamError("Cannot Create file " + fileName, error.reason());
    }
}

}  // namespace quillmark
