#pragma once

#include <string>
#include <string_view>

#include "platform/Replace.h"

namespace quillmark {

// The one way the program writes a file. The bytes go to a temporary file in
// the target's folder, which replaces the target only when all of it was
// written and flushed; until then, and on any failure, the old file stays as
// it was and the temporary file is removed.
//
// - The target is opened first, as the shell's ">" opens it: the system
//   follows its links and refuses what the shell would be refused (a link,
//   a file or a FIFO another user planted in a shared sticky folder). The
//   temporary file is made beside the file that was opened.
// - An existing target that the user may not write (no write permission, or
//   no write bit at all) is refused before anything is written.
// - A new file gets mode 0666 less the umask; a replaced file keeps its mode,
//   and its owner where that is allowed.
// - A symbolic link is written through: the file it points at is replaced.
// - When no temporary file can be made beside the target, nothing is
//   written: the old file stays whole.
// - A device or a pipe is written where it is, and a name for one of the
//   process's own descriptors ("/dev/stdout") writes to that descriptor, at
//   its offset, as cp does.
//
// - The temporary file is removed when SIGINT, SIGTERM or SIGHUP ends the
//   process, once the program has called InstallSignalCleanup.
//
// Every failure raises StreamError "Cannot create file %s" with the display
// name (the target's name by default) and the system's reason.
class SafeFileWriter {
public:
    explicit SafeFileWriter(const std::string& fileName, std::string displayName = {});
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // The file being written, for writers that open a name themselves and
    // write all of it before commit().
    const std::string& path() const noexcept { return writtenPath_; }

    void write(std::string_view bytes);

    // Flushes the bytes to disk and puts the file in the target's place.
    void commit();

    // The name messages show.
    const std::string& displayName() const noexcept { return displayName_; }

    // Raises "Cannot create file %s" for this file with `reason`, or with the
    // text of the system's error `error`; the error's number goes with it.
    [[noreturn]] void fail(const std::string& reason, int error = 0);
    [[noreturn]] void fail(int error);

private:
    void discard() noexcept;

    WriteTarget target_;
    std::string temporaryName_;  // in the target's folder; empty when the bytes go straight to it
    std::string writtenPath_;    // the temporary file, or the name given for a device
    std::string displayName_;
    int descriptor_ = -1;
    bool committed_ = false;
    int signalHandle_ = -1;  // the temporary file, removed if a signal ends the process
};

// Writes `bytes` as the whole content of `fileName` through SafeFileWriter.
void WriteFileSafely(const std::string& fileName, std::string_view bytes, const std::string& displayName = {});

}  // namespace quillmark
