#pragma once

namespace nookery {

// Sliders, spin boxes (time fields too) and pickers (combo boxes) take the mouse wheel only when they have focus;
// otherwise the wheel scrolls the scroll area they sit in, so that turning it over a tab never changes a setting
// because a control passed under the pointer. A wheel no longer gives them focus either. Installed once on the
// application, for every window and tab; calling it again does nothing. Main thread, with the application made.
void makeWheelNeedFocus();

}  // namespace nookery
