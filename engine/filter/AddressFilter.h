#pragma once

#include <memory>
#include <string_view>

#include "engine/scan/AddressCheck.h"

struct psl_ctx_st;

namespace quillmark {

// Tells addresses that could be real mail addresses from what the window rule
// also finds in binaries and build trees (symbol versions, file names,
// numbers). An address is plausible when
// - its domain has at least two labels, each 1 to 63 letters, digits or "-",
//   neither starting nor ending with "-";
// - the domain ends in a public suffix the Public Suffix List knows as an
//   ICANN suffix, with at least one label before it (case-insensitive);
// - its local part neither starts nor ends with "." and holds no "..".
class AddressFilter final : public AddressCheck {
public:
    // Loads libpsl and the Public Suffix List (the system's copy, else the
    // library's own); raises std::runtime_error when either can't be had.
    AddressFilter();
    ~AddressFilter();
    AddressFilter(const AddressFilter&) = delete;
    AddressFilter& operator=(const AddressFilter&) = delete;

    // `address` as the scanner cut it out: local part, "@", domain.
    bool isPlausible(std::string_view address) const;
    bool keep(std::string_view address) const override { return isPlausible(address); }
    bool judgesWholeLocalParts() const override { return true; }

private:
    // Whether a lower-case domain has valid labels and ends in a known suffix
    // with a label before it.
    bool isPlausibleDomain(std::string_view lowerDomain) const;

    struct SuffixLibrary;
    std::unique_ptr<SuffixLibrary> library_;
    psl_ctx_st* suffixes_;
};

}  // namespace quillmark
