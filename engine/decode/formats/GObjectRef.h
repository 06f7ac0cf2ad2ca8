#pragma once

#include <glib-object.h>

#include <memory>

namespace quillmark::decode {

// A GLib object (GMime's) released when its holder goes.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

}  // namespace quillmark::decode
