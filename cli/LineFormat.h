#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OrderedOutput.h"
#include "cli/OutputForm.h"
#include "engine/scan/AddressCheck.h"
#include "engine/scan/Sink.h"

namespace quillmark::cli {

// Writes one item's addresses in the run's output form (plain, names, JSON,
// result or gathering lines) into large blocks, handed to an OrderedOutput
// as they fill; keeps the item's counts and warnings in its summary.
class LineFormat final : public ScanSink {
public:
    LineFormat(const OutputForm& form, const AddressCheck* check, const std::string& name, std::size_t index,
               OrderedOutput& output, ItemSummary& summary);

    void address(std::string_view place, std::string_view text, std::uint64_t offset) override;
    void warning(std::string_view place, const std::string& reason) override;

    // Hands over what is left; what was found before an error is still printed.
    void flush();

private:
    // Output lines gathered in a block, filled in place.
    struct Block {
        std::vector<char> bytes;
        std::size_t used = 0;
        char* room(std::size_t length);
        void append(std::string_view text);
        void push(char c) { *room(1) = c, ++used; }
    };

    // What goes before each address of `place`: the name, or the JSON object's start.
    std::string leadFor(std::string_view place) const;

    const OutputForm& form_;
    const AddressCheck* check_;
    const std::string& name_;
    std::size_t index_;
    OrderedOutput& output_;
    ItemSummary& summary_;
    Block block_;
    // Decoded places come in runs: the lead is made again only when the place changes.
    std::string place_;
    std::string lead_;
};

}  // namespace quillmark::cli
