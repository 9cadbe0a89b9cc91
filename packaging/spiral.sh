#!/bin/sh
# spiral: starts the installed program in the user's data directory, $XDG_DATA_HOME/spiral
# (~/.local/share/spiral by default), made on the first start: the program reads its sprite
# sheet from data/ and writes Log.txt in its working directory, and data/ there is a link to
# the installed one. A data/ the user put there is left as it is. The program's exit status is
# this script's.
set -eu

data_home="${XDG_DATA_HOME:-}"
# A relative (or empty) XDG_DATA_HOME is to be ignored.
case "$data_home" in
/*) ;;
*) data_home="$HOME/.local/share" ;;
esac
dir="$data_home/spiral"
mkdir -p "$dir"
if [ -L "$dir/data" ] || [ ! -e "$dir/data" ]; then
    ln -sfn /usr/share/spiral/data "$dir/data"
fi
cd "$dir"
exec /usr/libexec/spiral/spiral "$@"
