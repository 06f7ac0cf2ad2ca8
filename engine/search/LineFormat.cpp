/*
 * Makes the text that goes around addresses and in warnings, while the header's inline address()
 * does the writing. It reuses the lead made by leadFor() until the place changes, and flush()
 * hands the filled block to the ordered output.
 */
#include "engine/search/LineFormat.h"

#include <algorithm>
#include <cstring>

#include "engine/io/PrintableName.h"
#include "engine/scan/AddressRule.h"

namespace quillmark::search {

std::string WarningLine(std::string_view name, std::string_view place, std::string_view reason) {
    return std::string(name) + (place.empty() ? "" : "!") + PrintableName(place) + ": " + PrintableName(reason);
}

// place_ starts empty, so the lead made here already fits addresses with no place. leadFor() reads
// form_ and name_, which are declared before lead_ and so set first.
LineFormat::LineFormat(const OutputForm& form, const AddressCheck* check, const std::string& name, std::size_t index,
                       OrderedOutput& output, ItemSummary& summary)
    : form_(form), check_(check), name_(name), index_(index), output_(output), summary_(summary), lead_(leadFor({})) {}

std::string LineFormat::leadFor(std::string_view place) const {
    if (form_.format == Format::Json)
        return "{\"file\":" + JsonString(name_) + (place.empty() ? std::string() : ",\"member\":" + JsonString(place)) +
               ",\"offset\":";
    if (!form_.withFileName) return {};
    return (place.empty() ? name_ : name_ + "!" + PrintableName(place)) + form_.nameEnd;
}

void LineFormat::warning(std::string_view place, const std::string& reason, Notice notice) {
    summary_.damaged = summary_.damaged || notice == Notice::Damaged;
    summary_.warnings.push_back({WarningLine(name_, place, reason), notice == Notice::Damaged});
}

void LineFormat::flush() {
    if (block_.bytes.empty()) return;
    // The move leaves size and capacity at 0, so the next block starts small again.
    output_.push(index_, std::move(block_.bytes));
}

}  // namespace quillmark::search
