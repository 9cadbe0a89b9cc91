// One running copy per origin and browser profile, in a web page: a Web Lock named D123987X
// (navigator.locks.request with ifAvailable), which the browser holds for the tab until the
// library lets it go or the tab goes away, however it goes. Tabs of one origin share a
// profile's locks, not their files: each tab has a virtual file system of its own. So the
// running tab listens on a BroadcastChannel of the same name, and a refused tab sends it every
// line it writes to its own Log.txt, which the running tab appends to its Log.txt: the lines
// reach the running copy's log, as a refused copy's do when started beside it on the desktop.
// These are single_instance.h's primitives; single_instance.cpp logs the outcome and starts the
// log as on the desktop.
//
// LIMITATIONS: a page without the Web Locks API (an insecure origin, an old browser) cannot
//              check, and runs (Unavailable).
#include "platform/single_instance.h"
#include "log/failure.h"
#include "log/log.h"

#include <emscripten.h>

#include <string>
#include <vector>

namespace gamelib::detail {

namespace {

bool g_claimed = false;

// The JavaScript below is the page's; clang-format would break its arrow functions.
// clang-format off

// 1: claimed, held until web_lock_release(); 0: another tab holds it; -1: no Web Locks here.
EM_ASYNC_JS(int, web_lock_claim, (const char *name), {
    if (!navigator.locks || !navigator.locks.request) {
        return -1;
    }
    const lockName = UTF8ToString(name);
    return await new Promise((resolve) => {
        navigator.locks.request(lockName, {ifAvailable: true}, (lock) => {
            if (!lock) {
                resolve(0);
                return undefined;
            }
            resolve(1);
            // The lock is held while this promise is pending.
            return new Promise((release) => { Module['gamelibLockRelease'] = release; });
        }).catch(() => resolve(-1));
    });
});

EM_JS(void, web_lock_release, (), {
    if (Module['gamelibLockRelease']) {
        Module['gamelibLockRelease']();
        Module['gamelibLockRelease'] = null;
    }
});

// The running tab: append what refused tabs send to this tab's Log.txt (the working
// directory's), as a refused copy's own append would.
EM_JS(void, web_log_listen, (const char *channel_name, const char *log_name), {
    if (typeof BroadcastChannel == 'undefined') {
        return;
    }
    const channel = new BroadcastChannel(UTF8ToString(channel_name));
    const logName = UTF8ToString(log_name);
    channel.onmessage = (event) => {
        const bytes = event.data;
        if (!(bytes instanceof Uint8Array)) {
            return;
        }
        try {
            const stream = FS.open(logName, 'a');
            FS.write(stream, bytes, 0, bytes.length);
            FS.close(stream);
        } catch (error) {
            return; // no log here (it could not be made): as on the desktop, nothing is added
        }
        if (Module['onLogChanged']) {
            Module['onLogChanged']();
        }
    };
    Module['gamelibLogChannel'] = channel;
});

EM_JS(void, web_log_unlisten, (), {
    if (Module['gamelibLogChannel']) {
        Module['gamelibLogChannel'].close();
        Module['gamelibLogChannel'] = null;
    }
});

// A refused tab: from now on every line written to the log also goes to the running tab.
EM_JS(void, web_log_relay, (const char *channel_name), {
    if (typeof BroadcastChannel == 'undefined') {
        return;
    }
    const channel = new BroadcastChannel(UTF8ToString(channel_name));
    Module['gamelibLogRelay'] = (bytes) => channel.postMessage(bytes);
});

// clang-format on

} // namespace

std::vector<std::string> instance_lock_places() {
    return {"this origin's Web Locks"};
}

// The Web Lock is taken or refused in one step, and the log is the tab's own: there is no
// start-up step for another copy to come between.
StartLock instance_start_lock(const std::string &place) {
    (void)place;
    return StartLock::Taken;
}

void instance_start_unlock() {
}

InstanceClaim instance_claim(const std::string &place) {
    (void)place;
    if (g_claimed) {
        return InstanceClaim::Claimed;
    }
    switch (web_lock_claim(INSTANCE_NAME)) {
    case 1:
        g_claimed = true;
        web_log_listen(INSTANCE_NAME, LOG_FILE_NAME);
        return InstanceClaim::Claimed;
    case 0:
        // The refusal and every line before it are written to the log from here on.
        web_log_relay(INSTANCE_NAME);
        return InstanceClaim::HeldElsewhere;
    default:
        (void)failure_set("the page has no Web Locks API");
        return InstanceClaim::Unavailable;
    }
}

std::string instance_lock_name(const std::string &place) {
    return std::string(INSTANCE_NAME) + " in " + place;
}

void instance_release() {
    if (g_claimed) {
        web_log_unlisten();
        web_lock_release();
        g_claimed = false;
    }
}

} // namespace gamelib::detail
