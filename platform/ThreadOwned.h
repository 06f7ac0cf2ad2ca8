#pragma once

#include <memory>
#include <utility>

namespace quillmark {

// What a thread owns until it ends. C++ `thread_local` objects with
// destructors can't be used for this: under MinGW the emulated thread
// storage may be freed before their destructors run, which then free
// whatever the heap has put there since. The system's own thread slots hand
// the value itself to the clean-up instead.
class ThreadOwned {
public:
    virtual ~ThreadOwned() = default;
};

// A slot each thread fills on its own; what a thread put there is deleted
// when the thread ends.
class ThreadSlot {
public:
    ThreadSlot();
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
    // Never freed: a slot lives as long as the program, as a function's static.

    ThreadOwned* get() const noexcept;
    // Takes `value` for the calling thread; the slot must be empty.
    void set(std::unique_ptr<ThreadOwned> value);

private:
    unsigned long key_;
};

// One T per thread, made on the thread's first use and destroyed when it ends.
template <class T>
class PerThread {
public:
    T& get() {
        if (ThreadOwned* held = slot_.get()) return static_cast<Holder*>(held)->value;
        auto made = std::make_unique<Holder>();
        T& value = made->value;
        slot_.set(std::move(made));
        return value;
    }

private:
    struct Holder final : ThreadOwned {
        T value{};
    };
    ThreadSlot slot_;
};

}  // namespace quillmark
