/*
 * Keeps one owned object per thread under a pthread key, whose destructor deletes a thread's
 * object when that thread exits.
 */
#include "platform/ThreadOwned.h"

#include <pthread.h>

#include <new>

namespace quillmark {
namespace {

extern "C" void DeleteThreadOwned(void* value) { delete static_cast<ThreadOwned*>(value); }

}  // namespace

ThreadSlot::ThreadSlot() {
    pthread_key_t key;
    if (pthread_key_create(&key, DeleteThreadOwned) != 0) throw std::bad_alloc();
    key_ = static_cast<unsigned long>(key);
}

ThreadOwned* ThreadSlot::get() const noexcept {
    return static_cast<ThreadOwned*>(pthread_getspecific(static_cast<pthread_key_t>(key_)));
}

void ThreadSlot::set(std::unique_ptr<ThreadOwned> value) {
    if (pthread_setspecific(static_cast<pthread_key_t>(key_), value.get()) != 0) throw std::bad_alloc();
    // Ownership passes to the key after it has accepted the pointer; if the call throws, value
    // still deletes the object.
    value.release();
}

}  // namespace quillmark
