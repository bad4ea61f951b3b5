// Test-only trace of what the front end shows.
//
// In a build with tests, when MAPGRID_INSTALLUI_TRACE names a file, the
// program appends one line per change of its widgets to that file, read back
// from the widgets themselves, and answers its own message boxes (pressing
// the button named by MAPGRID_INSTALLUI_PRESS, else the box's default), so
// that tests on Qt's offscreen platform can check what a user would have
// seen.  A build without tests never looks at either variable.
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
//   text <id> <text>                       a control's text was set
//   hidden                                 the dialog went away
//   library loaded | library missing | library released
//   box <caption> | <icon> | <buttons> | <text>   a message box is up
//   pressed <button>                       how the box was answered
#pragma once

#include <string>

class QWidget;

// true when this run writes a trace.
bool Trace_Active();

// Appends `line` and a line end to the trace; nothing when no trace is kept.
void Trace_Line(const std::string& line);

// `text` with each line end written as the two characters "\n".
std::string Trace_Text(const std::string& text);

// The button a traced run presses on its message boxes ("" = the default).
std::string Trace_PressButton();
