#pragma once
// One window program per library, at start-up: the first start holds the
// library; a later one brings the running window forward and ends having
// written nothing; a library held by a program that cannot be asked (another
// user's, another computer's, one that does not answer) is waited for, with
// a plain message and a way out, never opened twice.
#include <gtk/gtk.h>

namespace vernaco {
class AppHandle;
}

namespace vernaco::shell {

// Returns once this program holds the library (or the library cannot be
// locked at all); otherwise ends the process.
void hold_library_or_exit(AppHandle& app);

// Follows the main window, so a later start is told when the program is
// closing rather than having a hidden window brought back.
void watch_main_window(GtkWidget* window);

}  // namespace vernaco::shell
