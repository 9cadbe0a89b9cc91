// One copy per user: the lock is held while its holder lives and gone when it dies; its place
// comes from the user's identity, whatever the environment says; and a place that is not a
// private directory of this user's (made first by another user, a link, open to others, or
// with something else than a file at the lock's name) is never written through, is said on
// stderr and in the log, and the next place is used.
#include "instance_fixture.h"
#include "log/failure.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace gamelib::detail;
using fixture::ChildProcess;

constexpr uid_t NOBODY = 65534;

// A child that claims the lock in `place` and keeps it: reports 'y' when it got it.
ChildProcess holder(const std::string &place) {
    return ChildProcess([place](const ChildProcess::Report &report) {
        report(instance_claim(place) == InstanceClaim::Claimed ? 'y' : 'n');
    });
}

TEST(SingleInstance, HeldWhileTheHolderLivesAndFreedWhenItIsKilled) {
    fixture::ScratchDir dir;
    const std::string place = make_private_dir(dir.file("place"));
    ChildProcess other = holder(place);
    ASSERT_EQ(other.first(), 'y');
    EXPECT_EQ(instance_claim(place), InstanceClaim::HeldElsewhere);
    other.kill();
    EXPECT_EQ(instance_claim(place), InstanceClaim::Claimed) << failure_reason();
    instance_release();
}

TEST(SingleInstance, ReleaseLetsTheNextCopyStart) {
    fixture::ScratchDir dir;
    const std::string place = make_private_dir(dir.file("place"));
    ASSERT_EQ(instance_claim(place), InstanceClaim::Claimed) << failure_reason();
    instance_release();
    ChildProcess other = holder(place);
    EXPECT_EQ(other.first(), 'y');
}

// Two launchers that set different variables still give one user one place.
TEST(SingleInstance, PlacesComeFromTheUserNotTheEnvironment) {
    fixture::ScratchDir dir;
    const std::vector<std::string> names = {"XDG_RUNTIME_DIR", "HOME", "TMPDIR", "USER"};
    std::vector<std::pair<std::string, std::unique_ptr<std::string>>> saved;
    for (const std::string &name : names) {
        const char *value = std::getenv(name.c_str());
        saved.emplace_back(name, value != nullptr ? std::make_unique<std::string>(value) : nullptr);
    }
    for (const std::string &name : names) {
        setenv(name.c_str(), dir.path().c_str(), 1);
    }
    const std::vector<std::string> set = instance_lock_places();
    for (const std::string &name : names) {
        unsetenv(name.c_str());
    }
    const std::vector<std::string> unset = instance_lock_places();
    for (const auto &[name, value] : saved) {
        if (value != nullptr) {
            setenv(name.c_str(), value->c_str(), 1);
        }
    }
    EXPECT_EQ(set, unset);
    ASSERT_FALSE(unset.empty());
    EXPECT_EQ(unset.back(), "/tmp/gamelib-" + std::to_string(geteuid()));
    for (const std::string &place : unset) {
        EXPECT_EQ(place.find(dir.path()), std::string::npos) << place;
    }
}

// Another user cannot take this user's lock: as nobody, the place is not theirs.
TEST(SingleInstance, AnotherUserCannotUseThePlace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become another user";
    }
    fixture::ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string place = make_private_dir(dir.file("place"));
    ChildProcess other([place](const ChildProcess::Report &report) {
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) {
            report('?');
            return;
        }
        report(instance_start_lock(place) == StartLock::Taken ? 'y' : 'n');
        report(instance_claim(place) == InstanceClaim::Claimed ? 'y' : 'n');
    });
    ASSERT_NE(other.first(), '?') << "cannot become nobody";
    EXPECT_EQ(other.first(), 'n') << "nobody took the start lock in root's place";
    EXPECT_EQ(other.next(), 'n') << "nobody took root's lock";
    EXPECT_EQ(instance_claim(place), InstanceClaim::Claimed) << failure_reason();
    instance_release();
}

//------------------------------------------------------------------------------------
// Places that cannot hold the lock
//------------------------------------------------------------------------------------

// Everything below `path`, with what each link points at: what a run must leave as it was.
std::vector<std::string> contents(const std::string &path) {
    std::vector<std::string> found;
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        return {"link to " + std::filesystem::read_symlink(path, error).string()};
    }
    if (!std::filesystem::is_directory(path, error)) {
        return {std::filesystem::exists(path, error) ? "not a directory" : "nothing"};
    }
    for (const auto &entry : std::filesystem::recursive_directory_iterator(path, error)) {
        std::string name = entry.path().string();
        // A start lock made beside a planted lock file is this user's own, in a private place.
        if (entry.is_regular_file() && name.size() > 6 &&
            name.compare(name.size() - 6, 6, ".start") == 0) {
            continue;
        }
        if (entry.is_symlink()) {
            name += " -> " + std::filesystem::read_symlink(entry.path(), error).string();
        }
        found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

struct BadPlace {
    const char *name;
    // Makes the place at `path` (in a scratch directory that also holds `elsewhere`, a private
    // directory of this user's); false when it cannot be made here.
    bool (*make)(const std::string &path, const std::string &elsewhere);
    const char *why; // what the line says of it
};

void PrintTo(const BadPlace &c, std::ostream *os) {
    *os << c.name;
}

bool dir_with_mode(const std::string &path, mode_t mode) {
    return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0;
}

// Something other than a file at the name a lock file of `place` takes.
bool private_dir_with(const std::string &path, const char *suffix,
                      bool (*plant)(const std::string &at, const std::string &elsewhere),
                      const std::string &elsewhere) {
    if (mkdir(path.c_str(), 0700) != 0) {
        return false;
    }
    std::string at = instance_lock_name(path);
    at = at.substr(0, at.size() - std::string(".lock").size()) + suffix;
    return plant(at, elsewhere);
}

bool fifo(const std::string &at, const std::string &) {
    return mkfifo(at.c_str(), 0600) == 0;
}

const BadPlace BAD_PLACES[] = {
    {"open_to_others",
     [](const std::string &p, const std::string &) { return dir_with_mode(p, 0755); },
     "other users may enter it (mode 755)"},
    {"open_to_the_group",
     [](const std::string &p, const std::string &) { return dir_with_mode(p, 0770); },
     "other users may enter it (mode 770)"},
    {"made_first_by_another_user",
     [](const std::string &p, const std::string &) {
         return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 &&
                chown(p.c_str(), NOBODY, NOBODY) == 0;
     },
     "it belongs to user 65534"},
    {"link_to_a_private_directory",
     [](const std::string &p, const std::string &elsewhere) {
         return symlink(elsewhere.c_str(), p.c_str()) == 0;
     },
     "it is a link"},
    {"a_file",
     [](const std::string &p, const std::string &) {
         fixture::write_file(p, {'x'});
         return true;
     },
     "it is not a directory"},
    {"missing_parent",
     [](const std::string &p, const std::string &) { return rmdir(p.c_str()) != 0; },
     "cannot make it: No such file or directory"},
    {"fifo_at_the_lock_file",
     [](const std::string &p, const std::string &e) {
         return private_dir_with(p, ".lock", fifo, e);
     },
     ".lock is not a regular file"},
    {"link_at_the_lock_file",
     [](const std::string &p, const std::string &elsewhere) {
         return private_dir_with(
             p, ".lock",
             [](const std::string &at, const std::string &to) {
                 fixture::write_file(to + "/precious", {'k', 'e', 'e', 'p'});
                 return symlink((to + "/precious").c_str(), at.c_str()) == 0;
             },
             elsewhere);
     },
     ".lock is a link"},
    {"fifo_at_the_start_file",
     [](const std::string &p, const std::string &e) {
         return private_dir_with(p, ".start", fifo, e);
     },
     ".start is not a regular file"},
};

class BadPlaceTest : public InstanceTest, public ::testing::WithParamInterface<BadPlace> {};

TEST_P(BadPlaceTest, IsSaidAndPassedOverAndLeftAsItWas) {
    const BadPlace &c = GetParam();
    const std::string elsewhere = make_private_dir(scratch_.file("elsewhere"));
    const std::string bad =
        c.name == std::string("missing_parent") ? scratch_.file("no/place") : scratch_.file("bad");
    if (!c.make(bad, elsewhere)) {
        GTEST_SKIP() << "cannot make this place here (needs root)";
    }
    const std::string good = make_private_dir(scratch_.file("good"));
    const std::vector<std::string> bad_before = contents(bad);
    const std::vector<std::string> elsewhere_before = contents(elsewhere);
    const std::string precious_before = fixture::read_file(elsewhere + "/precious");

    // With a good place after it: that one holds the lock.
    fixture::StderrCapture capture;
    EXPECT_EQ(instance_start({bad, good}), InstanceClaim::Claimed);
    const std::string said = capture.finish();
    const std::string line_start = "gamelib: cannot keep the one-copy lock in " + bad + " (";
    EXPECT_EQ(said.rfind(line_start, 0), 0u) << said;
    EXPECT_NE(said.find(c.why), std::string::npos) << said;
    const std::string then = "); trying " + good + "\n";
    EXPECT_TRUE(said.size() > then.size() &&
                said.compare(said.size() - then.size(), then.size(), then) == 0)
        << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "more than one line:\n" << said;
    EXPECT_NE(fixture::read_file("Log.txt").find(said), std::string::npos)
        << "not in Log.txt:\n"
        << fixture::read_file("Log.txt");
    struct stat lock {};
    EXPECT_EQ(lstat(instance_lock_name(good).c_str(), &lock), 0) << "no lock in the good place";
    instance_release();
    log_close();

    // Alone: the copy runs without the check, and says so.
    fixture::StderrCapture alone;
    EXPECT_EQ(instance_start({bad}), InstanceClaim::Unavailable);
    const std::string said_alone = alone.finish();
    EXPECT_NE(said_alone.find("); running without the check for another copy\n"), std::string::npos)
        << said_alone;

    EXPECT_EQ(contents(bad), bad_before) << "something was made or removed in the bad place";
    EXPECT_EQ(contents(elsewhere), elsewhere_before) << "written through a link";
    EXPECT_EQ(fixture::read_file(elsewhere + "/precious"), precious_before);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadPlaceTest, ::testing::ValuesIn(BAD_PLACES),
                         [](const auto &info) { return std::string(info.param.name); });

//------------------------------------------------------------------------------------
// Places that change while a copy runs
//------------------------------------------------------------------------------------

// The user's first place, as it is when the running copy starts and as it is changed while it
// runs; a copy started then must still be refused.
struct ChangedPlace {
    const char *name;
    mode_t mode_at_start;                     // of the first place
    bool (*change)(const std::string &first); // done while the running copy runs
    bool read_only_for_the_next;              // the next copy sees the first place read-only
};

void PrintTo(const ChangedPlace &c, std::ostream *os) {
    *os << c.name;
}

// The first place, as this process alone sees it from now on: bound read-only over itself in
// a mount namespace of its own. False when this system lets no process have one.
bool read_only_view(const std::string &place) {
    if (unshare(CLONE_NEWNS) != 0 &&
        (geteuid() == 0 || unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)) {
        return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(place.c_str(), place.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount(nullptr, place.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

const ChangedPlace CHANGED_PLACES[] = {
    {"opened_to_others", 0700,
     [](const std::string &first) { return chmod(first.c_str(), 0755) == 0; }, false},
    {"made_private", 0755, [](const std::string &first) { return chmod(first.c_str(), 0700) == 0; },
     false},
    {"removed", 0700,
     [](const std::string &first) {
         std::error_code error;
         return std::filesystem::remove_all(first, error) > 0;
     },
     false},
    {"replaced_by_a_link", 0700,
     [](const std::string &first) {
         return rename(first.c_str(), (first + ".moved").c_str()) == 0 &&
                symlink((first + ".moved").c_str(), first.c_str()) == 0;
     },
     false},
    {"read_only_for_the_next_copy", 0700, [](const std::string &) { return true; }, true},
};

class ChangedPlaceTest : public InstanceTest, public ::testing::WithParamInterface<ChangedPlace> {};

TEST_P(ChangedPlaceTest, NextCopyIsStillRefused) {
    const ChangedPlace &c = GetParam();
    const std::string first = make_private_dir(scratch_.file("home-place"));
    ASSERT_EQ(chmod(first.c_str(), c.mode_at_start), 0);
    const std::vector<std::string> places = {first, make_private_dir(scratch_.file("tmp-place"))};
    ChildProcess running([places](const ChildProcess::Report &report) {
        log_close();
        fixture::StderrCapture quiet;
        report(instance_start(places) == InstanceClaim::Claimed ? 'y' : 'n');
    });
    ASSERT_EQ(running.first(), 'y');
    ASSERT_TRUE(c.change(first)) << "cannot change the place here";

    ChildProcess next([places, &c](const ChildProcess::Report &report) {
        if (c.read_only_for_the_next && !read_only_view(places[0])) {
            report('?');
            return;
        }
        log_close();
        fixture::StderrCapture quiet;
        const InstanceClaim claim = instance_start(places);
        report(claim == InstanceClaim::HeldElsewhere ? 'r'
               : claim == InstanceClaim::Claimed     ? 'c'
                                                     : 'u');
    });
    if (next.first() == '?') {
        GTEST_SKIP() << "no mount namespace for a read-only view here";
    }
    EXPECT_EQ(next.first(), 'r') << "c: ran beside the running copy, u: ran without the check";
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedPlaceTest, ::testing::ValuesIn(CHANGED_PLACES),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
