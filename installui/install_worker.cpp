#include "installui/install_worker.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "baseutil/cb_dialog.h"
#include "baseutil/message_screen.h"
#include "installui/exit_guard.h"
#include "installui/install_app.h"
#include "installui/install_callback.h"
#include "installui/message_box.h"
#include "installui/test_trace.h"
#include "subsetter/internal/decimal.h"
#include "subsetter/subsetter.h"  // the entry's declaration, not linked

namespace {

using BuilderEntry = void (*)(CB_Dialog*, char*, char*, unsigned long);
using SetHandlerEntry = MessageHandler (*)(MessageHandler);
static_assert(std::is_same_v<BuilderEntry, decltype(&BuildAndOutputCGDGrids)>,
              "kBuilderEntry is the mangled name of this signature");

// Copies `arg` into `buffer` (kArgumentBufferSize characters) when it fits
// with its terminator; false, with the buffer left empty, when it does not.
bool CopyArgument(char (&buffer)[kArgumentBufferSize], const char* arg) {
  const std::size_t length = std::strlen(arg);
  if (length >= kArgumentBufferSize) {
    std::fprintf(stderr, "installui: an argument of %zu characters is too long (at most %zu)\n",
                 length, kArgumentBufferSize - 1);
    return false;
  }
  std::memcpy(buffer, arg, length + 1);
  return true;
}

void RunBuild(void* entry, int argc, char** argv) {
  char regKey[kArgumentBufferSize] = {};
  char region[kArgumentBufferSize] = {};
  if (argc == 4 && !(CopyArgument(regKey, argv[1]) && CopyArgument(region, argv[3]))) {
    regKey[0] = region[0] = '\0';  // one refused argument: no build
  }
  if (!regKey[0] || !region[0]) return;
  CB_Dialog dialog(InstallCallback);
  // From here on a fatal report may end the process on this thread.
  ExitGuard_Install();
  reinterpret_cast<BuilderEntry>(entry)(&dialog, regKey, argv[2], mapgrid::subsetter::ParseDecimal32(region));
}

}  // namespace

int InstallWorker(int argc, char** argv) {
  void* library = ::dlopen(kBuilderLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Trace_Library(LibraryEvent::kMissing);
    installDone = 1;
    return 1;
  }
  Trace_Library(LibraryEvent::kLoaded);

  auto setHandler = reinterpret_cast<SetHandlerEntry>(::dlsym(library, kSetHandlerEntry));
  const MessageHandler previous = setHandler ? setHandler(InstallMessageHandler) : nullptr;

  ::dlerror();  // forget earlier failures: the text below is this look-up's
  void* entry = ::dlsym(library, kBuilderEntry);
  if (!entry) {
    const char* why = ::dlerror();
    InstallMessageHandler(why ? why : "", "Error", MB_STYLE_INFORMATION | MB_STYLE_OK);
  } else {
    RunBuild(entry, argc, argv);
  }

  if (setHandler) setHandler(previous);
  ::dlclose(library);
  Trace_Library(LibraryEvent::kReleased);
  installDone = 1;
  return 1;
}
