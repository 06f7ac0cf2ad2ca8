#include "export/CompoundDocument.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include "export/Automation.h"

namespace quillmark {

std::string CompoundDocument(const char* name, const std::vector<std::uint8_t>& stream) {
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* document = gsf_outfile_msole_new(memory);
    GsfOutput* child = gsf_outfile_new_child(document, name, FALSE);
    const bool written = child != nullptr && gsf_output_write(child, stream.size(), stream.data());
    const bool closedChild = child != nullptr && gsf_output_close(child);
    if (child != nullptr) g_object_unref(child);
    const bool closedDocument = gsf_output_close(GSF_OUTPUT(document));
    g_object_unref(document);
    std::string bytes;
    if (written && closedChild && closedDocument) {
        const auto* data = reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory)));
        bytes.assign(data, static_cast<std::size_t>(gsf_output_size(memory)));
    }
    g_object_unref(memory);
    if (bytes.empty()) throw AutomationError("The workbook could not be assembled");
    return bytes;
}

bool WritesCompoundDocuments() { return true; }

}  // namespace quillmark
