#!/bin/sh
# The runs of the three answer scripts, made with options instead: no
# question is asked, and the files written are those the scripts give
# (examples/expected/RUN/). Existing outputs are replaced (--force), so the
# runs can be repeated. From a copy of examples/:
#
#   sh batch.sh one-file | two-files | isolates
#
# TALVIXOR names the program (default: talvixor, found on the PATH).
set -e
talvixor=${TALVIXOR:-talvixor}

# The layout of friends.dat: two IDs per line, in columns 1-5 and 7-11, and
# the 20 characters after them kept; the highest legal ID is 200.
friends="--data friends.dat --target friends.new --print friends.prt
         --highest 200 --first-id 1-5 --second-id 7-11 --keep 20"

case "$1" in
  one-file)
    "$talvixor" --force $friends
    ;;
  two-files)
    # attributes.dat: one ID per line in columns 1-5, 30 characters kept;
    # the list of IDs from friends.dat, whose links decide the isolates.
    "$talvixor" --force $friends \
      --secondary attributes.dat --secondary-target attributes.new \
      --secondary-first-id 1-5 --secondary-keep 30 \
      --list-from primary --isolates 2-10 --link-file primary
    ;;
  isolates)
    "$talvixor" --force $friends --isolates 2-6
    ;;
  *)
    echo "usage: sh batch.sh one-file | two-files | isolates" >&2
    exit 2
    ;;
esac
