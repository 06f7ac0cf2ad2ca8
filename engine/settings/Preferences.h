#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quillmark {

// The window's options beside the settings file (Norvale/Quillmark/config/
// options.txt under `programFilesPath`): one "name=value" a line.
std::string PreferencesFileNameFor(std::string_view programFilesPath);

// The options in `fileName`; none when it does not exist. Lines without "="
// are passed over; a file larger than any options file could be is refused
// with "Cannot open file %s".
std::map<std::string, std::string> ReadPreferences(const std::string& fileName);

// Sets `name` to `value` in `fileName`, keeping the other options, through
// the safe writer; creates the folder when missing. Raises "Cannot create
// file %s" or "Cannot open file %s".
void WritePreference(const std::string& fileName, const std::string& name, const std::string& value);

}  // namespace quillmark
