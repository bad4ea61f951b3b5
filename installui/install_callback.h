// InstallCallback: the callback of the front end's CB_Dialog.
#pragma once

// Runs on the worker thread, inside the region builder's calls.  Codes 0, 2
// and 4 are delivered to the dialog on the GUI thread, and the call returns
// only when the dialog has acted on them:
//   0  the progress bar advances by its step                      -> 1
//   2  the range becomes 0 ... (low 16 bits of value, unsigned),
//      then the step 1                                            -> 1
//   4  control 1004 shows `text` (code page 1252; null = empty)   -> 1
//   7  nothing: the answer is 1 once the done flag or the cancel flag is
//      set, so a build (which has no Cancel) is never cancelled and an
//      update is once its user cancelled it
//   any other code: nothing                                       -> 1
// Without the dialog, codes 0, 2 and 4 do nothing (and still answer 1).
int InstallCallback(unsigned int code, int value, char* text);
