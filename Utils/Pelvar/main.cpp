// Pelvar's entry point: the program's result becomes the process exit status.
#include "Platform/Process.h"
#include "Utils/Pelvar/Pelvar.h"

int main(int argc, char** argv) {
    return platform::ExitStatus(PelvarMain(argc, argv));
}
