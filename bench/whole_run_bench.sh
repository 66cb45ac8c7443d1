#!/usr/bin/env bash
# Whole-run benchmark of talvixor beside the floor of its work (reading the
# data twice and writing the target's bytes once), two `wc -l`, and a
# two-pass mawk program doing the same renumbering; on all cores, on two
# and on one. Builds nothing; run it by hand (see bench/README.md).
#
#   bench/whole_run_bench.sh [-t TALVIXOR] [-g GEN_DATA] [-a RENUMBER_AWK]
#                            [-s "SIZES"] [-r REPS] [-m MAWK_REPS]
#                            [-2 CPUS] [-1 CPU] [-d WORKDIR] [-k]
#
#   -t  the program (default build/talvixor of this checkout)
#   -g  the data generator (default: bench/gen_data beside the program)
#   -a  the mawk program (default: renumber.awk beside this script)
#   -s  data sizes in lines (default "10000 100000 1000000 10000000")
#   -r  timed rounds per size, every figure once a round (default 5)
#   -m  rounds with mawk among them (default: every round; 0: none)
#   -2  the CPU list of the two-core runs (default 0,1)
#   -1  the CPU of the one-core runs (default 0)
#   -d  directory for the data files (default: a new one under /tmp)
#   -k  keep the directory afterwards
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
talvixor="$(dirname "$0")/../build/talvixor"
gen=""
awkprog="$here/renumber.awk"
sizes="10000 100000 1000000 10000000"
reps=5
mawk_reps=""
two_cpus="0,1"
one_cpu="0"
workdir=""
keep=0
while getopts "t:g:a:s:r:m:2:1:d:kh" opt; do
  case $opt in
    t) talvixor=$OPTARG ;;
    g) gen=$OPTARG ;;
    a) awkprog=$OPTARG ;;
    s) sizes=$OPTARG ;;
    r) reps=$OPTARG ;;
    m) mawk_reps=$OPTARG ;;
    2) two_cpus=$OPTARG ;;
    1) one_cpu=$OPTARG ;;
    d) workdir=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '2,21p' "${BASH_SOURCE[0]}"; exit 2 ;;
  esac
done
[[ -n $mawk_reps ]] || mawk_reps=$reps
talvixor=$(realpath "$talvixor")
[[ -n $gen ]] || gen="$(dirname "$talvixor")/bench/gen_data"
awkprog=$(realpath "$awkprog")
for f in "$talvixor" "$gen"; do
  [[ -x $f ]] || { echo "not an executable: $f" >&2; exit 2; }
done
[[ -r $awkprog ]] || { echo "cannot read $awkprog" >&2; exit 2; }
for c in mawk taskset dd; do
  command -v $c >/dev/null || { echo "$c is needed" >&2; exit 2; }
done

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

# The answers of a run, one line each. One data file: Enter for the pause,
# no secondary file, data, target and print names, highest ID 30000, Enter
# for the pause, 2 IDs per line, first ID in columns 1-5, second in 7-11,
# 20 kept characters, then no isolate removal; or isolate removal with at
# least 2 and at most 999 links, Enter, and "y" for the data as link file.
answers() {
  printf '\nN\n%s\nt.out\np.out\n30000\n\n2\n1\n5\n7\n11\n20\n2\n' "$1"
}
answers_isolates() {
  printf '\nN\n%s\nt.out\np.out\n30000\n\n2\n1\n5\n7\n11\n20\n1\n2\n999\n\ny\n' "$1"
}
# Two data files of the same layout, the list from both, no isolate removal.
answers_two() {
  printf '\nY\n%s\nt.out\np.out\n%s\nt2.out\n30000\n\n2\n1\n5\n7\n11\n20\n\n2\n1\n5\n7\n11\n20\n3\n2\n' \
    "$1" "$2"
}

# Before each timed run: nothing left to write back, so that no run pays
# for the output of the one before it.
settle() { sync; }

# Runs the program once on the answers in answers.txt, under the command
# prefix given (taskset or nothing); sets run_s and run_kb.
run_product() {
  local start end rc=0
  rm -f t.out t2.out p.out
  settle
  start=$(now)
  if [[ -n $timebin ]]; then
    "$@" "$timebin" -f %M -o rss.txt "$talvixor" <answers.txt >console.txt 2>errors.txt || rc=$?
    end=$(now)
    run_kb=$(tail -1 rss.txt)
  else
    "$@" "$talvixor" <answers.txt >console.txt 2>errors.txt &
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
    echo "talvixor failed (exit $rc); console and errors:" >&2
    tail -c 2000 console.txt >&2 || true
    cat errors.txt >&2 || true
    exit 1
  fi
  run_s=$(secs "$start" "$end")
  kb_max=$(awk -v a="${kb_max:-0}" -v b="${run_kb#\~}" 'BEGIN { print (b > a ? b : a) }')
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

# The floor: the data read twice, and a new file of the target's size
# written once, in blocks of 1 MiB.
run_floor() {
  local start end
  rm -f f.out
  settle
  start=$(now)
  cat "$1" "$1" >/dev/null
  dd if=/dev/zero of=f.out bs=1M count="$2" iflag=count_bytes status=none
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
echo "data in:  $workdir; $reps interleaved rounds per size, times are medians"
echo "cpus:     $(nproc) usable; two-core runs on $two_cpus, one-core runs on $one_cpu"
for n in $sizes; do
  "$gen" "$n" "d$n.txt"
  "$gen" --seed 2 "$n" "e$n.txt"
done

rows=()
for n in $sizes; do
  data="d$n.txt"
  bytes=$(stat -c %s "$data")
  all=() two=() one=() floor=() w=() iso=() pair=() m=() kb_max=0
  target_bytes=0
  for ((i = 1; i <= reps; i++)); do
    answers "$data" >answers.txt
    run_product; all+=("$run_s")
    target_bytes=$(stat -c %s t.out)
    if [[ $i -eq 1 ]]; then cp t.out first.out; fi
    run_product taskset -c "$two_cpus"; two+=("$run_s")
    [[ $i -eq 1 ]] && { cmp -s t.out first.out || { echo "two-core target differs" >&2; exit 1; }; }
    run_product taskset -c "$one_cpu"; one+=("$run_s")
    [[ $i -eq 1 ]] && { cmp -s t.out first.out || { echo "one-core target differs" >&2; exit 1; }; }
    run_floor "$data" "$target_bytes"; floor+=("$run_s")
    run_wc "$data"; w+=("$run_s")
    answers_isolates "$data" >answers.txt
    run_product; iso+=("$run_s")
    answers_two "$data" "e$n.txt" >answers.txt
    run_product; pair+=("$run_s")
    if [[ $i -le $mawk_reps ]]; then
      run_mawk "$data"; m+=("$run_s")
      if [[ $i -eq 1 ]] && ! cmp -s first.out m.out; then
        echo "target of talvixor and of mawk differ for $n lines:" >&2
        cmp first.out m.out >&2 || true
        exit 1
      fi
    fi
  done
  pa=$(median "${all[@]}") pmin=$(minimum "${all[@]}")
  p2=$(median "${two[@]}") p1=$(median "${one[@]}")
  fl=$(median "${floor[@]}") wm=$(median "${w[@]}")
  pi=$(median "${iso[@]}") pp=$(median "${pair[@]}")
  mm=0
  [[ ${#m[@]} -gt 0 ]] && mm=$(median "${m[@]}")
  rows+=("$(awk -v n="$n" -v b="$bytes" -v pa="$pa" -v pmin="$pmin" -v p2="$p2" -v p1="$p1" \
    -v fl="$fl" -v w="$wm" -v pi="$pi" -v pp="$pp" -v m="$mm" -v kb="$kb_max" '
    BEGIN { ns = 1e9 / n
      printf "%9d %6.1f %7.3f %7.3f %7.3f %6.3f %6.2f %6.2f %7.3f %6.2f %7.3f %6.2f %6.1f %6.1f %6.1f %7.2f %7.3f %7s\n",
        n, b / 1e6, pa, pmin, fl, w, pa / fl, pa / w, p2, p2 / fl, p1, p1 / fl,
        pa * ns, pi * ns, pp * ns / 2, m, (m > 0 ? pa / m : 0), kb }')")
done

echo "targets equal (cmp) on all, two and one cores and to mawk's for every size"
printf '%9s %6s %7s %7s %7s %6s %6s %6s %7s %6s %7s %6s %6s %6s %6s %7s %7s %7s\n' \
  lines MB all_s all_min floor_s 2wc_s p/fl p/2wc 2cpu_s p2/fl 1cpu_s p1/fl \
  ns/ln iso_ns two_ns mawk_s p/mawk rss_KB
printf '%s\n' "${rows[@]}"
