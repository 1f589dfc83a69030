// Tomrek's entry point: the program's result becomes the process exit status.
#include "Platform/Process.h"
#include "Utils/Tomrek/Tomrek.h"

int main(int argc, char** argv) {
    return platform::ExitStatus(TomrekMain(argc, argv));
}
