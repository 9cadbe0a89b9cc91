// find_window CLASS: looks for a top-level window of that class from another process, as a
// second copy of the program does, and prints "TITLE|CLIENT_WIDTH|CLIENT_HEIGHT|STYLE". Exits 1
// when there is none.
#include <windows.h>

#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: find_window CLASS\n");
        return 2;
    }
    HWND window = FindWindowA(argv[1], nullptr);
    if (window == nullptr) {
        return 1;
    }
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    RECT client = {};
    GetClientRect(window, &client);
    printf("%s|%ld|%ld|%08lx\n", title, client.right - client.left, client.bottom - client.top,
           static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)));
    return 0;
}
