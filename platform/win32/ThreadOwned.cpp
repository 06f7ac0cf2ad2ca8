#include "platform/ThreadOwned.h"

#include <windows.h>

#include <new>

namespace quillmark {
namespace {

// Fiber slots, unlike TlsAlloc's, call back with the value when a thread ends.
void WINAPI DeleteThreadOwned(void* value) { delete static_cast<ThreadOwned*>(value); }

}  // namespace

ThreadSlot::ThreadSlot() {
    const DWORD index = FlsAlloc(DeleteThreadOwned);
    if (index == FLS_OUT_OF_INDEXES) throw std::bad_alloc();
    key_ = index;
}

ThreadOwned* ThreadSlot::get() const noexcept { return static_cast<ThreadOwned*>(FlsGetValue(key_)); }

void ThreadSlot::set(std::unique_ptr<ThreadOwned> value) {
    if (!FlsSetValue(key_, value.get())) throw std::bad_alloc();
    value.release();
}

}  // namespace quillmark
