#pragma once

#include <string>
#include <string_view>

namespace quillmark {

// Decides whether an address the window rule found is kept.
class AddressCheck {
public:
    virtual ~AddressCheck() = default;
    virtual bool keep(std::string_view address) const = 0;
    // Whether it judges addresses with their whole local part (wholeLocalPartStart).
    virtual bool judgesWholeLocalParts() const { return false; }
};

// Whether a sink with `check` (none: every address) wants whole local parts.
inline bool JudgesWholeLocalParts(const AddressCheck* check) {
    return check != nullptr && check->judgesWholeLocalParts();
}

// Keeps what another check keeps, and lists what it leaves out, a line each.
class ListingCheck final : public AddressCheck {
public:
    explicit ListingCheck(const AddressCheck& inner) : inner_(inner) {}
    bool keep(std::string_view address) const override {
        if (inner_.keep(address)) return true;
        if (!leftOut_.empty()) leftOut_.push_back('\n');
        leftOut_.append(address);
        return false;
    }
    bool judgesWholeLocalParts() const override { return inner_.judgesWholeLocalParts(); }
    // The addresses left out, in the order they came, "\n" between them.
    const std::string& leftOut() const noexcept { return leftOut_; }

private:
    const AddressCheck& inner_;
    mutable std::string leftOut_;
};

}  // namespace quillmark
