#pragma once

// Owners of GLib's references for the backends that call GLib directly (include GLib's headers before this one).

#include <glib.h>

#include <memory>

namespace nookery {

// Gives a GLib object back with its own release function when the owner goes.
template <class T, void (*Release)(T*)>
struct GLibRelease {
    void operator()(T* p) const {
        if (p) Release(p);
    }
};

inline void releaseGLibMemory(gchar* memory) { g_free(memory); }

using HeldVariant = std::unique_ptr<GVariant, GLibRelease<GVariant, g_variant_unref>>;
using HeldText = std::unique_ptr<gchar, GLibRelease<gchar, releaseGLibMemory>>;

}  // namespace nookery
