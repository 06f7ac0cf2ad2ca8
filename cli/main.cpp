// quillmark-scan: the command-line face of the address engine.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "MemoryStream.h"
#include "SafeFile.h"
#include "Options.h"
#include "AddressRule.h"
#include "MappedScan.h"
#include "PieceScan.h"
#include "WorkList.h"

namespace {

using namespace quillmark;
using namespace quillmark::cli;

constexpr std::size_t kPieceSize = 4 << 20;
constexpr std::size_t kBlockSize = 1 << 20;

// What one file gives, handed from its worker to the printer block by block.
struct FileOutput {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::vector<char>> blocks;
    bool done = false;
    std::string error;  // empty when the file was read in full
    std::uint64_t ats = 0;
    std::uint64_t addresses = 0;
};

enum class Format { Plain, Result, Bare, CountOnly };

// Output lines gathered in a large block, filled in place.
struct Block {
    std::vector<char> bytes;
    std::size_t used = 0;

    // Room for `length` more bytes; blocks start small, since most files give
    // few addresses, and double up to the block size.
    char* room(std::size_t length) {
        if (used + length > bytes.size())
            bytes.resize(std::max({used + length, std::min(2 * bytes.size(), kBlockSize + 1024), std::size_t{4096}}));
        return bytes.data() + used;
    }
    bool full() const { return used >= kBlockSize; }
    void append(const char* text, std::size_t length) {
        std::memcpy(room(length), text, length);
        used += length;
    }
    void push(char c) { *room(1) = c, ++used; }
    std::vector<char> take() {
        bytes.resize(used);
        used = 0;
        return std::move(bytes);
    }
};

class Scanner {
public:
    Scanner(const Options& options, Format format) : options_(options), format_(format) {}

    void scan(const WorkItem& item, FileOutput& out) {
        Block block;
        auto flush = [&](bool last) {
            std::lock_guard guard(out.lock);
            if (block.used > 0) out.blocks.push_back(block.take());
            out.done = last;
            out.ready.notify_one();
        };
        try {
            if (item.scan) scanFile(item.name, out, block, flush);
        } catch (const StreamError& error) {
            std::lock_guard guard(out.lock);
            out.error = error.reason().empty() ? error.what() : error.reason();
        }
        flush(true);
    }

private:
    template <class Flush>
    void scanFile(const std::string& name, FileOutput& out, Block& block, Flush& flush) {
        // `readable`: how many bytes from `text` on may be read.
        const auto emit = [&](const char* text, std::size_t length, std::uint64_t offset, std::size_t readable) {
            ++out.addresses;
            if (format_ == Format::CountOnly) return;
            if (format_ == Format::Plain) {
                if (options_.withFileName) block.append(name.data(), name.size()), block.push(':');
                if (options_.withOffset) {
                    const std::string number = std::to_string(offset);
                    block.append(number.data(), number.size());
                    block.push(':');
                }
            }
            char* into = block.room(length + kCopyPiece);
            if (readable >= length + kCopyPiece) copyInPieces(into, text, length);
            else std::memcpy(into, text, length);
            block.used += length;
            if (format_ == Format::Result) block.push('\r');
            block.push('\n');
            if (block.full()) flush(false);
        };
        const bool fromStdin = name == "-";
        PieceScanTotals totals;
        if (fromStdin || !ScanMapped(name, emit, totals)) totals = scanStream(name, fromStdin, emit);
        out.ats = totals.ats;
    }

    // Reads standard input, a FIFO or any file that can't be mapped.
    template <class Emit>
    PieceScanTotals scanStream(const std::string& name, bool fromStdin, Emit& emit) {
        std::FILE* file = fromStdin ? stdin : std::fopen(name.c_str(), "rb");
        if (file == nullptr) throw StreamError(name, std::strerror(errno));
        const auto close = [fromStdin](std::FILE* f) {
            if (!fromStdin) std::fclose(f);
        };
        const std::unique_ptr<std::FILE, decltype(close)> closer(file, close);
        // One buffer per worker, kept from file to file.
        thread_local std::vector<std::uint8_t> buffer;
        const auto read = [&](std::uint8_t* into, std::size_t max) {
            const std::size_t got = std::fread(into, 1, max, file);
            if (got == 0 && std::ferror(file)) throw StreamError(name, std::strerror(errno));
            return got;
        };
        return ScanInPieces(read, buffer, kPieceSize, [&](const char* text, std::size_t length, std::uint64_t offset) {
            emit(text, length, offset, length + kCopyPiece);
        });
    }

    const Options& options_;
    Format format_;
};

// Receives each file's output in list order.
class Printer {
public:
    Printer(const Options& options, Format format) : options_(options), format_(format) {}

    void take(const WorkItem& item, FileOutput& out) {
        for (;;) {
            std::unique_lock guard(out.lock);
            out.ready.wait(guard, [&] { return !out.blocks.empty() || out.done; });
            if (out.blocks.empty()) break;
            std::vector<char> block = std::move(out.blocks.front());
            out.blocks.pop_front();
            guard.unlock();
            consume(block);
        }
        if (!out.error.empty()) {
            std::fprintf(stderr, "quillmark-scan: %s: %s\n", item.name.c_str(), out.error.c_str());
            failed = true;
        }
        totalAts += out.ats;
        totalAddresses += out.addresses;
        if (format_ == Format::CountOnly && item.scan && out.error.empty())
            std::printf("%s:%llu\n", item.name.c_str(), static_cast<unsigned long long>(out.ats));
    }

    void finish() {
        if (format_ == Format::CountOnly) std::printf("total:%llu\n", static_cast<unsigned long long>(totalAts));
        if (options_.unique)
            for (const auto& address : firstSeen_) std::printf("%s\n", address.c_str());
        if (options_.histogram) {
            std::vector<std::size_t> order(firstSeen_.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts_[a] > counts_[b]; });
            for (const std::size_t i : order)
                std::printf("%7llu %s\n", static_cast<unsigned long long>(counts_[i]), firstSeen_[i].c_str());
        }
    }

    MemoryStream result;
    bool failed = false;
    std::uint64_t totalAts = 0;
    std::uint64_t totalAddresses = 0;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    void consume(const std::vector<char>& block) {
        if (format_ == Format::Result) {
            result.write(block.data(), block.size());
        } else if (format_ == Format::Bare) {
            const std::string_view lines(block.data(), block.size());
            std::size_t start = 0;
            while (start < lines.size()) {
                const std::size_t end = lines.find('\n', start);
                count(lines.substr(start, end - start));
                start = end + 1;
            }
        } else {
            std::fwrite(block.data(), 1, block.size(), stdout);
        }
    }

    void count(std::string_view address) {
        const auto found = index_.find(address);
        if (found != index_.end()) {
            ++counts_[found->second];
            return;
        }
        index_.emplace(std::string(address), firstSeen_.size());
        firstSeen_.emplace_back(address);
        counts_.push_back(1);
    }

    const Options& options_;
    Format format_;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> index_;
    std::vector<std::string> firstSeen_;
    std::vector<std::uint64_t> counts_;
};

int run(const Options& options) {
    std::vector<WorkItem> items = BuildWorkList(options);
    items.erase(items.begin(),
                items.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(options.start, items.size())));

    const Format format = options.count ? Format::CountOnly
                          : options.resultFile ? Format::Result
                          : (options.unique || options.histogram) ? Format::Bare
                                                                 : Format::Plain;
    std::vector<FileOutput> outputs(items.size());
    Scanner scanner(options, format);
    Printer printer(options, format);

    const unsigned jobs = std::max(1u, options.jobs != 0 ? options.jobs : std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < std::min<std::size_t>(jobs, items.size()); ++j) {
        workers.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < items.size();) scanner.scan(items[i], outputs[i]);
        });
    }
    for (std::size_t i = 0; i < items.size(); ++i) printer.take(items[i], outputs[i]);
    for (auto& worker : workers) worker.join();
    printer.finish();
    std::fflush(stdout);

    if (options.resultFile && !printer.failed) {
        try {
            WriteFileSafely(*options.resultFile, printer.result.view());
        } catch (const StreamError& error) {
            std::fprintf(stderr, "quillmark-scan: %s: %s\n", error.what(), error.reason().c_str());
            return 2;
        }
    }
    if (printer.failed) return 2;
    const bool found = options.count ? printer.totalAts > 0 : printer.totalAddresses > 0;
    return found ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    Options options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options.version) {
            std::printf("%s\n", kVersion);
            return 0;
        }
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr,
                     "quillmark-scan: %s\nUsage: quillmark-scan [OPTION]... FILE|FOLDER|-...\n"
                     "Try 'quillmark-scan --help' for more information.\n",
                     error.what());
        return 2;
    }
    return run(options);
}
