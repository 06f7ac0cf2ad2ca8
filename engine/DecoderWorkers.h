#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/DecoderModule.h"
#include "engine/decode/LookInside.h"
#include "engine/files/FileScan.h"
#include "platform/WorkerProcess.h"

namespace quillmark {

// The worker program that looks inside inputs, and the decoding module it loads.
struct DecoderFiles {
    std::string program;
    std::string module;
};

// This program's worker and module, in its modules' folder.
DecoderFiles ThisProgramsDecoder();

// The decoder workers of one run: started when first needed, each kept and
// reused from input to input, one per thread that looks inside at a time.
// Each may hold at most `maxMemory` bytes (0: no limit). Inputs that can't
// go to a worker are looked inside in-process by `inProcess`.
class DecoderWorkers {
public:
    explicit DecoderWorkers(DecoderFiles files = ThisProgramsDecoder(), std::uint64_t maxMemory = 1ULL << 30,
                            const DecoderModule& inProcess = TheDecoderModule())
        : files_(std::move(files)), maxMemory_(maxMemory), inProcess_(inProcess) {}

    // An idle worker, or a new one, whose start `tick` waits through.
    // Raises StreamError when none can start.
    std::unique_ptr<WorkerProcess> take(const std::function<void()>& tick = {});
    // A worker that answered its last input whole, for the next one.
    void giveBack(std::unique_ptr<WorkerProcess> worker);
    std::uint64_t maxMemory() const { return maxMemory_; }
    const DecoderModule& inProcess() const { return inProcess_; }

private:
    DecoderFiles files_;
    std::uint64_t maxMemory_;
    const DecoderModule& inProcess_;
    std::mutex lock_;
    std::vector<std::unique_ptr<WorkerProcess>> idle_;
    std::string cannotWork_;  // why a worker can't load its module, once one said so
};

// This program's workers that may hold `maxMemory` bytes each, kept while the process lives.
DecoderWorkers& TheDecoderWorkers(std::uint64_t maxMemory);

// Looks inside inputs in a worker process within `limits` (its time and the
// depth and sizes the module keeps to), for ScanInputFile. What the worker
// finds is passed on once it has answered the whole input. When no worker
// can start, or the worker runs out of time or memory, crashes or ends, it is
// killed and replaced, what it sent is dropped, and the input's own bytes are
// scanned here (UTF-16 too), after a damage notice "not looked inside:
// REASON". Standard input and FIFOs, and every input where the system has no
// worker processes, are looked inside in-process, without a time limit.
class WorkerDecoder final : public InputDecoder {
public:
    // With `plainToCaller`, a regular file's plain bytes are left to the
    // caller. `afterRead`, when given, is told the bytes read so far, about
    // every 50 ms while a worker starts, works, or its file's own bytes
    // are scanned instead; what it raises ends the worker and goes on to the caller.
    WorkerDecoder(DecoderWorkers& workers, const LookInsideLimits& limits, bool plainToCaller = true,
                  std::function<void(std::uint64_t)> afterRead = {})
        : workers_(workers), limits_(limits), plainToCaller_(plainToCaller), afterRead_(std::move(afterRead)) {}
    bool lookInside(const InputFile& input, const std::string& name, ScanSink& sink, std::uint64_t& ats) override;

private:
    DecoderWorkers& workers_;
    LookInsideLimits limits_;
    bool plainToCaller_;
    std::function<void(std::uint64_t)> afterRead_;
};

}  // namespace quillmark
