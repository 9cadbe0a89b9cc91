// winmain_web.cpp: main() for a web page - starts the program through its WinMain.
//
// DEPENDENCIES: compat/win32.h, and the program's own WinMain at link time.
// LIMITATIONS:  the page is the console: the program's output goes to it unbuffered, a
//               character at a time, as a console shows it. The command line is not passed on.
#include "compat/win32.h"

#include <emscripten.h>

#include <cstdio>

namespace {

constexpr int SW_SHOWDEFAULT = 10; // the show command a program started normally receives

// The run's end, for the page: Emscripten's own exit (the runtime shut down, the page's onExit
// told the status), whose ExitStatus it throws to stop the caller is caught here, before it
// reaches the browser callback that resumed the program: a normal end is no error on the page.
// clang-format off
EM_JS(void, page_exit, (int status), {
    try {
        exit(status);
    } catch (error) {
        if (!(error instanceof ExitStatus)) {
            throw error;
        }
    }
});
// clang-format on

} // namespace

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    char command_line[1] = {'\0'};

    // A main() that has waited for the browser (every run waits for the one-copy lock) returns
    // into the browser callback that resumed it, not into the start-up code that would end
    // the run: the run is ended here.
    const int status = WinMain(nullptr, nullptr, command_line, SW_SHOWDEFAULT);
    page_exit(status);
    return status;
}
