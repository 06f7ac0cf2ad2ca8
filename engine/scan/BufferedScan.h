#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/scan/ScanCore.h"
#include "engine/scan/Sink.h"

namespace quillmark {

// A scan's working bytes, which a caller may keep from one source to the
// next (a worker's, say), so that a file costs no allocation.
class ScanBuffer {
public:
    std::uint8_t* data() noexcept { return bytes_.get(); }
    std::size_t capacity() const noexcept { return capacity_; }
    // Room for at least `size` bytes, the first `keep` kept.
    void reserve(std::size_t size, std::size_t keep);

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t capacity_ = 0;
};

// The one driver of the scan kernel, whatever brings a source's bytes: a
// read loop, a file loading, a whole buffer, mapped windows, a decoder. The
// source is handed over in order, in pieces of any size; each address found
// goes to the sink exactly as the window rule gives it for the whole source.
// Memory stays bounded: only a batch and the reach around it are held.
class BufferedScan {
public:
    // Pulls up to `max` bytes into `into`; 0 at the source's end. Raises on errors.
    using Read = std::function<std::size_t(std::uint8_t* into, std::size_t max)>;
    // Told the number of source bytes handed over so far.
    using Progress = std::function<void(std::uint64_t)>;

    static constexpr std::size_t kDefaultBatch = 1 << 20;

    // `place` is handed to the sink with each address. With `wide`, UTF-16
    // addresses are found too, as ASCII text. `batch` is the number of bytes
    // gathered before they are judged, and read at a time by readAll (at
    // least twice the reach, plus one). `buffer`, when given, is used
    // instead of one of the scan's own.
    explicit BufferedScan(ScanSink& sink, std::string place = {}, bool wide = false, std::size_t batch = kDefaultBatch,
                          ScanBuffer* buffer = nullptr);

    // The next piece of the source. Pieces of a batch or 64 KiB are judged
    // where they lie (only the bytes around their edges are copied), so a
    // piece needs to stay valid only during the call.
    void push(const std::uint8_t* bytes, std::size_t length);

    // Reads the rest of the source straight into the batch buffer; calls
    // `afterBatch` after each batch is judged.
    void readAll(const Read& read, const Progress& afterBatch = {});

    // Judges the rest: the source ends here.
    void finish();

    std::uint64_t ats() const noexcept { return core_.ats(); }
    // Source bytes handed over so far.
    std::uint64_t bytes() const noexcept { return base_ + held_; }

private:
    static constexpr std::size_t kDirect = 64 << 10;

    void gather(const std::uint8_t* bytes, std::size_t length);
    // Judges what the buffer holds, then keeps only the reach before the
    // first "@" not yet judged: the one place where a source slides.
    void judge(bool last);
    // Judges `length` bytes lying at `view`, source offset `base`.
    void feed(const std::uint8_t* view, std::uint64_t base, std::size_t length, std::size_t readable, bool last);
    void emit(const char* text, std::size_t length, std::uint64_t offset, std::size_t readable);

    ScanSink& sink_;
    std::string place_;
    ScanCore core_;
    std::size_t batch_;
    ScanBuffer own_;
    ScanBuffer& buffer_;
    std::uint64_t base_ = 0;  // source offset of buffer_[0]
    std::size_t held_ = 0;
};

}  // namespace quillmark
