// Preloaded into the program by test_lost_back_buffer.py: while the file named by
// SPIRAL_NO_FRAME_MEMORY exists, memfd_create() fails with ENOMEM, as it does when the machine
// runs out of memory, so that no shared memory can be had for the frames' buffers. Without the
// variable, or while the file is missing, the call goes through.
#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int memfd_create(const char *name, unsigned int flags) {
    using MemfdCreate = int (*)(const char *, unsigned int);
    static MemfdCreate real = nullptr;
    const char *file = std::getenv("SPIRAL_NO_FRAME_MEMORY");
    if (file != nullptr && access(file, F_OK) == 0) {
        errno = ENOMEM;
        return -1;
    }
    if (real == nullptr) {
        real = reinterpret_cast<MemfdCreate>(dlsym(RTLD_NEXT, "memfd_create"));
        if (real == nullptr) {
            errno = ENOSYS;
            return -1;
        }
    }
    return real(name, flags);
}
