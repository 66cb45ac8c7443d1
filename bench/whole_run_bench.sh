#!/usr/bin/env bash
# Whole-run benchmark of talvixor against a two-pass mawk program doing the
# same renumbering and against reading the data twice with `wc -l`.
# Builds nothing; run it by hand (see bench/README.md).
#
#   bench/whole_run_bench.sh [-t TALVIXOR] [-g GEN_DATA] [-a RENUMBER_AWK]
#                            [-s "SIZES"] [-r REPS] [-d WORKDIR] [-k]
#
#   -t  the program (default build/talvixor of this checkout)
#   -g  the data generator (default: bench/gen_data beside the program)
#   -a  the mawk program (default: renumber.awk beside this script)
#   -s  data sizes in lines (default "10000 100000 1000000 10000000")
#   -r  timed repetitions per size, interleaved product / mawk / wc (default 5)
#   -d  directory for the data files (default: a new one under /tmp)
#   -k  keep the directory afterwards
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
talvixor="$(dirname "$0")/../build/talvixor"
gen=""
awkprog="$here/renumber.awk"
sizes="10000 100000 1000000 10000000"
reps=5
workdir=""
keep=0
while getopts "t:g:a:s:r:d:kh" opt; do
  case $opt in
    t) talvixor=$OPTARG ;;
    g) gen=$OPTARG ;;
    a) awkprog=$OPTARG ;;
    s) sizes=$OPTARG ;;
    r) reps=$OPTARG ;;
    d) workdir=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '2,16p' "${BASH_SOURCE[0]}"; exit 2 ;;
  esac
done
talvixor=$(realpath "$talvixor")
[[ -n $gen ]] || gen="$(dirname "$talvixor")/bench/gen_data"
awkprog=$(realpath "$awkprog")
for f in "$talvixor" "$gen"; do
  [[ -x $f ]] || { echo "not an executable: $f" >&2; exit 2; }
done
[[ -r $awkprog ]] || { echo "cannot read $awkprog" >&2; exit 2; }
command -v mawk >/dev/null || { echo "mawk is needed" >&2; exit 2; }

# Peak resident memory: GNU time when it is there (installed when missing and
# we are root), otherwise VmHWM read from /proc while the program runs.
timebin=/usr/bin/time
if [[ ! -x $timebin && $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
  apt-get install -y -qq time >/dev/null 2>&1 || true
fi
[[ -x $timebin ]] || timebin=""

if [[ -z $workdir ]]; then
  workdir=$(mktemp -d /tmp/talvixor_bench.XXXXXX)
else
  mkdir -p "$workdir"
fi
workdir=$(realpath "$workdir")
if [[ $keep -eq 0 ]]; then
  trap 'rm -rf "$workdir"' EXIT
fi
cd "$workdir"

now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", (b - a) / 1e9 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }

# The answers of one run, one line each: Enter for the pause, no secondary
# file, data, target and print names, highest ID 30000, Enter for the pause,
# 2 IDs per line, first ID in columns 1-5, second in 7-11, 20 kept
# characters, no isolate removal.
answers() {
  printf '\nN\n%s\nt.out\np.out\n30000\n\n2\n1\n5\n7\n11\n20\n2\n' "$1"
}

# Before each timed run: nothing left to write back, so that no run pays
# for the output of the one before it.
settle() { sync; }

# Runs the product once over data file $1; sets run_s and run_kb.
run_product() {
  local data=$1 start end rc=0
  rm -f t.out p.out
  settle
  answers "$data" >answers.txt
  start=$(now)
  if [[ -n $timebin ]]; then
    "$timebin" -f %M -o rss.txt "$talvixor" <answers.txt >console.txt 2>errors.txt || rc=$?
    end=$(now)
    run_kb=$(tail -1 rss.txt)
  else
    "$talvixor" <answers.txt >console.txt 2>errors.txt &
    local pid=$! hwm=0 v
    while kill -0 "$pid" 2>/dev/null; do
      v=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      [[ -n $v ]] && hwm=$v
      sleep 0.005
    done
    wait "$pid" || rc=$?
    end=$(now)
    run_kb="~$hwm"
  fi
  if [[ $rc -ne 0 || ! -f t.out ]]; then
    echo "talvixor failed on $data (exit $rc); console and errors:" >&2
    tail -c 2000 console.txt >&2 || true
    cat errors.txt >&2 || true
    exit 1
  fi
  run_s=$(secs "$start" "$end")
}

run_mawk() {
  local start end
  rm -f m.out
  settle
  start=$(now)
  mawk -f "$awkprog" "$1" "$1" >m.out
  end=$(now)
  run_s=$(secs "$start" "$end")
}

run_wc() {
  local start end
  settle
  start=$(now)
  wc -l "$1" >/dev/null
  wc -l "$1" >/dev/null
  end=$(now)
  run_s=$(secs "$start" "$end")
}

echo "talvixor: $talvixor"
echo "data in:  $workdir; $reps interleaved runs per size, times are medians"
for n in $sizes; do
  "$gen" "$n" "d$n.txt"
done

rows=()
for n in $sizes; do
  data="d$n.txt"
  bytes=$(stat -c %s "$data")
  p=() m=() w=() kb=""
  for ((i = 1; i <= reps; i++)); do
    run_product "$data"; p+=("$run_s"); kb=$run_kb
    run_mawk "$data"; m+=("$run_s")
    run_wc "$data"; w+=("$run_s")
    if [[ $i -eq 1 ]]; then
      if ! cmp -s t.out m.out; then
        echo "target of talvixor and of mawk differ for $n lines:" >&2
        cmp t.out m.out >&2 || true
        exit 1
      fi
    fi
  done
  pm=$(median "${p[@]}") pmin=$(minimum "${p[@]}")
  mm=$(median "${m[@]}") wm=$(median "${w[@]}")
  rows+=("$(awk -v n="$n" -v b="$bytes" -v p="$pm" -v pmin="$pmin" -v m="$mm" -v w="$wm" -v kb="$kb" '
    BEGIN { printf "%9d %7.1f %8.3f %8.3f %8.2f %7.1f %8.3f %7.3f %7.2f %7.2f %9s\n",
      n, b / 1e6, p, pmin, n / p / 1e6, b / 1e6 / p, m, w, p / m, p / w, kb }')")
done

echo "target bytes equal (cmp) for every size"
printf '%9s %7s %8s %8s %8s %7s %8s %7s %7s %7s %9s\n' \
  lines MB prod_s prod_min Mline/s MB/s mawk_s 2xwc_s p/mawk p/2wc rss_KB
printf '%s\n' "${rows[@]}"
