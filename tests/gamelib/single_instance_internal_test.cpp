// One copy per user: the lock is held while its holder lives, gone when it dies, and a lock
// directory that is not private to this user is never trusted.
#include "platform/single_instance.h"
#include "support/png_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace gamelib::detail;

// Fork a child that takes the lock, reports through a pipe, and waits to be killed.
pid_t hold_lock_in_child(const std::string &dir) {
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    pid_t child = fork();
    if (child == 0) {
        char result = instance_claim(dir) == InstanceClaim::Claimed ? 'y' : 'n';
        (void)write(ready[1], &result, 1);
        pause();
        _exit(0);
    }
    char result = 0;
    (void)read(ready[0], &result, 1);
    close(ready[0]);
    close(ready[1]);
    return result == 'y' ? child : -1;
}

TEST(SingleInstance, HeldWhileTheHolderLivesAndFreedWhenItIsKilled) {
    fixture::ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    pid_t holder = hold_lock_in_child(dir.path());
    ASSERT_GT(holder, 0);
    EXPECT_EQ(instance_claim(dir.path()), InstanceClaim::HeldElsewhere);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(instance_claim(dir.path()), InstanceClaim::Claimed);
    instance_release();
}

TEST(SingleInstance, ReleaseLetsTheNextCopyStart) {
    fixture::ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    ASSERT_EQ(instance_claim(dir.path()), InstanceClaim::Claimed);
    instance_release();
    pid_t holder = hold_lock_in_child(dir.path());
    EXPECT_GT(holder, 0);
    if (holder > 0) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
}

TEST(SingleInstance, DirectoryOthersCanWriteIsNotTrusted) {
    fixture::ScratchDir dir;
    for (mode_t mode : {0777, 0755, 0770}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(dir.path().c_str(), mode), 0);
        EXPECT_EQ(instance_claim(dir.path()), InstanceClaim::Unavailable);
    }
    EXPECT_EQ(instance_claim(dir.file("missing")), InstanceClaim::Unavailable);
}

TEST(SingleInstance, LockDirectoryIsPrivateToTheUser) {
    std::string dir = instance_lock_dir();
    struct stat info {};
    ASSERT_EQ(lstat(dir.c_str(), &info), 0) << dir;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}

} // namespace
