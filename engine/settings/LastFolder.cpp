/*
 * Keeps one remembered folder path as the first line of a small text file. Reading tries the
 * current location and then a former one, while writing touches the current one alone. The file
 * name is built from a root that must already end with a separator, since the parts are appended
 * directly to it.
 */
#include "engine/settings/LastFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/io/MemoryStream.h"
#include "engine/io/SafeFile.h"
#include "platform/Files.h"

namespace quillmark {

std::string ReadProgramFilesDir() { return SettingsRoot(); }

std::string LastDirFileNameFor(std::string_view programFilesPath) {
    std::string name(programFilesPath);
    for (const char* part : {"Norvale", "Quillmark", "config"}) name.append(part).push_back(kPathSeparator);
    return name + "last_dir.txt";
}

std::optional<std::string> ReadLastDir(const std::string& fileName) {
    std::error_code error;
    // An error while checking also counts as "no such file", since the error code is not looked
    // at.
    if (!std::filesystem::is_regular_file(FileSystemPath(fileName), error)) return std::nullopt;
    std::FILE* file = OpenStdioFile(fileName, "rb");
    if (file == nullptr)
        throw StreamError(formatMessage(kCannotOpenFile, fileName), std::generic_category().message(errno));
    // Only the first line counts: read no further than its end.
    std::string line;
    char piece[4096];
    std::size_t lineEnd = std::string::npos;
    while (lineEnd == std::string::npos) {
        const std::size_t got = std::fread(piece, 1, sizeof piece, file);
        if (got == 0) break;
        // Earlier pieces held no line end, so the search starts at the new bytes.
        const std::size_t searchFrom = line.size();
        line.append(piece, got);
        lineEnd = line.find_first_of("\r\n", searchFrom);
    }
    // The error flag belongs to the open file, so it is read before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw StreamError(formatMessage(kCannotOpenFile, fileName), "read error");
    if (lineEnd != std::string::npos) line.resize(lineEnd);
    return line;
}

std::optional<std::string> ReadRememberedFolder(const std::string& fileName) {
    // An existing but empty file yields an empty string, which still counts as found and stops the
    // fallback.
    if (auto remembered = ReadLastDir(fileName)) return remembered;
    const std::string former = FormerSettingsRoot();
    if (former.empty()) return std::nullopt;
    return ReadLastDir(LastDirFileNameFor(WithTrailingSeparator(former)));
}

void WriteLastDir(const std::string& fileName, std::string_view folderPath) {
    const auto folder = FileSystemPath(fileName).parent_path();
    std::error_code error;
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    std::string line(folderPath);
    line += "\r\n";
    WriteFileSafely(fileName, line);
}

}  // namespace quillmark
