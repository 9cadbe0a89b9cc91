// read_console EXE_NAME OUT_FILE: attaches to the console of the running process of that
// executable name (the first that attaches, where several are listed) and writes its screen
// buffer to OUT_FILE, one row a line with the trailing blanks cut, followed by a last line
// "cursor ROW COLUMN". Exits 1, saying why on stderr, when no such process runs or its console
// cannot be read. A window test reads the program's console this way, as a person reads the
// console window.
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Every process of that executable name, in the order the system lists them.
std::vector<DWORD> find_processes(const char *exe_name) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, exe_name) == 0) {
            found.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return found;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: read_console EXE_NAME OUT_FILE\n");
        return 2;
    }
    const std::vector<DWORD> pids = find_processes(argv[1]);
    if (pids.empty()) {
        fprintf(stderr, "read_console: no process %s\n", argv[1]);
        return 1;
    }
    // A copy that is ending can still be listed: take the first whose console attaches.
    FreeConsole();
    DWORD attached = 0;
    for (DWORD pid : pids) {
        if (AttachConsole(pid)) {
            attached = pid;
            break;
        }
        fprintf(stderr, "read_console: cannot attach to the console of process %lu (error %lu)\n",
                static_cast<unsigned long>(pid), static_cast<unsigned long>(GetLastError()));
    }
    if (attached == 0) {
        return 1;
    }
    HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        fprintf(stderr, "read_console: cannot read the screen buffer of process %lu (error %lu)\n",
                static_cast<unsigned long>(attached), static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::string text;
    std::vector<char> row(static_cast<size_t>(info.dwSize.X));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD read = 0;
        COORD at = {0, y};
        if (!ReadConsoleOutputCharacterA(screen, row.data(), static_cast<DWORD>(row.size()), at,
                                         &read)) {
            return 1;
        }
        while (read > 0 && (row[read - 1] == ' ' || row[read - 1] == '\0')) {
            --read;
        }
        text.append(row.data(), read);
        text += '\n';
    }
    text += "cursor " + std::to_string(info.dwCursorPosition.Y) + " " +
            std::to_string(info.dwCursorPosition.X) + "\n";
    FILE *out = fopen(argv[2], "wb");
    if (out == nullptr) {
        return 1;
    }
    fwrite(text.data(), 1, text.size(), out);
    fclose(out);
    return 0;
}
