#include "engine/DecoderWorkers.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/DecoderModule.h"
#include "engine/decode/DecoderApi.h"
#include "engine/decode/WorkerProtocol.h"
#include "engine/io/ModuleLoader.h"
#include "engine/io/StreamError.h"
#include "engine/scan/BufferedScan.h"

namespace quillmark {

namespace {

using Clock = std::chrono::steady_clock;
using namespace worker;

// How often a waiting caller's afterRead runs, and how long a new worker may take to start.
constexpr int kTickMs = 50;
constexpr int kStartMs = 30000;

#ifdef _WIN32
constexpr const char* kProgramSuffix = ".exe";
#else
constexpr const char* kProgramSuffix = "";
#endif

std::string Amount(std::uint64_t bytes) {
    if (bytes % (1ULL << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (1ULL << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (1ULL << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string HowItEnded(const WorkerEnd& end) {
    if (end.signalled) return "the decoder crashed (signal " + std::to_string(end.code) + ")";
    return "the decoder ended with status " + std::to_string(end.code);
}

// What a worker sent for one input, held until it has answered the whole
// input. Texts are kept with room after them, which sinks may read.
class Findings {
public:
    void address(std::string_view place, std::string_view text, std::uint64_t offset) {
        entries_.push_back({true, false, offset, keep(place), keep(text, kCopyPiece)});
    }
    void warning(std::string_view place, std::string_view reason, bool damaged) {
        entries_.push_back({false, damaged, 0, keep(place), keep(reason)});
    }
    void passTo(ScanSink& sink) const {
        for (const Entry& entry : entries_) {
            const std::string_view place = view(entry.place);
            if (entry.address) {
                sink.address(place, view(entry.text), entry.offset);
            } else {
                sink.warning(place, std::string(view(entry.text)), entry.damaged ? Notice::Damaged : Notice::Skipped);
            }
        }
    }

private:
    struct Span {
        std::size_t at;
        std::size_t length;
    };
    struct Entry {
        bool address;
        bool damaged;
        std::uint64_t offset;
        Span place;
        Span text;
    };
    Span keep(std::string_view bytes, std::size_t room = 0) {
        const Span span{arena_.size(), bytes.size()};
        arena_.append(bytes);
        arena_.append(room, '\0');
        return span;
    }
    std::string_view view(Span span) const { return std::string_view(arena_).substr(span.at, span.length); }

    std::string arena_;
    std::vector<Entry> entries_;
};

// The worker's answer to one input, or why there is none.
struct Answer {
    std::optional<Done> done;
    std::string message;
    std::string failure;  // the worker failed: the reason, for "not looked inside"
};

// Applies one frame of a worker's answer; false when it is not one.
bool Take(const FrameReader::Next& frame, Findings& found, Answer& answer, std::uint64_t& read) {
    PayloadReader payload(frame.payload);
    std::uint64_t offset = 0;
    std::uint32_t placeLength = 0;
    std::uint8_t flag = 0;
    std::string_view place;
    switch (frame.kind) {
        case Frame::Address:
            if (!payload.take(offset) || !payload.take(placeLength) || !payload.take(place, placeLength)) return false;
            found.address(place, payload.rest(), offset);
            return true;
        case Frame::Warning:
            if (!payload.take(flag) || !payload.take(placeLength) || !payload.take(place, placeLength)) return false;
            found.warning(place, payload.rest(), flag != 0);
            return true;
        case Frame::Progress:
            return payload.take(read);
        case Frame::Done: {
            Done done;
            if (!payload.take(done.status) || !payload.take(done.plain) || !payload.take(done.ats)) return false;
            answer.done = done;
            answer.message = payload.rest();
            return true;
        }
        default:
            return false;
    }
}

// Scans an input's own bytes from its start, as the plain scan does (UTF-16 too).
void ScanOwnBytes(const InputFile& input, const std::string& name, ScanSink& sink, std::uint64_t& ats) {
    if (input.seek(0, SEEK_SET) != 0) throw StreamError(name, std::strerror(errno));
    BufferedScan scan(sink, {}, true);
    scan.readAll([&](std::uint8_t* into, std::size_t max) { return input.read(into, max); });
    scan.finish();
    ats += scan.ats();
}

}  // namespace

DecoderFiles ThisProgramsDecoder() {
    return {ModuleFolder() + "quillmark-decoder" + kProgramSuffix, ModulePath("quillmark-decode")};
}

std::unique_ptr<WorkerProcess> DecoderWorkers::take() {
    {
        std::lock_guard guard(lock_);
        if (!idle_.empty()) {
            std::unique_ptr<WorkerProcess> worker = std::move(idle_.back());
            idle_.pop_back();
            return worker;
        }
    }
    std::unique_ptr<WorkerProcess> worker;
    try {
        worker = std::make_unique<WorkerProcess>(
            files_.program,
            std::vector<std::string>{"--module=" + files_.module, "--max-memory=" + std::to_string(maxMemory_)});
    } catch (const std::system_error& error) {
        throw StreamError("the decoder " + files_.program + " could not be started",
                          std::strerror(error.code().value()));
    }
    // A new worker says first whether it can work.
    FrameReader frames;
    char bytes[4096];
    for (;;) {
        bool broken = false;
        if (const auto frame = frames.next(broken)) {
            if (frame->kind != Frame::Ready) break;
            if (!frame->payload.empty()) throw StreamError(std::string(frame->payload));
            return worker;
        }
        if (broken) break;
        const std::int64_t got = worker->receive(bytes, sizeof bytes, kStartMs);
        if (got <= 0) break;
        frames.add(bytes, static_cast<std::size_t>(got));
    }
    throw StreamError("the decoder " + files_.program + " could not be started", HowItEnded(worker->end()));
}

DecoderWorkers& TheDecoderWorkers(std::uint64_t maxMemory) {
    static std::mutex lock;
    static std::map<std::uint64_t, std::unique_ptr<DecoderWorkers>> pools;
    std::lock_guard guard(lock);
    std::unique_ptr<DecoderWorkers>& pool = pools[maxMemory];
    if (!pool) pool = std::make_unique<DecoderWorkers>(ThisProgramsDecoder(), maxMemory);
    return *pool;
}

void DecoderWorkers::giveBack(std::unique_ptr<WorkerProcess> worker) {
    std::lock_guard guard(lock_);
    idle_.push_back(std::move(worker));
}

bool WorkerDecoder::lookInside(const InputFile& input, const std::string& name, ScanSink& sink, std::uint64_t& ats) {
    // Standard input and FIFOs are read where they stand: what a worker read
    // of them could not be scanned again here, so they are looked inside in-process.
    const bool seekable = input.regular() && !input.standardInput();
    if (!kWorkerProcesses || !seekable)
        return ModuleDecoder(workers_.inProcess(), limits_, plainToCaller_, afterRead_)
            .lookInside(input, name, sink, ats);
    if (plainToCaller_ && PlainByItsHead(input, name)) return true;

    std::unique_ptr<WorkerProcess> worker = workers_.take();
    FrameWriter request;
    request.request({input.size(), limits_.decodedBytes, limits_.ratio, limits_.depth,
                     static_cast<std::uint8_t>(plainToCaller_ ? 1 : 0), 1});
    Findings found;
    Answer answer;
    std::uint64_t read = 0;
    const Clock::time_point started = Clock::now();
    const std::optional<Clock::time_point> deadline =
        limits_.seconds == 0 ? std::nullopt : std::optional(started + std::chrono::seconds(limits_.seconds));
    if (!worker->send(request.bytes.data(), request.bytes.size(), input.descriptor()))
        answer.failure = HowItEnded(worker->end());
    FrameReader frames;
    std::vector<char> bytes(1 << 16);
    while (!answer.done && answer.failure.empty()) {
        int wait = afterRead_ ? kTickMs : -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                worker->end();
                answer.failure = "the decoder ran past " + std::to_string(limits_.seconds) + " s";
                break;
            }
            wait = wait < 0 ? static_cast<int>(std::min<long long>(left, 1 << 30))
                            : static_cast<int>(std::min<long long>(left, wait));
        }
        const std::int64_t got = worker->receive(bytes.data(), bytes.size(), wait);
        if (got < 0) {
            if (afterRead_) afterRead_(read);
            continue;
        }
        if (got == 0) {
            answer.failure = HowItEnded(worker->end());
            break;
        }
        frames.add(bytes.data(), static_cast<std::size_t>(got));
        bool broken = false;
        const std::uint64_t readBefore = read;
        while (!answer.done && !broken) {
            const auto frame = frames.next(broken);
            if (!frame) break;
            if (!Take(*frame, found, answer, read)) broken = true;
        }
        if (broken) {
            worker->end();
            answer.failure = "the decoder's answer was not understood";
        }
        if (read != readBefore && afterRead_) afterRead_(read);
    }

    if (answer.done) {
        const int status = answer.done->status;
        if (status == QUILLMARK_DECODER_OUT_OF_MEMORY || status == QUILLMARK_DECODER_STOPPED) {
            // What a worker held when memory ran out is not to be trusted with the next input.
            worker.reset();
            answer.failure = "the decoder ran out of memory" +
                             (workers_.maxMemory() != 0 ? " (" + Amount(workers_.maxMemory()) + ")" : std::string());
        } else {
            workers_.giveBack(std::move(worker));
            if (status != QUILLMARK_DECODER_OK) throw StreamError(name, answer.message);
            found.passTo(sink);
            ats += answer.done->ats;
            if (answer.done->plain == 0) return false;
            // The plain bytes are scanned from the start by the caller.
            if (input.seek(0, SEEK_SET) != 0) throw StreamError(name, std::strerror(errno));
            return true;
        }
    }
    worker.reset();
    sink.warning({}, "not looked inside: " + answer.failure, Notice::Damaged);
    ScanOwnBytes(input, name, sink, ats);
    return false;
}

}  // namespace quillmark
