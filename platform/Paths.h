#pragma once

#include <string>
#include <string_view>

namespace quillmark {

// The native path separator, and what ends a program's file name.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kProgramSuffix = ".exe";
// The characters after which a path's last name starts: separators and the drive colon.
inline constexpr std::string_view kNameStarts = "\\/:";
// The same, and the dot that starts an extension.
inline constexpr std::string_view kNameOrExtensionStarts = ".\\/:";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kProgramSuffix = "";
inline constexpr std::string_view kNameStarts = "/";
inline constexpr std::string_view kNameOrExtensionStarts = "./";
#endif

// `folder` with one trailing separator; an empty folder stays empty.
std::string WithTrailingSeparator(std::string_view folder);

// The folder part of `path`, with its separator ("" for a bare name), and the rest.
std::string FolderOf(const std::string& path);
std::string BaseOf(const std::string& path);

// Whether the file name `name` matches the shell pattern `glob`, as the
// system's own shells match names.
bool MatchesGlob(const std::string& glob, const std::string& name);

// The folder under which the program keeps its settings: the user's
// application-data folder on Windows, the user's configuration folder (XDG)
// elsewhere; empty when the system names none.
std::string SettingsRoot();
// Where settings were kept before, read when SettingsRoot() holds none: the
// program-files folder ("ProgramFilesDir" in the registry) on Windows;
// empty elsewhere.
std::string FormerSettingsRoot();

}  // namespace quillmark
