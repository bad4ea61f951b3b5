// installui <RegKey> <Level> <Region>: installs the grids of the chosen
// regions behind the "Data Install" progress dialog.
#include "installui/install_app.h"
#include "installui/install_dialog.h"

int main(int argc, char** argv) {
  InstallApp app(argc, argv);
  InstallDialog dialog;  // the program's one dialog, for the whole run
  app.InitInstance();    // answers false: the program ends
  return 0;
}
