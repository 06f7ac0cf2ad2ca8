#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmark {

class AutomationObject;

// A late-bound call's value: nothing, a Boolean, a 16- or 32-bit integer, a
// text, or another automation object.
using Variant =
    std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::string, std::shared_ptr<AutomationObject>>;

// The standard invocation kinds; MethodOrGet is a method without arguments
// whose result is taken.
enum class InvokeKind { Method, PropertyGet, PropertyPut, MethodOrGet };

// One argument; a text may be passed by reference.
struct Argument {
    Variant value;
    bool byReference = false;
};

// An error raised by an automation call, carrying the server's text.
class AutomationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An object invoked by member name, in the shape of late-bound automation.
// A put passes its value as the last argument.
class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    virtual Variant invoke(std::string_view member, InvokeKind kind, const std::vector<Argument>& arguments) = 0;
};

// Creates automation objects from a programmatic identifier such as
// "Excel.Application"; raises AutomationError when it can't.
class AutomationFactory {
public:
    virtual ~AutomationFactory() = default;
    virtual std::shared_ptr<AutomationObject> create(std::string_view programmaticId) = 0;
};

// The object a call returned; raises AutomationError when it returned none.
std::shared_ptr<AutomationObject> ObjectOf(const Variant& value, std::string_view member);

}  // namespace quillmark
