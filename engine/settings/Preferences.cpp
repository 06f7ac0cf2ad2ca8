/*
 * Stores options as text lines and reads them into a sorted map. A change reads the whole file,
 * sets one entry and writes everything back, so the lines come out ordered by name and lines
 * without "=" are lost at the next write.
 */
#include "engine/settings/Preferences.h"

#include <filesystem>
#include <system_error>

#include "engine/io/MemoryStream.h"
#include "engine/io/SafeFile.h"
#include "engine/settings/LastFolder.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace quillmark {

namespace {

constexpr std::uintmax_t kLargestPreferences = 64 << 10;

}  // namespace

std::string PreferencesFileNameFor(std::string_view programFilesPath) {
    const std::string lastDir = LastDirFileNameFor(programFilesPath);
    return lastDir.substr(0, lastDir.find_last_of(kPathSeparator) + 1) + "options.txt";
}

std::map<std::string, std::string> ReadPreferences(const std::string& fileName) {
    std::map<std::string, std::string> preferences;
    std::error_code error;
    if (!std::filesystem::is_regular_file(FileSystemPath(fileName), error)) return preferences;
    // When the size can't be read, file_size returns the largest uintmax_t, so that case is
    // refused here too.
    if (std::filesystem::file_size(FileSystemPath(fileName), error) > kLargestPreferences)
        throw StreamError(formatMessage(kCannotOpenFile, fileName), "too large for an options file");
    MemoryStream stream;
    stream.loadFromFile(fileName);
    const std::string_view text = stream.view();
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line end; it then runs to the end of the text.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Splits at the first "=", so "a=b=c" gives the name "a" and the value "b=c". A name that
        // occurs twice keeps its last value.
        if (const auto equals = line.find('='); equals != std::string_view::npos)
            preferences[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
        start = end + 1;
    }
    return preferences;
}

void WritePreference(const std::string& fileName, const std::string& name, const std::string& value) {
    std::map<std::string, std::string> preferences = ReadPreferences(fileName);
    // An error raised by the read above leaves the file untouched, as nothing has been written
    // yet.
    preferences[name] = value;
    std::string text;
    for (const auto& [key, setting] : preferences) text.append(key).append("=").append(setting).append("\r\n");
    const auto folder = FileSystemPath(fileName).parent_path();
    std::error_code error;
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    WriteFileSafely(fileName, text);
}

}  // namespace quillmark
