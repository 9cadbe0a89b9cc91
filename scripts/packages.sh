# packages.sh: sourced by scripts/run.sh and bench/run.sh.
#
# install_missing_packages PACKAGE...: on Debian or Ubuntu, install those of the named Debian
# packages that are not installed yet (as root, or through sudo), running apt-get update first
# only when something is missing. Elsewhere it only names them. apt's output goes to stderr.
# Needs the caller's say() for its messages.

install_missing_packages() {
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
    local sudo=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null 2>&1; then
            say "missing packages: ${missing[*]}; install them as root (there is no sudo here)"
            exit 1
        fi
        sudo=(sudo)
    fi
    say "installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}" >&2
}
