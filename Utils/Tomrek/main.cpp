// Tomrek's entry point: the program's result becomes the process exit status.
#include "Platform/Process.h"
#include "Utils/Tomrek/Tomrek.h"

// From before the first initialiser no argument (the connect string holds a
// password) is in the process's command line, the process is not dumpable
// and a closed pipe fails a write.
QOR_PROGRAM_START(platform::EveryArgument);

int main(int argc, char** argv) {
    const platform::CommandLine line = platform::KeptCommandLine(argc, argv);
    return platform::ExitStatus(TomrekMain(line.argc, line.argv));
}
