#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan/Sink.h"

namespace quillmark::decode {

// Hands addresses on in the order of their offsets, for a place read two
// ways at once: each reading's come in order, but one a window behind the
// other (a page's plain scan and the addresses its escapes spell; a card's
// own bytes and its decoded lines).
class InOrder final : public ScanSink {
public:
    explicit InOrder(ScanSink& out) : out_(out) {}
    void address(std::string_view place, std::string_view text, std::uint64_t offset) override {
        held_.push_back({std::string(place), KeptAddress(text, offset)});
    }
    void warning(std::string_view place, const std::string& reason, Notice notice) override {
        out_.warning(place, reason, notice);
    }
    bool wantsWholeLocalParts() const override { return out_.wantsWholeLocalParts(); }
    // Hands on the addresses that start before `offset`.
    void release(std::uint64_t offset) {
        std::stable_sort(held_.begin(), held_.end(),
                         [](const Held& a, const Held& b) { return a.kept.offset() < b.kept.offset(); });
        std::size_t released = 0;
        for (; released < held_.size() && held_[released].kept.offset() < offset; ++released) {
            const Held& h = held_[released];
            out_.address(h.place, h.kept.text(), h.kept.offset());
        }
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(released));
    }

private:
    struct Held {
        std::string place;
        KeptAddress kept;
    };
    ScanSink& out_;
    std::vector<Held> held_;
};

}  // namespace quillmark::decode
