#pragma once

#include <string_view>

namespace quillmark {

// Decides whether an address the window rule found is kept.
class AddressCheck {
public:
    virtual ~AddressCheck() = default;
    virtual bool keep(std::string_view address) const = 0;
};

}  // namespace quillmark
