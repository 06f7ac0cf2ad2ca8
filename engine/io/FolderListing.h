#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillmark {

// True when `name` matches the file mask: "*" stands for any run of
// characters, "?" for one, letters match regardless of case, and "*.*"
// matches every name, names without a dot included.
bool MatchesMask(std::string_view name, std::string_view mask);

// The entries of `folder` (which ends with a separator) whose names match
// `mask`, each as `folder` followed by the name, in the order the directory
// gives them; "." and ".." included when the mask matches them. No descent
// into sub-folders. A folder that can't be read gives no entries, and sets
// `error` when one is given.
std::vector<std::string> ListFiles(const std::string& folder, std::string_view mask, std::error_code* error = nullptr);

// True for an existing regular file (after following links); false for
// folders, FIFOs, sockets, devices and missing names.
bool IsRegularFile(const std::string& fileName);

// The file-name test of the folder runs: false when the name's extension,
// lower-cased, is exactly "." or ".db". The extension starts at the last dot
// that follows the last path separator (and, on Windows, the last drive colon).
bool IsScannableFile(std::string_view fileName);

// Why the folder runs name `entry`, a name a listing gave them that
// IsLoadable refuses: the system's reason when the name is gone since it was
// listed, as the command line names an entry gone between its listing and
// its scan; empty for what the runs skip without a word, as the command line
// lists it (a folder, a FIFO, a link to nothing, a name IsScannableFile
// refuses, gone or not).
std::string GoneReason(const std::string& entry);

class MemoryStream;

// True when the folder runs load `entry`: an existing regular file that
// IsScannableFile accepts.
bool IsLoadable(const std::string& entry);

// Empties `source` (keeping its memory for the next file), then loads `entry`
// into it when IsLoadable(entry), calling `afterChunk` as loadFromFile does.
// Returns whether it loaded. Raises "Cannot open file %s" when such a file
// can't be read.
bool LoadIfScannable(MemoryStream& source, const std::string& entry, const std::function<void()>& afterChunk = {});

}  // namespace quillmark
