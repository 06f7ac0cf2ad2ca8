#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmark::search {

// What the scanner writes for each address.
enum class Format {
    Plain,      // the listing: [name:][offset:]address LF
    Result,     // the window's result lines: address CR LF
    Addresses,  // address LF, for the printer to gather (unique, histogram, workbook)
    PerFile,    // nothing: the printer prints a line a file (--count, -c, -l)
    Json,       // {"file":..,"offset":..,"address":..} LF
};

struct OutputForm {
    Format format = Format::Plain;
    bool withFileName = false;
    bool withOffset = false;
    char nameEnd = ':';  // what follows a name before more text: ':', or NUL with -0
};

// `bytes` as a JSON string, quotes included. Bytes that are not UTF-8 are
// written as \udc80-\udcff (the "surrogateescape" convention), so a reader
// can recover them; control characters, quotes and backslashes are escaped.
std::string JsonString(std::string_view bytes);

}  // namespace quillmark::search
