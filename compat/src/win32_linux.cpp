// win32_linux.cpp: the Linux versions of the Windows calls declared in compat/win32.h -
// the console the program opens, and the full path of a file name.
//
// DEPENDENCIES: POSIX (getcwd, isatty) and the C++ standard library.
// LIMITATIONS:  no real console window: the inherited standard streams stand in for it.
//               Paths are resolved by text alone; symbolic links are not followed, and
//               drive letters, UNC names and the Windows rules for trailing dots and
//               spaces in file names do not exist here.
#include "compat/win32.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <strings.h>
#include <unistd.h>

namespace {

//------------------------------------------------------------------------------------
// Helpers
//------------------------------------------------------------------------------------

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The working directory at any length: getcwd() only fails with ERANGE while the buffer is
// too small, so grow it until the path fits. False when the directory cannot be named at
// all (deleted, or unreachable from this process).
bool read_working_directory(std::string &cwd) {
    constexpr std::size_t MAX_CWD_BUFFER = std::size_t{1} << 30; // bytes; far beyond any real path
    std::vector<char> buffer(256, '\0');
    while (buffer.size() <= MAX_CWD_BUFFER) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            cwd.assign(buffer.data());
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    return false;
}

} // namespace

//------------------------------------------------------------------------------------
// Console
//------------------------------------------------------------------------------------

BOOL WINAPI AllocConsole(void) {
    // A process started from a terminal, a pipe or a file already has its console streams;
    // replacing them would hide the program's output from whoever redirected it.
    return TRUE;
}

errno_t freopen_s(FILE **out, const char *path, const char *mode, FILE *stream) {
    if (out == nullptr) {
        return EINVAL;
    }
    if (path == nullptr || mode == nullptr || stream == nullptr) {
        *out = nullptr;
        return EINVAL;
    }

    // Windows device names ignore case. The console devices map onto the stream itself:
    // reopening /dev/tty instead would pull redirected output back onto the terminal.
    if (strcasecmp(path, "CONIN$") == 0) {
        *out = stream;
        return 0;
    }
    if (strcasecmp(path, "CONOUT$") == 0) {
        // A console shows every character as it is written; a terminal through stdio only
        // shows whole lines. Pipes and files keep their buffering, which is what makes
        // redirected output cheap. isatty() sets errno when it says no; the caller asked
        // for nothing that could fail, so keep errno as it was.
        const int saved_errno = errno;
        if (isatty(fileno(stream)) != 0) {
            fflush(stream);
            setvbuf(stream, nullptr, _IONBF, 0);
        }
        errno = saved_errno;
        *out = stream;
        return 0;
    }

    errno = 0;
    FILE *reopened = freopen(path, mode, stream);
    if (reopened == nullptr) {
        *out = nullptr;
        return errno != 0 ? errno : EINVAL;
    }
    *out = reopened;
    return 0;
}

//------------------------------------------------------------------------------------
// Paths
//------------------------------------------------------------------------------------

DWORD compat::full_path(const char *cwd, const char *name, DWORD buffer_length, char *buffer,
                        char **file_part) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }

    const bool absolute = is_separator(name[0]);
    if (!absolute && (cwd == nullptr || !is_separator(cwd[0]))) {
        return 0;
    }

    // Walk the components of cwd and then name as one sequence. The result always starts
    // at the root, so ".." can drop at most what was added and never climbs above "/".
    std::string path;
    const auto append_components = [&path](const char *text) {
        const char *p = text;
        while (*p != '\0') {
            while (is_separator(*p)) {
                ++p;
            }
            const char *start = p;
            while (*p != '\0' && !is_separator(*p)) {
                ++p;
            }
            const std::size_t length = static_cast<std::size_t>(p - start);
            if (length == 0 || (length == 1 && start[0] == '.')) {
                continue;
            }
            if (length == 2 && start[0] == '.' && start[1] == '.') {
                const std::size_t last = path.rfind('/');
                path.resize(last == std::string::npos ? 0 : last);
                continue;
            }
            path += '/';
            path.append(start, length);
        }
    };
    if (!absolute) {
        append_components(cwd);
    }
    append_components(name);

    // Windows keeps a separator that ends the name ("data\" names the folder itself), and
    // the root is always written as a separator.
    if (path.empty() || is_separator(name[std::strlen(name) - 1])) {
        path += '/';
    }

    // The size is reported in a DWORD; a path that cannot be counted in one is a failure.
    if (path.size() >= std::numeric_limits<DWORD>::max()) {
        return 0;
    }
    const DWORD needed = static_cast<DWORD>(path.size() + 1);
    if (buffer == nullptr || needed > buffer_length) {
        return needed;
    }

    std::memcpy(buffer, path.c_str(), path.size() + 1);
    if (file_part != nullptr) {
        *file_part = path.back() == '/' ? nullptr : buffer + path.rfind('/') + 1;
    }
    return needed - 1;
}

DWORD WINAPI GetFullPathNameA(LPCSTR name, DWORD buffer_length, LPSTR buffer, LPSTR *file_part) {
    if (name == nullptr || name[0] == '\0') {
        return 0;
    }
    // An absolute name does not depend on where the process stands, so only a relative one
    // needs the working directory (and can fail for want of it).
    if (is_separator(name[0])) {
        return compat::full_path(nullptr, name, buffer_length, buffer, file_part);
    }
    std::string cwd;
    if (!read_working_directory(cwd)) {
        return 0;
    }
    return compat::full_path(cwd.c_str(), name, buffer_length, buffer, file_part);
}
