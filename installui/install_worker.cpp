#include "installui/install_worker.h"

#include <dlfcn.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "baseutil/cb_dialog.h"
#include "baseutil/decimal_text.h"
#include "baseutil/message_screen.h"
#include "installui/command_line.h"
#include "installui/exit_guard.h"
#include "installui/install_app.h"
#include "installui/install_callback.h"
#include "installui/message_box.h"
#include "installui/test_trace.h"
#include "subsetter/subsetter.h"  // the entry's declaration, not linked
#include "tools/gridtool/update_entry.h"  // the same

namespace {

using BuilderEntry = void (*)(CB_Dialog*, char*, char*, unsigned long);
using SetHandlerEntry = MessageHandler (*)(MessageHandler);
static_assert(std::is_same_v<BuilderEntry, decltype(&BuildAndOutputCGDGrids)>,
              "kBuilderEntry is the mangled name of this signature");
using UpdateEntry = int (*)(CB_Dialog*, char*, char*);
static_assert(std::is_same_v<UpdateEntry, decltype(&UpdateInstalledGrids)>,
              "kUpdateEntry is the mangled name of this signature");

// Ends the process for arguments the region builder cannot be run with:
// the reason and the usage in a box, then status -1 (255), as the console
// program ends a wrong use.
[[noreturn]] void RefuseArguments(const std::string& problem) {
  std::string text = problem + ".\n\n" + kInstallUsage;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  ExitGuard_Install();
  InstallMessageHandler(text.c_str(), "Message", MB_STYLE_OK | MB_STYLE_EXCLAMATION);
  std::exit(-1);
}

void RunBuild(void* entry, int argc, char** argv) {
  if (argc != 4) return;
  char regKey[kArgumentBufferSize] = {};
  std::snprintf(regKey, sizeof regKey, "%s", argv[1]);
  uint32_t region = 0;
  if (!mapgrid::ReadDecimal32(argv[3], region)) return;  // refused before the library was loaded
  CB_Dialog dialog(InstallCallback);
  // From here on a fatal report may end the process on this thread.
  ExitGuard_Install();
  reinterpret_cast<BuilderEntry>(entry)(&dialog, regKey, argv[2], region);
}

// The update of --update <AppDir> [<URL>]: the entry's answer is the exit
// status.
void RunUpdate(void* entry, int argc, char** argv) {
  std::string appDir = argv[2];
  std::string url = argc > 3 ? argv[3] : "";
  CB_Dialog dialog(InstallCallback);
  // From here on a fatal report may end the process on this thread.
  ExitGuard_Install();
  installExitStatus = reinterpret_cast<UpdateEntry>(entry)(&dialog, appDir.data(), url.data());
}

}  // namespace

int InstallWorker(int argc, char** argv) {
  const bool update = AsksForUpdate(argc, argv);
  if (update) {
    if (const std::string problem = UpdateArgumentProblem(argc, argv); !problem.empty()) RefuseArguments(problem);
  } else if (argc == 4) {
    if (const std::string problem = ArgumentProblem(argv[1], argv[2], argv[3], kArgumentBufferSize); !problem.empty())
      RefuseArguments(problem);
  }
  const char* libraryName = update ? kUpdateLibrary : kBuilderLibrary;
  void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Trace_Library(LibraryEvent::kMissing);
    const char* why = ::dlerror();
    const std::string what = update ? "update" : "region builder";
    const std::string text = "The " + what + " library " + libraryName + " cannot be loaded, so nothing was " +
                             (update ? "updated: " : "installed: ") + (why ? why : "not found") + "\n\nInstall the " +
                             what + " library, or put its directory on LD_LIBRARY_PATH.";
    InstallMessageHandler(text.c_str(), "Error", MB_STYLE_EXCLAMATION | MB_STYLE_OK);
    installExitStatus = 1;
    installDone = 1;
    return 1;
  }
  Trace_Library(LibraryEvent::kLoaded);

  auto setHandler = reinterpret_cast<SetHandlerEntry>(::dlsym(library, kSetHandlerEntry));
  const MessageHandler previous = setHandler ? setHandler(InstallMessageHandler) : nullptr;

  ::dlerror();  // forget earlier failures: the text below is this look-up's
  void* entry = ::dlsym(library, update ? kUpdateEntry : kBuilderEntry);
  if (!entry) {
    const char* why = ::dlerror();
    InstallMessageHandler(why ? why : "", "Error", MB_STYLE_INFORMATION | MB_STYLE_OK);
    installExitStatus = 1;
  } else if (update) {
    RunUpdate(entry, argc, argv);
  } else {
    RunBuild(entry, argc, argv);
  }

  if (setHandler) setHandler(previous);
  ::dlclose(library);
  Trace_Library(LibraryEvent::kReleased);
  installDone = 1;
  return 1;
}
