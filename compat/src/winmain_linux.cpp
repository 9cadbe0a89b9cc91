// winmain_linux.cpp: main() for platforms without WinMain - starts the program through its
// WinMain, the way the Windows start-up code does.
//
// DEPENDENCIES: compat/win32.h, and the program's own WinMain at link time.
// LIMITATIONS:  linked into the program only, never into tests, which call WinMain
//               themselves. The command line is not passed on: the program ignores it.
#include "compat/win32.h"

namespace {

constexpr int SW_SHOWDEFAULT = 10; // the show command a program started normally receives

} // namespace

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;

    // WinMain takes a writable string, so an empty one needs storage of its own.
    char command_line[1] = {'\0'};

    // Its result becomes the exit status; only the low byte survives, so -1 is seen as 255.
    return WinMain(nullptr, nullptr, command_line, SW_SHOWDEFAULT);
}
