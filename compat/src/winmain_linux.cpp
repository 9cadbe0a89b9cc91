// winmain_linux.cpp: main() for platforms without WinMain - starts the program through its
// WinMain, the way the Windows start-up code does.
//
// DEPENDENCIES: compat/win32.h, and the program's own WinMain at link time.
// LIMITATIONS:  linked into the program only, never into tests, which call WinMain
//               themselves. The command line is not passed on: the program ignores it.
#include "compat/win32.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int SW_SHOWDEFAULT = 10;  // the show command a program started normally receives
constexpr int STANDARD_STREAMS = 3; // descriptors 0, 1 and 2

// A process started with a standard descriptor closed (`spiral >&-`) would hand that number
// to its next open(): the lock file or the log would become "stdout" and take the frame
// numbers. Put /dev/null there first, lowest number first, so each open() lands on the gap.
bool fill_closed_standard_streams() {
    for (int fd = 0; fd < STANDARD_STREAMS; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;

    // Without /dev/null a closed standard descriptor cannot be made safe: fail as a start-up
    // that cannot set up does.
    if (!fill_closed_standard_streams()) {
        return -1;
    }

    // WinMain takes a writable string, so an empty one needs storage of its own.
    char command_line[1] = {'\0'};

    // Its result becomes the exit status; only the low byte survives, so -1 is seen as 255.
    return WinMain(nullptr, nullptr, command_line, SW_SHOWDEFAULT);
}
