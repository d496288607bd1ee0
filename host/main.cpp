// kelvra: the desktop program. Its body (the window host's services, the bridge that runs
// kelvra_service, the interface) is host::DesktopProgram, which tests host as well.
#include "host/desktop_program.hpp"

int main(int argc, char* argv[]) { return kelvra::host::DesktopProgram::run(argc, argv); }
