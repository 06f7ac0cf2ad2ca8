#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/AddressRule.h"
#include "engine/scan/BufferedScan.h"
#include "engine/scan/Sink.h"

namespace quillmark::testing {

// What a scan handed its sink.
struct Collected {
    std::vector<std::string> addresses;
    std::vector<std::uint64_t> offsets;
    std::vector<std::string> places;    // "place|address|offset"
    std::vector<std::string> warnings;  // "place: reason"
    std::size_t damaged = 0;            // how many of the warnings tell of damage
};

// Keeps what a scan finds. Reads the last byte a sink may read past each
// address, so that a driver that breaks that promise shows under AddressSanitizer.
class CollectingSink final : public ScanSink {
public:
    // `wholeLocalParts`: asks for addresses with their whole local part.
    explicit CollectingSink(Collected& into, bool wholeLocalParts = false)
        : into_(into), wholeLocalParts_(wholeLocalParts) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        const volatile char last = text.data()[text.size() + kCopyPiece - 1];
        (void)last;
        into_.addresses.emplace_back(text);
        into_.offsets.push_back(offset);
        into_.places.push_back(std::string(place) + "|" + std::string(text) + "|" + std::to_string(offset));
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        into_.warnings.push_back(std::string(place) + ": " + reason);
        if (notice == Notice::Damaged) ++into_.damaged;
    }
    bool wantsWholeLocalParts() const override { return wholeLocalParts_; }

private:
    Collected& into_;
    bool wholeLocalParts_;
};

// What a read loop saw.
struct ReadTotals {
    std::uint64_t bytes = 0;
    std::uint64_t ats = 0;
};

// Scans what `read` gives in batches of `batch` bytes, as the read loop does.
template <class Read>
ReadTotals ReadAndScan(Read&& read, std::size_t batch, ScanSink& sink, bool wide = false) {
    BufferedScan scan(sink, {}, wide, batch);
    scan.readAll([&](std::uint8_t* into, std::size_t max) { return read(into, max); });
    scan.finish();
    return {scan.bytes(), scan.ats()};
}

}  // namespace quillmark::testing
