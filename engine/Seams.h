#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmark {

// A grid of text cells addressed by 0-based column and row.
class StringGrid {
public:
    virtual ~StringGrid() = default;
    virtual int colCount() const = 0;
    virtual int rowCount() const = 0;
    virtual std::string cell(int col, int row) const = 0;
    virtual void setCell(int col, int row, std::string_view text) = 0;
};

// A progress gauge: Progress may run past MaxValue, the gauge shows it full.
class Gauge {
public:
    virtual ~Gauge() = default;
    virtual void setMaxValue(std::int64_t value) = 0;
    virtual void setProgress(std::int64_t value) = 0;
};

// Hands control to the window's event loop for a moment, so a long run keeps
// the window alive. Handlers may run inside pump().
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void pump() = 0;
};

// Decides whether an address the window rule found is kept.
class AddressCheck {
public:
    virtual ~AddressCheck() = default;
    virtual bool keep(std::string_view address) const = 0;
};

// Stand-ins for callers without a gauge or an event loop.
class NullGauge final : public Gauge {
public:
    void setMaxValue(std::int64_t) override {}
    void setProgress(std::int64_t) override {}
};

class NullPump final : public MessagePump {
public:
    void pump() override {}
};

}  // namespace quillmark
