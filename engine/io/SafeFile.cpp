#include "engine/io/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "engine/io/StreamError.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <io.h>
#include <filesystem>
#endif

namespace quillmark {

namespace {

std::string systemReason(int error) { return std::generic_category().message(error); }

// A name no other writer picks: the process, a counter and the clock.
std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
#ifndef _WIN32
    const auto process = static_cast<unsigned long long>(::getpid());
#else
    const unsigned long long process = 0;
#endif
    std::snprintf(suffix, sizeof suffix, "%llx-%x-%llx", process, counter.fetch_add(1), ticks & 0xFFFFFFFFull);
    return suffix;
}

#ifndef _WIN32

// `name` with every symbolic link along its last component followed, so the
// file a link points at is the one replaced. Stops at a name that does not
// exist (a new file) and after 40 links, as the system would.
std::string followLinks(std::string name) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(name.c_str(), link.data(), link.size());
        if (length < 0) return name;
        link.resize(static_cast<std::size_t>(length));
        const auto slash = name.find_last_of('/');
        name = (link.front() == '/' || slash == std::string::npos) ? link : name.substr(0, slash + 1) + link;
    }
    return name;
}

std::string folderOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string baseOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

#endif

}  // namespace

SafeFileWriter::SafeFileWriter(const std::string& fileName, std::string displayName)
    : displayName_(displayName.empty() ? fileName : std::move(displayName)) {
#ifndef _WIN32
    struct stat existing {};
    const bool exists = ::stat(fileName.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) fail(systemReason(errno));
    // A device or pipe (such as /dev/stdout) is written through the name given;
    // a regular file is replaced at the end of its links.
    target_ = exists && !S_ISREG(existing.st_mode) ? fileName : followLinks(fileName);
    if (exists) {
        if (S_ISDIR(existing.st_mode)) fail(systemReason(EISDIR));
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) fail(systemReason(errno));
        // Read-only stays read-only for every user, the superuser included.
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) fail(systemReason(EACCES));
    }
    int createError = 0;
    if (!exists || S_ISREG(existing.st_mode)) {
        for (int attempt = 0; attempt < 100 && descriptor_ < 0; ++attempt) {
            writtenPath_ = folderOf(target_) + "." + baseOf(target_) + "." + uniqueSuffix() + ".tmp";
            // 0666 here lets the umask decide a new file's mode.
            descriptor_ = ::open(writtenPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            createError = errno;
            if (descriptor_ < 0 && createError != EEXIST) break;
        }
    }
    if (descriptor_ < 0) {
        if (!exists) fail(systemReason(createError));
        writtenPath_ = target_;
        inPlace_ = true;
        descriptor_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | (S_ISREG(existing.st_mode) ? O_TRUNC : 0));
        if (descriptor_ < 0) fail(systemReason(errno));
        return;
    }
    if (exists) {
        // Owner first: a change of owner clears set-id bits that the mode then restores.
        // An owner we may not give the file back to leaves it ours.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(descriptor_, existing.st_uid, existing.st_gid) != 0) {
        }
        if (::fchmod(descriptor_, existing.st_mode & 07777) != 0) fail(systemReason(errno));
    }
#else
    target_ = fileName;
    std::error_code error;
    const bool exists = std::filesystem::exists(target_, error);
    if (exists && (std::filesystem::status(target_, error).permissions() & std::filesystem::perms::owner_write) ==
                      std::filesystem::perms::none)
        fail(systemReason(EACCES));
    writtenPath_ = target_ + "." + uniqueSuffix() + ".tmp";
    descriptor_ = ::_open(writtenPath_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0666);
    if (descriptor_ < 0) fail(systemReason(errno));
#endif
}

SafeFileWriter::~SafeFileWriter() { discard(); }

void SafeFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
#ifndef _WIN32
        const ssize_t done = ::write(descriptor_, bytes.data(), bytes.size());
#else
        const int done =
            ::_write(descriptor_, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1 << 30)));
#endif
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) fail(systemReason(done < 0 ? errno : ENOSPC));
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

void SafeFileWriter::commit() {
#ifndef _WIN32
    // Devices and pipes can't be synced; anything else must reach the disk.
    if (::fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) fail(systemReason(errno));
    const int closed = ::close(descriptor_);
#else
    const int closed = ::_close(descriptor_);
#endif
    descriptor_ = -1;
    if (closed != 0) fail(systemReason(errno));
    if (!inPlace_) {
#ifndef _WIN32
        if (::rename(writtenPath_.c_str(), target_.c_str()) != 0) fail(systemReason(errno));
#else
        std::error_code error;
        std::filesystem::rename(writtenPath_, target_, error);
        if (error) fail(error.message());
#endif
    }
    committed_ = true;
}

void SafeFileWriter::fail(const std::string& reason) {
    discard();
    throw StreamError(formatMessage(kCannotCreateFile, displayName_), reason);
}

void SafeFileWriter::discard() noexcept {
    if (descriptor_ >= 0) {
#ifndef _WIN32
        ::close(descriptor_);
#else
        ::_close(descriptor_);
#endif
        descriptor_ = -1;
    }
    if (!inPlace_ && !committed_ && !writtenPath_.empty()) {
        std::remove(writtenPath_.c_str());
        writtenPath_.clear();
    }
}

void WriteFileSafely(const std::string& fileName, std::string_view bytes, const std::string& displayName) {
    SafeFileWriter writer(fileName, displayName);
    writer.write(bytes);
    writer.commit();
}

}  // namespace quillmark
