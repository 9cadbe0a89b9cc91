// winmain_web.cpp: main() for a web page - starts the program through its WinMain.
//
// DEPENDENCIES: compat/win32.h, and the program's own WinMain at link time.
// LIMITATIONS:  the page is the console: the program's output goes to it unbuffered, a
//               character at a time, as a console shows it. The command line is not passed on.
#include "compat/win32.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int SW_SHOWDEFAULT = 10; // the show command a program started normally receives

} // namespace

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    char command_line[1] = {'\0'};

    // A main() that has waited for the browser (every frame does) returns into nothing: the
    // page's event loop called it back, not the start-up code. exit() ends the run and hands
    // the status to the page in any case.
    std::exit(WinMain(nullptr, nullptr, command_line, SW_SHOWDEFAULT));
}
