// Ending the process from the worker thread.
//
// A fatal report of the region builder ends the process with exit() on the
// worker thread while the GUI thread is still pumping events.  Exit handlers
// and static destructors (Qt's among them) must not run under the feet of a
// GUI thread that is still using them, so the guard first parks the GUI
// thread in a call that never returns; the process then ends around it with
// the status exit() was given.
#pragma once

// Registers the guard's exit handler (once; later calls do nothing), from
// any thread.  Exit handlers run in the reverse order of their registration,
// so call it as late as possible before the code that may end the process:
// what was set up before it is torn down only after the GUI thread is
// parked.  An exit() on the GUI thread itself, or after the application
// object is gone, passes through untouched.
void ExitGuard_Install();

// Once the guard is installed, registers it again, so that it also runs
// before the exit handlers of what was set up since (Qt's painting of a
// message box, first used while the box was up, which the GUI thread may
// use again to repaint the dialog after the box); does nothing before
// ExitGuard_Install.  The GUI thread is parked once, by the first of the
// registrations to run.
void ExitGuard_Renew();
