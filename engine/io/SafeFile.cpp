#include "engine/io/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "engine/io/StreamError.h"
#include "platform/Paths.h"
#include "platform/Replace.h"
#include "platform/SignalCleanup.h"

namespace quillmark {

namespace {

std::string systemReason(int error) { return std::generic_category().message(error); }

// A name no other writer picks: the process, a counter and the clock.
std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%llx-%x-%llx", static_cast<unsigned long long>(ProcessNumber()),
                  counter.fetch_add(1), ticks & 0xFFFFFFFFull);
    return suffix;
}

}  // namespace

SafeFileWriter::SafeFileWriter(const std::string& fileName, std::string displayName)
    : displayName_(displayName.empty() ? fileName : std::move(displayName)) {
    WriteTarget existing;
    if (const int error = InspectWriteTarget(fileName, existing); error != 0) fail(systemReason(error));
    target_ = existing.path;
    if (existing.folder) fail(systemReason(EISDIR));
    if (existing.exists && !existing.writable) fail(systemReason(EACCES));
    int createError = 0;
    if (!existing.exists || existing.regular) {
        for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
            writtenPath_ = FolderOf(target_) + "." + BaseOf(target_) + "." + uniqueSuffix() + ".tmp";
            descriptor_ = CreateNewFile(writtenPath_);
            createError = errno;
            if (descriptor_ < 0 && createError != EEXIST) break;
        }
    }
    if (descriptor_ < 0) {
        if (!existing.exists) fail(systemReason(createError));
        writtenPath_ = target_;
        inPlace_ = true;
        descriptor_ = OpenForWriting(target_, existing.regular);
        if (descriptor_ < 0) fail(systemReason(errno));
        return;
    }
    signalHandle_ = RemoveOnSignal(writtenPath_);
    if (existing.exists) {
        if (const int error = TakeOwnerAndMode(descriptor_, existing); error != 0) fail(systemReason(error));
    }
}

SafeFileWriter::~SafeFileWriter() { discard(); }

void SafeFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::int64_t done = WriteSome(descriptor_, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) fail(systemReason(done < 0 ? errno : ENOSPC));
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

void SafeFileWriter::commit() {
    const int closed = FlushAndClose(descriptor_);
    descriptor_ = -1;
    if (closed != 0) fail(systemReason(closed));
    if (!inPlace_) {
        if (const int error = ReplaceFile(writtenPath_, target_); error != 0) fail(systemReason(error));
    }
    committed_ = true;
    ForgetOnSignal(std::exchange(signalHandle_, -1));
}

void SafeFileWriter::fail(const std::string& reason) {
    discard();
    throw StreamError(formatMessage(kCannotCreateFile, displayName_), reason);
}

void SafeFileWriter::discard() noexcept {
    if (descriptor_ >= 0) {
        CloseQuietly(descriptor_);
        descriptor_ = -1;
    }
    if (!inPlace_ && !committed_ && !writtenPath_.empty()) {
        std::remove(writtenPath_.c_str());
        writtenPath_.clear();
    }
    ForgetOnSignal(std::exchange(signalHandle_, -1));
}

void WriteFileSafely(const std::string& fileName, std::string_view bytes, const std::string& displayName) {
    SafeFileWriter writer(fileName, displayName);
    writer.write(bytes);
    writer.commit();
}

}  // namespace quillmark
