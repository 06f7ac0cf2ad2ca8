/*
 * Writes a file through a temporary one beside it and swaps it in at commit(). The constructor
 * picks one of three routes: a descriptor the process already has, a device or pipe written
 * directly, or a temporary file. An empty temporaryName_ marks the first two, and commit() then
 * replaces nothing. Errors go through fail(), which cleans up before it throws; without a commit()
 * the destructor does the same.
 */
#include "engine/io/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include "engine/io/StreamError.h"
#include "platform/SignalCleanup.h"

namespace quillmark {

namespace {

std::string systemReason(int error) { return std::generic_category().message(error); }

// A name no other writer picks: the process, a counter and the clock.
std::string uniqueSuffix() {
    // The counter tells apart writers in one process that read the same clock tick.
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
    if (const int own = DescriptorNamed(fileName); own >= 0) {
        descriptor_ = own;
        writtenPath_ = fileName;
        return;
    }
    const int opened = OpenWriteTarget(fileName, target_);
    if (opened == kTargetMoved) fail("it was replaced while it was opened");
    if (opened != 0) fail(opened);
    // Read-only stays read-only for every user, the superuser included.
    if (!target_.created && !target_.writable) fail(EACCES);
    // The descriptor moves from target_ to descriptor_, leaving -1 behind, so that it has one
    // owner.
    if (!target_.regular) {
        // A device or a pipe is written where it is.
        descriptor_ = std::exchange(target_.fd, -1);
        writtenPath_ = fileName;
        return;
    }
    int createError = 0;
    // Only a name already taken is worth another try, with a fresh suffix; any other error ends
    // the loop.
    for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
        temporaryName_ = "." + target_.name + "." + uniqueSuffix() + ".tmp";
        descriptor_ = CreateBeside(target_, temporaryName_);
        createError = errno;
        if (descriptor_ < 0 && createError != EEXIST) break;
    }
    // No temporary file, no save: the old file is never written in place.
    if (descriptor_ < 0) {
        // Cleared first, so that the cleanup in fail() does not remove a file this writer did not
        // create.
        temporaryName_.clear();
        fail(createError);
    }
    writtenPath_ = PathBeside(target_, temporaryName_);
    signalHandle_ = RemoveOnSignal(writtenPath_);
    if (!target_.created) {
        if (const int error = TakeOwnerAndMode(descriptor_, target_); error != 0) fail(error);
    }
}

SafeFileWriter::~SafeFileWriter() {
    // Must come before the release, because the removals still work through target_.
    discard();
    ReleaseWriteTarget(target_);
}

void SafeFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::int64_t done = WriteSome(descriptor_, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) continue;
        // A write may take only part: if 4 of 10 bytes go out, the loop continues with the other
        // 6. No progress at all is reported as a full disk, which also prevents an endless loop.
        if (done <= 0) fail(done < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

void SafeFileWriter::commit() {
    const int closed = FlushAndClose(descriptor_);
    // Reset before the check, so that fail() does not close the descriptor a second time.
    descriptor_ = -1;
    if (closed != 0) fail(closed);
    if (!temporaryName_.empty()) {
        if (const int error = ReplaceWithBeside(target_, temporaryName_); error != 0) fail(error);
    }
    // Set only after the replacement, so a failure up to here still removes the temporary file.
    committed_ = true;
    ForgetOnSignal(std::exchange(signalHandle_, -1));
}

void SafeFileWriter::fail(int error) { fail(systemReason(error), error); }

void SafeFileWriter::fail(const std::string& reason, int error) {
    // Needed here because a constructor that throws never runs its own destructor.
    discard();
    throw StreamError(formatMessage(kCannotCreateFile, displayName_), reason, error);
}

void SafeFileWriter::discard() noexcept {
    if (descriptor_ >= 0) {
        CloseQuietly(descriptor_);
        descriptor_ = -1;
    }
    if (!committed_) {
        if (!temporaryName_.empty()) RemoveBeside(target_, temporaryName_);
        temporaryName_.clear();
        RemoveCreatedTarget(target_);
    }
    ForgetOnSignal(std::exchange(signalHandle_, -1));
}

void WriteFileSafely(const std::string& fileName, std::string_view bytes, const std::string& displayName) {
    SafeFileWriter writer(fileName, displayName);
    writer.write(bytes);
    writer.commit();
}

}  // namespace quillmark
