// Running a piece of work on the GUI thread, synchronously.
#pragma once

#include <functional>

// Runs `work` on the thread of the application object and returns when it
// has run: at once on that thread, otherwise as a blocking queued call that
// waits until the GUI thread's pump has delivered it.  Does nothing (and
// answers false) when there is no application object.
bool RunOnGuiThread(const std::function<void()>& work);
