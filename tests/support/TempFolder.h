#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Files.h"

namespace quillmark::testing {

// A folder of this test's own under the temporary folder, removed with it,
// so that tests run side by side never share a file name.
class TempFolder {
public:
    TempFolder() {
        path_ = MakeUniqueFolder((std::filesystem::path(::testing::TempDir()) / "quillmark-").string());
        if (path_.empty()) ADD_FAILURE() << "cannot make a temporary folder";
        // Others may pass through, as the tests that write as another user need, but not list it.
        std::error_code ignored;
        std::filesystem::permissions(path_,
                                     std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_exec,
                                     ignored);
    }
    ~TempFolder() {
        // A forked child leaves its parent's folder alone.
        if (::getpid() != owner_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string file(std::string_view name) const { return (path_ / name).string(); }
    // Writes `bytes` to `name` inside the folder; returns its path.
    std::string write(std::string_view name, std::string_view bytes) const {
        const std::string target = file(name);
        std::ofstream(target, std::ios::binary) << bytes;
        return target;
    }

private:
    std::filesystem::path path_;
    pid_t owner_ = ::getpid();
};

// A file's bytes; empty when it can't be read.
inline std::string ReadFileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names in a folder.
inline std::set<std::string> Entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The process's own temporary folder, for helpers outside a test's fixture:
// each test process (ctest runs one per test) gets one of its own.
inline std::string PrivateTempDir() {
    static const TempFolder folder;
    return folder.path().string() + "/";
}

}  // namespace quillmark::testing
