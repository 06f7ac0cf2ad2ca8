#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Paths.h"

namespace quillmark {

// The folder under which the settings file lies: on Windows the user's
// application-data folder, elsewhere the user's configuration folder
// ($XDG_CONFIG_HOME, else $HOME/.config). Empty when none is known.
std::string ReadProgramFilesDir();

// The settings file's full name under `programFilesPath` (which ends with a
// separator): Norvale/Quillmark/config/last_dir.txt.
std::string LastDirFileNameFor(std::string_view programFilesPath);

// The first line of the settings file, without its line end; empty for an
// empty file; nothing when no such file exists. Raises "Cannot open file %s"
// when it exists but can't be read.
std::optional<std::string> ReadLastDir(const std::string& fileName);

// The remembered folder: ReadLastDir(fileName), else the first line of the
// settings file where an earlier version kept it (on Windows, under the
// program-files folder); nothing when neither exists.
std::optional<std::string> ReadRememberedFolder(const std::string& fileName);

// Replaces the settings file with `folderPath` and CR LF, creating its folder
// when missing; atomically, so a crash never leaves it half written. Raises
// "Cannot create file %s" with the file's name.
void WriteLastDir(const std::string& fileName, std::string_view folderPath);

}  // namespace quillmark
