/*
 * Passes the address list through the C interface of a module loaded at run time, and turns its
 * result code into a note or a StreamError.
 */
#include "cli/WorkbookOutput.h"

#include <string>

#include "cli/WorkbookModule.h"
#include "engine/io/MemoryStream.h"
#include "engine/io/ModuleLoader.h"

namespace quillmark::cli {

std::string WriteAddressWorkbook(const std::vector<std::string>& addresses, const std::string& fileName) {
    std::string tried;
    const auto write = reinterpret_cast<QuillmarkWriteWorkbook>(
        LoadModuleSymbol("quillmark-workbook", kQuillmarkWriteWorkbookSymbol, tried));
    if (write == nullptr) throw StreamError(fileName, "the workbook writer " + tried + " could not be loaded");
    // Only pointers into `addresses` are passed, so the list must stay unchanged during the call.
    std::vector<const char*> texts;
    std::vector<std::size_t> lengths;
    texts.reserve(addresses.size());
    lengths.reserve(addresses.size());
    for (const std::string& address : addresses) {
        texts.push_back(address.data());
        lengths.push_back(address.size());
    }
    // Starts empty, since the module writes no message when nothing was cut.
    char message[1024] = "";
    const int cut = write(texts.data(), lengths.data(), addresses.size(), fileName.c_str(), message, sizeof message);
    if (cut < 0) throw StreamError(formatMessage(kCannotCreateFile, fileName), message);
    return cut > 0 ? message : "";
}

}  // namespace quillmark::cli
