#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/AddressCheck.h"
#include "engine/scan/Sink.h"

namespace quillmark::python {

// What a scan found in one input, column by column: few allocations per
// address, and the form the package's columns and records are built from.
struct Findings {
    struct PlaceRun {
        std::size_t from;  // the first address in this place
        std::string place;
    };
    struct Note {
        std::size_t before;  // the addresses found before it
        std::string place;
        std::string reason;
        bool damaged;
    };

    std::vector<std::uint64_t> offsets;
    std::string addresses;                 // one after another
    std::vector<std::size_t> addressEnds;  // where each ends in `addresses`
    std::vector<PlaceRun> places;          // a run begins where the place changes
    std::vector<Note> notes;

    std::size_t size() const { return offsets.size(); }
    bool empty() const { return offsets.empty() && notes.empty(); }
    std::string_view address(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : addressEnds[i - 1];
        return std::string_view(addresses).substr(begin, addressEnds[i] - begin);
    }
};

// Gathers what a scan finds into Findings, keeping the addresses `check`
// keeps (all without one), and hands them to `handOver` every `most`
// addresses and when asked.
class FindingsSink final : public ScanSink {
public:
    FindingsSink(const AddressCheck* check, std::size_t most, std::function<void(Findings&&)> handOver)
        : check_(check), most_(most), handOver_(std::move(handOver)) {}

    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        if (check_ != nullptr && !check_->keep(text)) return;
        if (found_.places.empty() || found_.places.back().place != place)
            found_.places.push_back({found_.size(), std::string(place)});
        found_.offsets.push_back(offset);
        found_.addresses.append(text);
        found_.addressEnds.push_back(found_.addresses.size());
        if (found_.size() >= most_) handOver();
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        found_.notes.push_back({found_.size(), std::string(place), reason, notice == Notice::Damaged});
    }
    bool wantsWholeLocalParts() const override { return JudgesWholeLocalParts(check_); }

    // Hands over what was gathered since the last time, if anything.
    void handOver() {
        if (found_.empty()) return;
        handOver_(std::move(found_));
        found_ = {};
    }

private:
    const AddressCheck* check_;
    std::size_t most_;
    std::function<void(Findings&&)> handOver_;
    Findings found_;
};

// Raised to the scanning side once the reading side has stopped.
struct ReadingStopped {};

// Hands Findings from one scanning thread to one reader, at most `most` of
// them waiting at a time: the scan waits for the reader, so memory stays bounded.
class FindingsQueue {
public:
    explicit FindingsQueue(std::size_t most) : most_(most) {}

    // Scanning side: waits for room; raises ReadingStopped after stop().
    void push(Findings&& found);
    // Scanning side: nothing more comes.
    void finish();

    // Reading side: the next Findings, waiting for them; nothing once the
    // scan has finished and everything was taken.
    std::optional<Findings> pop();
    // Reading side: the reader is gone; the scan stops at its next push.
    void stop();
    bool stopped();

private:
    std::mutex lock_;  // guards all below
    std::condition_variable changed_;
    std::deque<Findings> waiting_;
    const std::size_t most_;
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace quillmark::python
