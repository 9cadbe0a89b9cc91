// The library's operating-system needs on Windows: the performance counter as the monotonic
// clock, a waitable timer (high-resolution where the system has one) for sleeping to a
// deadline, the start directory by name, the log and image files through CreateFile (bytes as
// they are: no text-mode translation).
#include "log/failure.h"
#include "platform/platform.h"
#include "log/log.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace gamelib::detail {

namespace {

// Not in every SDK's headers: Windows 10 1803 and later; older systems refuse the flag.
constexpr DWORD TIMER_HIGH_RESOLUTION = 0x00000002; // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr std::int64_t NS_PER_TIMER_UNIT = 100;     // a waitable timer counts 100 ns units
constexpr DWORD FILE_READ_STEP = 65536;             // bytes, ReadFile request size

struct Timer {
    HANDLE handle = nullptr;
    bool tried = false;
};

Timer g_timer;
std::wstring g_start_dir; // the working directory at start-up, restored at shutdown; empty: none

// The waitable timer, made at the first sleep. Without the high-resolution kind a timer fires
// on the system's clock tick, so the tick is set to 1 ms for the rest of the process.
HANDLE deadline_timer() {
    if (!g_timer.tried) {
        g_timer.tried = true;
        g_timer.handle =
            CreateWaitableTimerExW(nullptr, nullptr, TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (g_timer.handle == nullptr) {
            (void)timeBeginPeriod(1);
            g_timer.handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        }
    }
    return g_timer.handle;
}

// Closes the handle on every return path.
struct FileHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

// A plain file on a disk: not a directory, a link or other reparse point, a pipe or a device.
bool is_plain_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info = {};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) != 0 &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Append-only access: every write lands at the end, also when two copies write. No
// FILE_SHARE_DELETE: while any copy has the log open, no other can delete it, which is how a
// copy tells a log that is being written from an old one. FILE_FLAG_OPEN_REPARSE_POINT opens a
// link planted at the name itself, which is then refused, instead of what it points at.
constexpr DWORD LOG_ACCESS = FILE_APPEND_DATA;
constexpr DWORD LOG_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD LOG_FLAGS = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// A C runtime descriptor for a log file just opened, which from then on owns the handle;
// binary, so lines end in '\n' only. -1 with the error when the open failed or the file is
// not a plain one.
int log_file_handle_to_fd(HANDLE file, int &error) {
    if (file == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
        return -1;
    }
    if (!is_plain_file(file)) {
        CloseHandle(file);
        error = ERROR_FILE_EXISTS;
        return -1;
    }
    const int fd =
        _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        error = static_cast<int>(GetLastError());
        CloseHandle(file);
        return -1;
    }
    error = 0;
    return fd;
}

} // namespace

//------------------------------------------------------------------------------------
// Time
//------------------------------------------------------------------------------------

std::int64_t monotonic_ns() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value = {};
        QueryPerformanceFrequency(&value);
        return static_cast<std::int64_t>(value.QuadPart);
    }();
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    const std::int64_t ticks = counter.QuadPart;
    // In two parts, so that ticks * 10^9 cannot overflow however long the system has run.
    return ticks / frequency * 1000000000LL + ticks % frequency * 1000000000LL / frequency;
}

void sleep_until_ns(std::int64_t deadline_ns) {
    // A relative wait to the remaining time, as often as it takes: the timer never fires
    // early, but the clock it runs on need not be the performance counter.
    HANDLE timer = deadline_timer();
    for (;;) {
        const std::int64_t remaining = deadline_ns - monotonic_ns();
        if (remaining <= 0) {
            return;
        }
        LARGE_INTEGER due = {};
        due.QuadPart = -((remaining + NS_PER_TIMER_UNIT - 1) / NS_PER_TIMER_UNIT);
        if (timer == nullptr || SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) == 0) {
            Sleep(static_cast<DWORD>((remaining + 999999) / 1000000));
            continue;
        }
        (void)WaitForSingleObject(timer, INFINITE);
    }
}

//------------------------------------------------------------------------------------
// Working directory
//------------------------------------------------------------------------------------

void start_directory_record() {
    g_start_dir.clear();
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return;
    }
    std::wstring dir(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, dir.data());
    if (length == 0 || length >= size) {
        return;
    }
    dir.resize(length);
    g_start_dir = dir;
}

void start_directory_restore() {
    if (!g_start_dir.empty()) {
        (void)SetCurrentDirectoryW(g_start_dir.c_str());
        g_start_dir.clear();
    }
}

//------------------------------------------------------------------------------------
// Log file
//------------------------------------------------------------------------------------

namespace {

int open_log(DWORD disposition, int &error) {
    return log_file_handle_to_fd(
        CreateFileA(LOG_FILE_NAME, LOG_ACCESS, LOG_SHARE, nullptr, disposition, LOG_FLAGS, nullptr),
        error);
}

} // namespace

// No signal for a file-size limit here.
void resource_limits_as_errors() {
}

int log_file_start(LogOpen how, int &error, char *kept) {
    kept[0] = '\0';
    if (how == LogOpen::Fresh) {
        // DeleteFileA removes a file or a link itself and refuses a directory, and a log that
        // another copy has open (sharing violation), which is then added to.
        if (DeleteFileA(LOG_FILE_NAME) == 0) {
            const DWORD deleted = GetLastError();
            if (deleted == ERROR_SHARING_VIOLATION) {
                how = LogOpen::Keep;
            } else if (deleted != ERROR_FILE_NOT_FOUND) {
                error = static_cast<int>(deleted);
                return -1;
            }
        }
    }
    if (how == LogOpen::Keep) {
        const int fd = open_log(OPEN_EXISTING, error);
        if (fd >= 0 || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)) {
            return fd;
        }
    }
    const int fd = open_log(CREATE_NEW, error);
    // Another copy made one between the delete and this: it is that copy's, and added to.
    return fd < 0 && error == ERROR_FILE_EXISTS ? open_log(OPEN_EXISTING, error) : fd;
}

bool log_file_write(int fd, const char *data, std::size_t size, int &error) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    while (size > 0) {
        DWORD written = 0;
        const DWORD step = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        if (WriteFile(file, data, step, &written, nullptr) == 0) {
            error = static_cast<int>(GetLastError());
            return false;
        }
        if (written == 0) {
            error = ERROR_DISK_FULL;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

void log_file_close(int fd) {
    (void)_close(fd);
}

void system_error_text(int error, char *text, std::size_t size) {
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, static_cast<DWORD>(size), nullptr);
    std::size_t end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == '.')) {
        text[--end] = '\0';
    }
    if (end == 0) {
        std::snprintf(text, size, "error %d", error);
    }
}

void working_directory_text(char *text, std::size_t size) {
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(size), text);
    if (length == 0 || length >= size) {
        std::snprintf(text, size, "%s", "the working directory");
    }
}

//------------------------------------------------------------------------------------
// Image files
//------------------------------------------------------------------------------------

FileRead read_regular_file(const char *path, std::uint64_t max_bytes,
                           std::vector<std::uint8_t> &bytes) {
    FileHandle file;
    // Backup semantics let a directory open too, so that it can be told apart below.
    file.handle = CreateFileA(
        path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file.handle == INVALID_HANDLE_VALUE) {
        (void)system_failure("cannot open", static_cast<int>(GetLastError()));
        return FileRead::CannotOpen;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(file.handle) != FILE_TYPE_DISK) {
        (void)failure_set("not a regular file");
        return FileRead::CannotOpen;
    }
    if (GetFileInformationByHandle(file.handle, &info) == 0) {
        (void)system_failure("cannot stat", static_cast<int>(GetLastError()));
        return FileRead::CannotOpen;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        (void)failure_set("is a directory");
        return FileRead::CannotOpen;
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes) {
        return FileRead::TooLarge;
    }

    // The size is only a hint: the file may grow or shrink while it is read, so the limit is
    // enforced on what ReadFile actually delivers.
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(size) + FILE_READ_STEP);
    std::size_t filled = 0;
    for (;;) {
        if (filled > max_bytes) {
            return FileRead::TooLarge;
        }
        bytes.resize(filled + FILE_READ_STEP);
        DWORD got = 0;
        if (ReadFile(file.handle, bytes.data() + filled, FILE_READ_STEP, &got, nullptr) == 0) {
            (void)system_failure("cannot read", static_cast<int>(GetLastError()));
            return FileRead::CannotOpen;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    bytes.resize(filled);
    return FileRead::Ok;
}

} // namespace gamelib::detail
