// Kordan's entry point: the program's result becomes the process exit status.
#include "Platform/Process.h"
#include "Utils/Kordan/Kordan.h"

int main(int argc, char** argv) {
    return platform::ExitStatus(KordanMain(argc, argv));
}
