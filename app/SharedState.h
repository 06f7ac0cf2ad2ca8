#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/decode/LookInside.h"
#include "engine/emails_analyze.h"
#include "engine/filter/AddressFilter.h"
#include "engine/io/MemoryStream.h"
#include "engine/settings/Preferences.h"

namespace quillmark::gui {

// The work buffers and the values the tabs share; created with the window and
// kept until the process ends. Strings hold file-system bytes.
struct SharedState {
    quillmark::MemoryStream SourceStream;
    quillmark::MemoryStream ResultStream;
    quillmark::MemoryStream BatchStream;

    std::string FolderPath;
    std::string FileMask = "*.*";
    std::string CurrentFileName;
    std::string RunSummary;
    std::uint32_t ExtractedCount = 0;
    std::uint32_t ExtractedTotal = 1;
    std::uint32_t FileIndex = 0;
    std::uint32_t FoundTotal = 0;
    bool StopRequested = false;
    std::string ProgramFilesPath;
    std::string LastDirFileName;
    // The window's options (empty: nothing is remembered), and the
    // plausibility filter, loaded when first needed.
    std::string PreferencesFileName;
    std::unique_ptr<quillmark::AddressFilter> addressFilter;
    // The bounds of looking inside, from the options file ("max_seconds",
    // "max_memory" in bytes) when it sets them.
    quillmark::LookInsideLimits lookInsideLimits;

    // True while an extraction or count run pumps events. Commands that would
    // change what a run reads (the buffers, the list, the grid) are greyed
    // out meanwhile (runChanged), and refused if they still arrive.
    bool runInProgress = false;
    // Told when a run starts (true) and ends (false).
    std::function<void(bool)> runChanged;
    // Set when the window closes: a run still going ends at its next pump.
    bool windowClosed = false;
    // Called before SourceStream is loaded or emptied by a command other than
    // an open of the first tab, whose pane shows the stream's bytes in place.
    std::function<void()> sourceAboutToChange;
    // Called before ResultStream changes: the first tab's grid refers to its lines.
    std::function<void()> resultAboutToChange;
    // A file SourceStream stands for without holding it yet: the folder runs
    // scan large files where they lie. SourceForReading loads it.
    std::string deferredSource;
};

// SourceStream, once whoever shows its bytes in place has let go of them.
inline quillmark::MemoryStream& SourceForWriting(SharedState& state) {
    if (state.sourceAboutToChange) state.sourceAboutToChange();
    state.deferredSource.clear();
    return state.SourceStream;
}

// ResultStream, once whoever refers to its bytes has copied them.
inline quillmark::MemoryStream& ResultForWriting(SharedState& state) {
    if (state.resultAboutToChange) state.resultAboutToChange();
    return state.ResultStream;
}

// SourceStream with the bytes it stands for: a deferred file is loaded first,
// as a scan leaves it, with `betweenPieces` run as loadFromFile runs it.
// Raises "Cannot open file %s" when that file can no longer be read.
inline quillmark::MemoryStream& SourceForReading(SharedState& state, const std::function<void()>& betweenPieces = {}) {
    if (!state.deferredSource.empty()) {
        const std::string fileName = std::exchange(state.deferredSource, {});
        quillmark::LoadAsScanned(SourceForWriting(state), fileName, betweenPieces);
    }
    return state.SourceStream;
}

// The check a run applies: the plausibility filter when `plausibleOnly`.
inline const quillmark::AddressCheck* AddressCheckFor(SharedState& state, bool plausibleOnly) {
    if (!plausibleOnly) return nullptr;
    if (!state.addressFilter) state.addressFilter = std::make_unique<quillmark::AddressFilter>();
    return state.addressFilter.get();
}

// Remembers an option of the window, when there is somewhere to remember it.
// A settings file that can't be written is reported once: the options are
// not remembered from then on.
inline void RememberOption(SharedState& state, const char* name, bool on) {
    if (state.PreferencesFileName.empty()) return;
    try {
        quillmark::WritePreference(state.PreferencesFileName, name, on ? "1" : "0");
    } catch (...) {
        state.PreferencesFileName.clear();
        throw;
    }
}

inline constexpr const char* kPlausibleOnlyFile = "plausible_only_file";
inline constexpr const char* kPlausibleOnlyFolder = "plausible_only_folder";
inline constexpr const char* kLookInsideFile = "look_inside_file";
inline constexpr const char* kLookInsideFolder = "look_inside_folder";
inline constexpr const char* kMaxSeconds = "max_seconds";
inline constexpr const char* kMaxMemory = "max_memory";

// The bounds of looking inside the options set: a decimal number each (0: no
// limit); an option that is not one leaves its default.
inline quillmark::LookInsideLimits LookInsideLimitsFrom(const std::map<std::string, std::string>& preferences) {
    quillmark::LookInsideLimits limits;
    const auto read = [&](const char* name, std::uint64_t& into) {
        const auto found = preferences.find(name);
        if (found == preferences.end()) return;
        const std::string& text = found->second;
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && !text.empty()) into = value;
    };
    read(kMaxSeconds, limits.seconds);
    read(kMaxMemory, limits.memory);
    // The wait for a worker is counted in milliseconds.
    limits.seconds = std::min<std::uint64_t>(limits.seconds, 86400);
    return limits;
}

// Marks a run for its lifetime, errors included.
class RunScope {
public:
    explicit RunScope(SharedState& state) : state_(state) {
        state_.runInProgress = true;
        if (state_.runChanged) state_.runChanged(true);
    }
    ~RunScope() {
        state_.runInProgress = false;
        if (state_.runChanged) state_.runChanged(false);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    SharedState& state_;
};

}  // namespace quillmark::gui
