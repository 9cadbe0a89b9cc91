# shellcheck shell=bash
# options.sh: sourced by the build and release scripts (build-windows.sh, build-web.sh,
# build-arm64.sh, package.sh) for their command lines.
#
# parse_options HANDLER ARGUMENT...: -h or --help prints the calling script's header comment
# (its lines from the second up to `set -euo`) and exits 0; every other argument goes to
# HANDLER, a function of the caller's that sets what the option means and returns non-zero for
# one it does not know, which ends the script with status 2. Needs the caller's say().

parse_options() {
    local handler="$1" argument
    shift
    for argument in "$@"; do
        case "$argument" in
        -h | --help)
            sed -n '2,/^set -euo/p' "${BASH_SOURCE[1]}" | sed '$d; s/^# \{0,1\}//'
            exit 0
            ;;
        *)
            if ! "$handler" "$argument"; then
                say "unknown option $argument (try --help)"
                exit 2
            fi
            ;;
        esac
    done
}
