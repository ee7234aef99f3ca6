#pragma once

namespace nookery {

// What the user is told where global hot keys cannot work in a Wayland session, and what they may do instead.
namespace wayland_hot_keys {
inline constexpr const char* kNotAvailable =
    "Global hot keys are not available in this Wayland session. Bind \"nookery switch NAME\" in your desktop's "
    "keyboard shortcuts instead.";
inline constexpr const char* kDeclined =
    "The desktop declined the global hot keys. Bind \"nookery switch NAME\" in your desktop's keyboard shortcuts "
    "instead.";
inline constexpr const char* kWaiting = "Waiting for the desktop to allow the global hot keys.";
}  // namespace wayland_hot_keys

}  // namespace nookery
