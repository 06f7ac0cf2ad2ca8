#include "engine/filter/AddressFilter.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/SharedLibrary.h"
#include "platform/ThreadOwned.h"

namespace quillmark {

namespace {

constexpr std::size_t kMaxLabel = 63;
// The scanner's reach bounds a domain's length; longer ones are never cached.
constexpr std::size_t kLongestCachedDomain = 80;
constexpr std::size_t kCachedDomains = 4096;

// A thread's answers for the domains it met last. The same few domains recur
// across a whole folder, and the list's look-up costs far more than a scan;
// each thread keeps its own, so no lock is taken. An entry holds the filter
// it belongs to, so filters never share answers.
struct CachedDomain {
    const void* filter = nullptr;
    std::uint8_t length = 0;
    bool known = false;
    char text[kLongestCachedDomain];
};
using DomainCache = std::array<CachedDomain, kCachedDomains>;
// Made on a thread's first check: every thread, filtering or not, would
// otherwise carry it from its start.
DomainCache& ThreadDomainCache() {
    static PerThread<DomainCache> caches;
    return caches.get();
}

// A quick hash of a domain from its first and last eight bytes and its
// length: enough to spread domains over the cache, whose entries are then
// compared in full.
std::size_t hashOf(std::string_view text) {
    std::uint64_t head = 0, tail = 0;
    const std::size_t part = std::min<std::size_t>(text.size(), 8);
    std::memcpy(&head, text.data(), part);
    std::memcpy(&tail, text.data() + text.size() - part, part);
    std::uint64_t hash = (head * 0x9E3779B97F4A7C15ull) ^ ((tail + text.size()) * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

bool isLabelByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// At least two labels, each a valid host name label.
bool hasValidLabels(std::string_view domain) {
    std::size_t labels = 0;
    for (std::size_t start = 0;; ++labels) {
        const std::size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-') return false;
        for (const char c : label)
            if (!isLabelByte(c)) return false;
        if (dot == std::string_view::npos) return labels + 1 >= 2;
        start = dot + 1;
    }
}

char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool hasValidLocalPart(std::string_view local) {
    return !local.empty() && local.front() != '.' && local.back() != '.' && local.find("..") == std::string_view::npos;
}

}  // namespace

// libpsl's entry points. The library is opened when a filter is made, so a
// program that never filters pays nothing at start-up for it and the
// libraries it needs in turn. It stays loaded until the process ends.
struct AddressFilter::SuffixLibrary {
    decltype(&psl_latest) latest = nullptr;
    decltype(&psl_builtin) builtin = nullptr;
    decltype(&psl_is_public_suffix2) isPublicSuffix = nullptr;
    decltype(&psl_free) free = nullptr;

    SuffixLibrary() {
        void* library = OpenSharedLibrary(SystemLibraryName("libpsl", 5));
        const auto find = [&](const char* name) { return library ? SharedLibrarySymbol(library, name) : nullptr; };
        latest = reinterpret_cast<decltype(latest)>(find("psl_latest"));
        builtin = reinterpret_cast<decltype(builtin)>(find("psl_builtin"));
        isPublicSuffix = reinterpret_cast<decltype(isPublicSuffix)>(find("psl_is_public_suffix2"));
        free = reinterpret_cast<decltype(free)>(find("psl_free"));
        if (!latest || !builtin || !isPublicSuffix || !free)
            throw std::runtime_error("the Public Suffix List library (libpsl) could not be loaded");
    }
};

AddressFilter::AddressFilter() : library_(std::make_unique<SuffixLibrary>()), suffixes_(library_->latest(nullptr)) {
    if (suffixes_ == nullptr) suffixes_ = const_cast<psl_ctx_t*>(library_->builtin());
    if (suffixes_ == nullptr) throw std::runtime_error("the Public Suffix List could not be loaded");
}

AddressFilter::~AddressFilter() {
    // The library's own list is static; a loaded one is ours to free.
    if (suffixes_ != library_->builtin()) library_->free(suffixes_);
}

bool AddressFilter::isPlausible(std::string_view address) const {
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos) return false;
    const std::string_view domain = address.substr(at + 1);
    if (!hasValidLocalPart(address.substr(0, at))) return false;
    if (domain.size() > kLongestCachedDomain) {
        std::string lower(domain);
        std::transform(lower.begin(), lower.end(), lower.begin(), lowerByte);
        return isPlausibleDomain(lower);
    }
    // Entries hold the domain as written; only a miss lower-cases it.
    CachedDomain& entry = ThreadDomainCache()[hashOf(domain) % kCachedDomains];
    if (entry.filter == this && entry.length == domain.size() &&
        std::memcmp(entry.text, domain.data(), domain.size()) == 0)
        return entry.known;
    char lower[kLongestCachedDomain];
    std::transform(domain.begin(), domain.end(), lower, lowerByte);
    entry.filter = this;
    entry.length = static_cast<std::uint8_t>(domain.size());
    std::memcpy(entry.text, domain.data(), domain.size());
    entry.known = isPlausibleDomain(std::string_view(lower, domain.size()));
    return entry.known;
}

bool AddressFilter::isPlausibleDomain(std::string_view lowerDomain) const {
    if (!hasValidLabels(lowerDomain)) return false;
    const std::string domain(lowerDomain);
    // The last label must be a suffix the list names (no "*" rule for unknown
    // ones), and the domain as a whole must not be a suffix.
    const std::string topLabel = domain.substr(domain.rfind('.') + 1);
    return library_->isPublicSuffix(suffixes_, topLabel.c_str(), PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE) != 0 &&
           library_->isPublicSuffix(suffixes_, domain.c_str(), PSL_TYPE_ICANN) == 0;
}

}  // namespace quillmark
