// Kordan's entry point: the program's result becomes the process exit status.
#include "Platform/Process.h"
#include "Platform/Wipe.h"
#include "Utils/Kordan/Kordan.h"

// Not dumpable from before the first initialiser: the command line may hold a
// password.
QOR_KEEP_FROM_CORE_DUMPS_FROM_START();

int main(int argc, char** argv) {
    return platform::ExitStatus(KordanMain(argc, argv));
}
