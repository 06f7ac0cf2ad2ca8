#pragma once

#include <cstdint>

namespace quillmark {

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
