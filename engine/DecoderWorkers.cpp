#include "engine/DecoderWorkers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/DecoderModule.h"
#include "engine/decode/module/DecoderApi.h"
#include "engine/decode/module/WorkerProtocol.h"
#include "engine/io/ModuleLoader.h"
#include "engine/io/StreamError.h"
#include "engine/scan/BufferedScan.h"
#include "platform/Paths.h"
#include "platform/TempFile.h"

namespace quillmark {

namespace {

using Clock = std::chrono::steady_clock;
using namespace worker;

// How often a waiting caller's afterRead runs, and how long a new worker may take to start.
constexpr int kTickMs = 50;
constexpr int kStartMs = 30000;

std::string Amount(std::uint64_t bytes) {
    if (bytes % (1ULL << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (1ULL << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (1ULL << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string HowItEnded(const WorkerEnd& end) {
    return end.crashed ? "the decoder crashed (" + end.how + ")" : "the decoder ended with " + end.how;
}

// What a worker sent for one input, held until it has answered the whole
// input: its frames as they came, in memory up to kHeldInMemory bytes and in
// an unnamed temporary file past that, so that a file with many addresses
// costs the program disk, not memory.
class Findings {
public:
    ~Findings() {
        if (spill_ != nullptr) std::fclose(spill_);
    }
    // Keeps a frame; false when there is nowhere to keep it.
    bool keep(const FrameReader::Next& frame) {
        const auto length = static_cast<std::uint32_t>(frame.payload.size());
        const std::size_t size = 1 + sizeof length + frame.payload.size();
        // Whole frames in chunks: what is kept is never copied to grow.
        if (held_.empty() || held_.back().size() + size > held_.back().capacity()) {
            held_.emplace_back().reserve(std::max(kChunk, size));
        }
        std::string& chunk = held_.back();
        chunk.push_back(static_cast<char>(frame.kind));
        chunk.append(reinterpret_cast<const char*>(&length), sizeof length);
        chunk.append(frame.payload);
        heldBytes_ += size;
        if (heldBytes_ < kHeldInMemory) return true;
        if (spill_ == nullptr && (spill_ = OpenAnonymousTempFile()) == nullptr) return false;
        for (const std::string& kept : held_)
            if (std::fwrite(kept.data(), 1, kept.size(), spill_) != kept.size()) return false;
        held_.clear();
        heldBytes_ = 0;
        return true;
    }
    // Hands what was kept to `sink`, in order, calling `meanwhile` now and
    // then: a million addresses take a while to show. Raises StreamError.
    void passTo(ScanSink& sink, const std::function<void()>& meanwhile) {
        FrameReader frames;
        if (spill_ != nullptr) {
            if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0)
                throw StreamError::FromSystem("the decoder's findings could not be read back", errno);
            std::vector<char> piece(1 << 16);
            for (;;) {
                const std::size_t got = std::fread(piece.data(), 1, piece.size(), spill_);
                if (got == 0) break;
                frames.add(piece.data(), got);
                replay(frames, sink, meanwhile);
            }
            if (std::ferror(spill_) != 0) throw StreamError("the decoder's findings could not be read back");
        }
        for (std::string& chunk : held_) {
            frames.add(std::move(chunk));
            replay(frames, sink, meanwhile);
        }
        held_.clear();
        heldBytes_ = 0;
    }

private:
    static constexpr std::size_t kHeldInMemory = 64 << 20;
    static constexpr std::size_t kChunk = 1 << 20;

    // Frames were checked as they came: what is here is whole.
    void replay(FrameReader& frames, ScanSink& sink, const std::function<void()>& meanwhile) {
        constexpr unsigned kFramesBetweenCalls = 1024;
        bool broken = false;
        for (;;) {
            const auto frame = frames.next(broken);
            if (!frame) break;
            // Counted across pieces and chunks, so that many small ones still let events through.
            if (++passed_ % kFramesBetweenCalls == 0) meanwhile();
            const std::optional<Placed> found = ReadPlaced(*frame);
            if (!found) continue;
            if (frame->kind == Frame::Warning) {
                sink.warning(found->place, std::string(found->text),
                             found->damaged ? Notice::Damaged : Notice::Skipped);
                continue;
            }
            // Sinks may read a few bytes past an address's text.
            text_.assign(found->text);
            text_.append(kCopyPiece, '\0');
            sink.address(found->place, std::string_view(text_).substr(0, found->text.size()), found->offset);
        }
    }

    std::vector<std::string> held_;
    std::size_t heldBytes_ = 0;
    std::uint64_t passed_ = 0;  // frames handed on
    std::FILE* spill_ = nullptr;
    std::string text_;
};

// The worker's answer to one input, or why there is none.
struct Answer {
    std::optional<Done> done;
    std::string message;
    std::string failure;  // the worker failed: the reason, for "not looked inside"
    bool heard = false;   // a frame came before the failure
};

// Checks one frame of a worker's answer and keeps what it found; false when
// it is not a frame a worker writes, or can't be kept.
bool Take(const FrameReader::Next& frame, Findings& found, Answer& answer, std::uint64_t& read) {
    PayloadReader payload(frame.payload);
    switch (frame.kind) {
        case Frame::Address:
        case Frame::Warning:
            return ReadPlaced(frame) && found.keep(frame);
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

// Runs a waiting caller's afterRead at most every kTickMs.
class Ticker {
public:
    explicit Ticker(const std::function<void(std::uint64_t)>& afterRead) : afterRead_(afterRead) {}
    bool wanted() const { return static_cast<bool>(afterRead_); }
    void operator()(std::uint64_t read, bool now = false) {
        if (!afterRead_) return;
        const Clock::time_point at = Clock::now();
        if (!now && at - last_ < std::chrono::milliseconds(kTickMs)) return;
        last_ = at;
        afterRead_(read);
    }

private:
    const std::function<void(std::uint64_t)>& afterRead_;
    // The first tick comes at once: a look inside lets events through (and
    // a Stop in) at least once, however soon its worker answers.
    Clock::time_point last_{};
};

// Scans an input's own bytes from its start, as the plain scan does (UTF-16 too).
void ScanOwnBytes(const InputFile& input, const std::string& name, ScanSink& sink, std::uint64_t& ats,
                  const ScanProgress& afterBatch) {
    if (input.seek(0, SEEK_SET) != 0) throw StreamError::FromSystem(name, errno);
    BufferedScan scan(sink, {}, true);
    scan.readAll([&](std::uint8_t* into, std::size_t max) { return input.read(into, max); }, afterBatch);
    scan.finish();
    ats += scan.ats();
}

// Asks `worker` to look inside `input` within `limits`, keeping what it finds in `found`.
Answer Ask(WorkerProcess& worker, const InputFile& input, const LookInsideLimits& limits, bool plainToCaller,
           bool wholeLocalParts, Findings& found, Ticker& tick) {
    Answer answer;
    Request request;
    request.size = input.size();
    request.maxDecoded = limits.decodedBytes;
    request.maxRatio = limits.ratio;
    request.seconds = limits.seconds;
    request.depth = limits.depth;
    request.plainToCaller = plainToCaller ? 1 : 0;
    request.wholeLocalParts = wholeLocalParts ? 1 : 0;
    request.atOffsets = 1;
    FrameWriter message;
    message.request(request);
    if (!worker.send(message.bytes.data(), message.bytes.size(), input.descriptor())) {
        answer.failure = HowItEnded(worker.end());
        return answer;
    }
    const std::optional<Clock::time_point> deadline =
        limits.seconds == 0 ? std::nullopt : std::optional(Clock::now() + std::chrono::seconds(limits.seconds));
    FrameReader frames;
    std::vector<char> bytes(1 << 16);
    std::uint64_t read = 0;
    while (!answer.done) {
        int wait = tick.wanted() ? kTickMs : -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                worker.end();
                answer.failure = "the decoder ran past " + std::to_string(limits.seconds) + " s";
                return answer;
            }
            wait = static_cast<int>(std::min<long long>(left, wait < 0 ? kTickMs * 20 : wait));
        }
        const std::int64_t got = worker.receive(bytes.data(), bytes.size(), wait);
        if (got == WorkerProcess::kTimedOut) {
            tick(read, true);
            continue;
        }
        if (got <= 0) {
            answer.failure = got == 0 ? HowItEnded(worker.end()) : "the decoder's channel failed";
            worker.end();
            return answer;
        }
        answer.heard = true;
        frames.add(bytes.data(), static_cast<std::size_t>(got));
        bool broken = false;
        while (!answer.done && !broken) {
            const auto frame = frames.next(broken);
            if (!frame) break;
            if (!Take(*frame, found, answer, read)) broken = true;
        }
        if (broken) {
            worker.end();
            answer.failure = "the decoder's answer was not understood, or could not be kept";
            return answer;
        }
        tick(read);
    }
    return answer;
}

}  // namespace

DecoderFiles ThisProgramsDecoder() {
    return {ModuleFolder() + "quillmark-decoder" + kProgramSuffix, ModulePath("quillmark-decode")};
}

std::unique_ptr<WorkerProcess> DecoderWorkers::take(const std::function<void()>& tick) {
    {
        std::lock_guard guard(lock_);
        if (!cannotWork_.empty()) throw StreamError(cannotWork_);
        while (!idle_.empty()) {
            std::unique_ptr<WorkerProcess> worker = std::move(idle_.back());
            idle_.pop_back();
            // Workers this process holds as a copy made by fork are its parent's:
            // only let go of. One that ended while it waited (a signal to the
            // process group) is replaced.
            if (worker->ownedHere() && worker->waiting()) return worker;
        }
    }
    std::unique_ptr<WorkerProcess> worker;
    try {
        worker = std::make_unique<WorkerProcess>(
            files_.program,
            std::vector<std::string>{"--module=" + files_.module, "--max-memory=" + std::to_string(maxMemory_)},
            maxMemory_);
    } catch (const std::system_error& error) {
        throw StreamError("the decoder " + files_.program +
                          " could not be started: " + std::strerror(error.code().value()));
    }
    // A new worker says first whether it can work.
    FrameReader frames;
    char bytes[4096];
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStartMs);
    for (;;) {
        bool broken = false;
        if (const auto frame = frames.next(broken)) {
            if (frame->kind != Frame::Ready) break;
            if (frame->payload.empty()) return worker;
            // A module that can't be loaded stays so for the run.
            std::lock_guard guard(lock_);
            cannotWork_ = frame->payload;
            throw StreamError(cannotWork_);
        }
        if (broken || Clock::now() >= deadline) break;
        const std::int64_t got = worker->receive(bytes, sizeof bytes, kTickMs);
        if (got == WorkerProcess::kTimedOut) {
            if (tick) tick();
            continue;
        }
        if (got <= 0) break;
        frames.add(bytes, static_cast<std::size_t>(got));
    }
    throw StreamError("the decoder " + files_.program + " could not be started (" + HowItEnded(worker->end()) + ")");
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

    Ticker tick(afterRead_);
    bool plain = false;
    const std::string failure = [&]() -> std::string {
        std::unique_ptr<WorkerProcess> worker;
        try {
            worker = workers_.take([&] { tick(0); });
        } catch (const StreamError& error) {
            return error.what();
        }
        Findings found;
        const Answer answer = Ask(*worker, input, limits_, plainToCaller_, sink.wantsWholeLocalParts(), found, tick);
        if (!answer.done) return answer.failure;
        const int status = answer.done->status;
        // What a worker held when memory ran out is not to be trusted with the next input.
        if (status == QUILLMARK_DECODER_OUT_OF_MEMORY)
            return "the decoder ran out of memory" +
                   (workers_.maxMemory() != 0 ? " (" + Amount(workers_.maxMemory()) + ")" : std::string());
        workers_.giveBack(std::move(worker));
        if (status != QUILLMARK_DECODER_OK) throw StreamError(name, answer.message);
        found.passTo(sink, [&] { tick(input.size()); });
        ats += answer.done->ats;
        plain = answer.done->plain != 0;
        return {};
    }();
    if (failure.empty()) {
        if (!plain) return false;
        // The plain bytes are scanned from the start by the caller.
        if (input.seek(0, SEEK_SET) != 0) throw StreamError::FromSystem(name, errno);
        return true;
    }
    sink.warning({}, "not looked inside: " + failure, Notice::Damaged);
    ScanOwnBytes(input, name, sink, ats, [&](std::uint64_t read) { tick(read); });
    return false;
}

}  // namespace quillmark
