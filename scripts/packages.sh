# shellcheck shell=bash
# packages.sh: sourced by scripts/run.sh, scripts/test.sh and bench/run.sh, each of which keeps
# its own PACKAGES list.
#
# install_missing_packages PACKAGE...: on Debian or Ubuntu, install those of the named Debian
# packages that are not installed yet (as root, or through sudo), running apt-get update first
# only when something is missing. A fresh machine may still be running its own package jobs, so
# apt-get waits up to 5 minutes for the dpkg lock and the update is tried three times. Elsewhere
# it only names the packages. apt's output goes to stderr. Needs the caller's say() for its
# messages.
#
# install_missing_packages --keep-installed PACKAGE...: the same, but apt-get's simulation of the
# install runs first, and an install that would remove any installed package is refused (exit
# 1, naming them) before anything is changed. For another architecture's packages, whose shared
# libraries must be the very versions of the machine's own, which apt may upgrade but must not
# take away.

install_missing_packages() {
    local keep_installed=0
    if [[ "${1:-}" == --keep-installed ]]; then
        keep_installed=1
        shift
    fi
    if ! command -v dpkg-query >/dev/null 2>&1; then
        say "not a Debian-based system: make sure $* (or their equivalents) are installed"
        return 0
    fi
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if ((${#missing[@]} == 0)); then
        return 0
    fi
    local apt_get=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null 2>&1; then
            say "missing packages: ${missing[*]}; install them as root (there is no sudo here)"
            exit 1
        fi
        apt_get=(sudo "${apt_get[@]}")
    fi
    say "installing ${missing[*]}"
    local attempt
    for attempt in 1 2 3; do
        if "${apt_get[@]}" update >&2; then
            break
        fi
        if ((attempt == 3)); then
            say "apt-get update kept failing"
            exit 1
        fi
        say "apt-get update failed (attempt $attempt of 3); trying again"
        sleep 5
    done
    if ((keep_installed)); then
        local simulation removed
        simulation="$("${apt_get[@]}" install --simulate --no-install-recommends "${missing[@]}")" || {
            say "apt-get cannot install ${missing[*]}"
            exit 1
        }
        removed="$(awk '$1 == "Remv" { printf " %s", $2 }' <<<"$simulation")"
        if [[ -n "$removed" ]]; then
            say "installing ${missing[*]} would remove:$removed; not installing"
            exit 1
        fi
    fi
    "${apt_get[@]}" install -y --no-install-recommends "${missing[@]}" >&2
}
