// Pelvar's entry point: the program's result becomes the process exit status.
#include "GenModules/apputils/ProgramFrame.h"
#include "Platform/Process.h"
#include "Utils/Pelvar/Pelvar.h"

// From before the first initialiser the password is out of the process's
// command line, the process is not dumpable and a closed pipe fails a write.
QOR_PROGRAM_START(ProgramFrame::HoldsPassword);

int main(int argc, char** argv) {
    const platform::CommandLine line = platform::KeptCommandLine(argc, argv);
    return platform::ExitStatus(PelvarMain(line.argc, line.argv));
}
