#include "engine/AddressFilter.h"

#include <libpsl.h>

#include <stdexcept>
#include <string>

namespace quillmark {

namespace {

constexpr std::size_t kMaxLabel = 63;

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

bool hasValidLocalPart(std::string_view local) {
    return !local.empty() && local.front() != '.' && local.back() != '.' && local.find("..") == std::string_view::npos;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

AddressFilter::AddressFilter() : suffixes_(psl_latest(nullptr)) {
    if (suffixes_ == nullptr) suffixes_ = const_cast<psl_ctx_t*>(psl_builtin());
    if (suffixes_ == nullptr) throw std::runtime_error("the Public Suffix List could not be loaded");
}

AddressFilter::~AddressFilter() {
    // The library's own list is static; a loaded one is ours to free.
    if (suffixes_ != psl_builtin()) psl_free(suffixes_);
}

bool AddressFilter::isPlausible(std::string_view address) const {
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos) return false;
    const std::string_view domain = address.substr(at + 1);
    if (!hasValidLocalPart(address.substr(0, at)) || !hasValidLabels(domain)) return false;
    const std::string lower = lowerCase(domain);
    // The last label must be a suffix the list names (no "*" rule for unknown
    // ones), and the domain as a whole must not be a suffix.
    const std::string topLabel = lower.substr(lower.rfind('.') + 1);
    return psl_is_public_suffix2(suffixes_, topLabel.c_str(), PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE) != 0 &&
           psl_is_public_suffix2(suffixes_, lower.c_str(), PSL_TYPE_ICANN) == 0;
}

}  // namespace quillmark
