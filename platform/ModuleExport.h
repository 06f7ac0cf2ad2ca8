#pragma once

// Marks a module's C entry point as exported from the shared library,
// whose other symbols stay hidden.
#ifdef _WIN32
#define QUILLMARK_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define QUILLMARK_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
