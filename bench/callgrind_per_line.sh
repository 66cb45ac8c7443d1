#!/usr/bin/env bash
# Instructions per data line of a whole run, both passes together, counted
# by valgrind's callgrind: the instructions of a run on a large file less
# those of a run on a small one, over the lines between (the fixed cost of
# the dialogues and tables drops out). Builds nothing; see bench/README.md.
#
#   bench/callgrind_per_line.sh [-t TALVIXOR] [-g GEN_DATA] [-l LARGE] [-s SMALL]
#                               [-n FUNCTIONS] [-d WORKDIR] [-k]
#
#   -t  the program (default build/talvixor of this checkout)
#   -g  the data generator (default: bench/gen_data beside the program)
#   -l  lines of the large file (default 100000: 3.4 MB, read in one piece)
#   -s  lines of the small file (default 50000: both read in one piece, with
#       about the same IDs retained, so the print table drops out too)
#   -n  functions of the large run to list, most instructions first (default 12)
#   -d  directory for the files (default: a new one under /tmp)
#   -k  keep the directory, with the callgrind files cg.large and cg.small
#       (`callgrind_annotate cg.large`; with --dump-instr=yes for the
#       instructions one by one)
set -euo pipefail

talvixor="$(dirname "$0")/../build/talvixor"
gen=""
large=100000
small=50000
functions=12
workdir=""
keep=0
while getopts "t:g:l:s:n:d:kh" opt; do
  case $opt in
    t) talvixor=$OPTARG ;;
    g) gen=$OPTARG ;;
    l) large=$OPTARG ;;
    s) small=$OPTARG ;;
    n) functions=$OPTARG ;;
    d) workdir=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '2,19p' "${BASH_SOURCE[0]}"; exit 2 ;;
  esac
done
talvixor=$(realpath "$talvixor")
[[ -n $gen ]] || gen="$(dirname "$talvixor")/bench/gen_data"
for f in "$talvixor" "$gen"; do
  [[ -x $f ]] || { echo "not an executable: $f" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }

if [[ -z $workdir ]]; then
  workdir=$(mktemp -d /tmp/talvixor_callgrind.XXXXXX)
else
  mkdir -p "$workdir"
fi
workdir=$(realpath "$workdir")
[[ $keep -eq 1 ]] || trap 'rm -rf "$workdir"' EXIT
cd "$workdir"

# The answers of the whole-run benchmark: one data file, 2 IDs in columns
# 1-5 and 7-11, 20 kept characters, no isolate removal.
answers() { printf '\nN\n%s\nt.out\np.out\n30000\n\n2\n1\n5\n7\n11\n20\n2\n' "$1"; }
total() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }

for which in large small; do
  lines=${!which}
  "$gen" "$lines" "$which.txt"
  rm -f t.out p.out
  answers "$which.txt" |
    valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="cg.$which" \
      "$talvixor" >/dev/null 2>"valgrind.$which"
done
il=$(total cg.large) is=$(total cg.small)
echo "talvixor: $talvixor"
echo "instructions: $il for $large lines, $is for $small lines"
awk -v a="$il" -v b="$is" -v l="$large" -v s="$small" \
  'BEGIN { printf "per data line, both passes: %.1f\n", (a - b) / (l - s) }'
if [[ $functions -gt 0 ]] && command -v callgrind_annotate >/dev/null; then
  # Self instructions per function, named without arguments and library.
  by_function() {
    callgrind_annotate "$1" 2>/dev/null |
      sed -n -E 's/^ *([0-9,]+) \([ 0-9.]+%\) +(\?\?\?:)?(.*)$/\1 \3/p' |
      awk 'NR > 1 { v = $1; gsub(",", "", v); $1 = ""; name = substr($0, 2)
        sub(/ \[.*$/, "", name); gsub(/\(anonymous namespace\)::/, "", name)
        if (name ~ /^[.\/]/) sub(/^.*:/, "", name); else sub(/\(.*$/, "", name)
        print v "\t" name }'
  }
  by_function cg.large >large.functions
  by_function cg.small >small.functions
  echo "where they go, per data line between the two runs (self instructions):"
  awk -F '\t' -v d=$((large - small)) -v n="$functions" '
    NR == FNR { small[$2] += $1; next }
    { large[$2] += $1 }
    END { for (f in large) printf "%10.1f  %s\n", (large[f] - small[f]) / d, f }' \
    small.functions large.functions | sort -rn | head -n "$functions"
fi
