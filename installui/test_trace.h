// Test hooks: the trace of what the front end shows, in its test variant only.
//
// The program's sources call these hooks wherever what a user sees changes.
// The shipped `installui` is built without MAPGRID_INSTALLUI_TEST_TRACE: its
// hooks are the empty inline functions below, so it keeps no trace, reads no
// variable for one and never answers its own message boxes.  The test
// variant `installui_testable`, built only with the tests from the same
// sources plus test_trace.cpp and MAPGRID_INSTALLUI_TEST_TRACE=1, does this:
// when MAPGRID_INSTALLUI_TRACE names a file, it appends one line per change
// of its widgets to that file, read back from the widgets themselves, and
// answers its own message boxes (pressing the button named by
// MAPGRID_INSTALLUI_PRESS, else the box's default), and, when
// MAPGRID_INSTALLUI_CANCEL_AT is a number N, clicks the dialog's Cancel
// button as soon as it has written its N-th progress line (on the GUI
// thread, before the change that line shows is answered), so that tests on
// Qt's offscreen platform can check what a user would have seen.
//
// The file is opened for appending only (created 0600 when missing, never
// through a symbolic link) and each line goes out in one write, so lines of
// other writers appending to the same file (a test's builder library) keep
// their order.
//
// Lines (fields separated by one blank; texts last, as they stand, except
// that the line ends of a box's or a control's text are written as the two
// characters "\n"):
//   units <x> <y>                          dialog base units in pixels
//   dialog <width> <height> <visible 0|1> <title>
//   control <id> <kind> <x> <y> <width> <height> <visible 0|1> <text>
//                                          id -1 for the static texts
//   progress <min> <max> <value>           after each progress bar change
//   text <id> <text>                       a control's text was set; the
//                                          dialog and control lines follow
//   hidden                                 the dialog went away
//   library loaded | library missing | library released
//   box <caption> | <icon> | <buttons> | <text>   a message box is up
//   pressed <button>                       how the box was answered
//   clicked <id>                           the dialog's button was clicked
#pragma once

class InstallDialog;
class QMessageBox;

enum class LibraryEvent { kLoaded, kMissing, kReleased };

#if MAPGRID_INSTALLUI_TEST_TRACE

// The dialog is up: units, dialog, control and progress lines.
void Trace_Shown(const InstallDialog& dialog);
// The status text was set: its text line, then the dialog and control lines.
void Trace_StatusText(const InstallDialog& dialog);
// The progress bar changed.
void Trace_Progress(const InstallDialog& dialog);
// The dialog went away.
void Trace_Hidden();
// What became of the region builder library.
void Trace_Library(LibraryEvent event);
// `box` is about to be shown: once it is up, a traced run writes it and
// answers it.
void Trace_BoxUp(QMessageBox& box);

#else

inline void Trace_Shown(const InstallDialog&) {}
inline void Trace_StatusText(const InstallDialog&) {}
inline void Trace_Progress(const InstallDialog&) {}
inline void Trace_Hidden() {}
inline void Trace_Library(LibraryEvent) {}
inline void Trace_BoxUp(QMessageBox&) {}

#endif
