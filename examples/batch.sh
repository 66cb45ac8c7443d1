#!/bin/sh
# The runs of the three answer scripts, made with options instead: no
# question is asked, and the files written are those the scripts give
# (examples/expected/RUN/). Existing outputs are replaced (--force), so the
# runs can be repeated. Each run's command is shown on standard error before
# it runs. In examples/ or in a copy of it:
#
#   sh batch.sh one-file | two-files | isolates
#
# TALVIXOR names the program. Without it the script takes ../build/talvixor
# beside its own folder (examples/ in the source tree, after a build), else
# talvixor on the PATH.
set -e

case "$1" in
  one-file | two-files | isolates) ;;
  *)
    echo "usage: sh batch.sh one-file | two-files | isolates" >&2
    exit 2
    ;;
esac

if [ -n "${TALVIXOR-}" ]; then
  talvixor=$TALVIXOR
elif [ -x "$(dirname "$0")/../build/talvixor" ]; then
  talvixor=$(dirname "$0")/../build/talvixor
elif command -v talvixor >/dev/null 2>&1; then
  talvixor=talvixor
else
  echo "batch.sh: no talvixor program found: build it, or set TALVIXOR to its path" >&2
  echo "  (for instance TALVIXOR=/path/to/build/talvixor sh batch.sh $1)" >&2
  exit 2
fi

# Shows the command, then runs it.
run() {
  echo "+ $*" >&2
  "$@"
}

# The layout of friends.dat: two IDs per line, in columns 1-5 and 7-11, and
# the 20 characters after them kept; the highest legal ID is 200.
friends="--data friends.dat --target friends.new --print friends.prt
         --highest 200 --first-id 1-5 --second-id 7-11 --keep 20"

case "$1" in
  one-file)
    run "$talvixor" --force $friends
    ;;
  two-files)
    # attributes.dat: one ID per line in columns 1-5, 30 characters kept;
    # the list of IDs from friends.dat, whose links decide the isolates.
    run "$talvixor" --force $friends \
      --secondary attributes.dat --secondary-target attributes.new \
      --secondary-first-id 1-5 --secondary-keep 30 \
      --list-from primary --isolates 2-10 --link-file primary
    ;;
  isolates)
    run "$talvixor" --force $friends --isolates 2-6
    ;;
esac
