// Focus and stacking of top-level widgets, shared by the native window and the console view.
// Main thread only. Each call works on the X window directly, since there may be no window
// manager to go through, and ignores X errors (a window that has just gone away).

#pragma once

#include <gtk/gtk.h>

namespace zem::internal {

// Gives `topLevel` the keyboard focus without raising it (it keeps its place in the stack).
// Nothing when it has no X window yet.
void focusTopLevelWithoutRaising(GtkWidget *topLevel);

// Raises `topLevel` to the top of the stack.
void raiseTopLevel(GtkWidget *topLevel);

// Places `topLevel` directly below the X window `siblingXid`. Nothing for 0 or itself.
void restackTopLevelBelow(GtkWidget *topLevel, unsigned long siblingXid);

}  // namespace zem::internal
