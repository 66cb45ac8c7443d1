#!/usr/bin/env bash
# Renumbering of wide edge lists by general-purpose data tools (DuckDB and
# Polars from npm, bench/peers) beside the floor of the work (the data read
# twice and the target's bytes written once) and, when given, the program;
# each data file in several interleaved rounds, with min, median and max
# seconds and peak resident memory per command, and every target and table
# compared byte for byte. Builds nothing; run it by hand (see bench/README.md).
#
#   bench/peers_bench.sh [-t TALVIXOR] [-c TEMPLATE] [-2 CPUS] [-g GEN_LINKS]
#                        [-s "LINKS:IDS ..."] [-f "FORMS"] [-w WIDTH] [-D] [-G SCALE]
#                        [-x "GEN_OPTS"] [-o "PEER_OPTS"] [-p "PEERS"]
#                        [-r ROUNDS] [-d WORKDIR] [-k]
#
#   -t  the program; without it only the floor and the peers are run
#   -c  the program's options, {data} {target} {table} {print} {first-id}
#       {second-id} replaced
#       (default: the wide options for the form, see bench/README.md); a
#       program that writes no {table} has only its target compared
#   -2  also run the program under taskset on these CPUs (e.g. 0,1)
#   -g  the generator (default: bench/gen_links beside the program, or
#       build-bench/bench/gen_links of this checkout)
#   -s  sizes as links:distinct IDs (default "10000000:1000000")
#   -f  forms of the data: fixed, snap, csv (default "fixed snap csv")
#   -w  fixed columns: an ID field's width (default 14; 19 with -G): the
#       IDs in columns 1-W and W+2-2W+1, 20 kept characters after them
#   -D  dense IDs: the distinct IDs are 1..IDS (default: spread over 1..2^40)
#   -G  a Kronecker graph of 2^SCALE vertices and 16*2^SCALE links instead
#       of the sizes (IDs scrambled over 1..2^63-1)
#   -x  more options for the generator (e.g. "--span 30000")
#   -o  more options for the peers (e.g. "--memory 10GB")
#   -p  the peers (default "duckdb polars")
#   -r  timed rounds, every command once a round (default 3)
#   -d  directory for the data and outputs (default: a new one under TMPDIR)
#   -k  keep the data and outputs afterwards (else removed after each data
#       file, and a directory made here at the end)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
talvixor=""
template=""
two_cpus=""
gen=""
sizes="10000000:1000000"
forms="fixed snap csv"
width=""
dense=0
scale=0
peers="duckdb polars"
gen_opts=""
peer_opts=""
reps=3
workdir=""
keep=0
while getopts "t:c:2:g:s:f:w:DG:x:o:p:r:d:kh" opt; do
  case $opt in
    t) talvixor=$OPTARG ;;
    c) template=$OPTARG ;;
    2) two_cpus=$OPTARG ;;
    g) gen=$OPTARG ;;
    s) sizes=$OPTARG ;;
    f) forms=$OPTARG ;;
    w) width=$OPTARG ;;
    D) dense=1 ;;
    G) scale=$OPTARG ;;
    x) gen_opts=$OPTARG ;;
    o) peer_opts=$OPTARG ;;
    p) peers=$OPTARG ;;
    r) reps=$OPTARG ;;
    d) workdir=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '2,35p' "${BASH_SOURCE[0]}"; exit 2 ;;
  esac
done
if [[ -n $talvixor ]]; then
  talvixor=$(realpath "$talvixor")
  [[ -x $talvixor ]] || { echo "not an executable: $talvixor" >&2; exit 2; }
  [[ -n $gen ]] || gen="$(dirname "$talvixor")/bench/gen_links"
fi
[[ -n $gen ]] || gen="$here/../build-bench/bench/gen_links"
gen=$(realpath "$gen")
[[ -x $gen ]] || { echo "not an executable: $gen (build the gen_links target)" >&2; exit 2; }
[[ -d $here/peers/node_modules ]] || { echo "run npm install in $here/peers first" >&2; exit 2; }
for c in node taskset dd cmp; do
  command -v $c >/dev/null || { echo "$c is needed" >&2; exit 2; }
done
timebin=/usr/bin/time
if [[ ! -x $timebin && $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
  apt-get install -y -qq time >/dev/null 2>&1 || true
fi
[[ -x $timebin ]] || { echo "GNU time (/usr/bin/time) is needed for peak memory" >&2; exit 2; }

# A directory made here is removed at the end; in one that was there
# before, only the files made here are.
made_dir=1
if [[ -z $workdir ]]; then
  workdir=$(mktemp -d "${TMPDIR:-/tmp}/talvixor_peers.XXXXXX")
elif [[ -d $workdir ]]; then
  made_dir=0
else
  mkdir -p "$workdir"
fi
workdir=$(realpath "$workdir")
made_files=(rss.txt .duckdb_tmp)
clean_up() {
  if [[ $made_dir -eq 1 ]]; then
    rm -rf "$workdir"
  else
    (cd "$workdir" && rm -rf "${made_files[@]}")
  fi
}
[[ $keep -eq 1 ]] || trap clean_up EXIT
cd "$workdir"

now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.3f %.3f %.3f", v[1], m, v[NR] }'; }

# The program's options for a form: the wide runs' options as planned
# (fixed columns 1-14 and 16-29 with 20 kept characters; SNAP and CSV by
# fields). Give -c when the program names them otherwise.
default_template() {
  case $1 in
    fixed) echo "--data {data} --target {target} --print {print} --table {table}" \
                "--first-id {first-id} --second-id {second-id} --keep 20 -f -q" ;;
    snap) echo "--data {data} --target {target} --print {print} --table {table}" \
               "--separator tab --first-field 1 --second-field 2 -f -q" ;;
    csv) echo "--data {data} --target {target} --print {print} --table {table}" \
              "--separator comma --first-field 1 --second-field 2 --header 1 -f -q" ;;
  esac
}

# Runs one command (its words after the name); sets run_s and run_kb.
# Each run starts after a sync, so that none pays for writing back the
# output of the one before it.
timed() {
  local name=$1 start end rc=0
  shift
  sync
  start=$(now)
  "$timebin" -f %M -o rss.txt "$@" >"out.$name.txt" 2>&1 || rc=$?
  end=$(now)
  if [[ $rc -ne 0 ]]; then
    echo "$name failed (exit $rc): $*" >&2
    tail -c 3000 "out.$name.txt" >&2
    exit 1
  fi
  run_s=$(secs "$start" "$end")
  run_kb=$(tail -1 rss.txt)
}

# The floor: the data read twice, and a new file of the target's size
# written once in blocks of 1 MiB, in one run.
floor_cmd() {
  printf 'cat %q %q >/dev/null && dd if=/dev/zero of=t.floor bs=1M count=%s iflag=count_bytes status=none' \
    "$1" "$1" "$2"
}

program_cmd() {
  local form=$1 data=$2 name=$3 t=${template:-$(default_template "$1")}
  t=${t//\{data\}/$data}
  t=${t//\{target\}/t.$name}
  t=${t//\{table\}/tab.$name}
  t=${t//\{print\}/p.$name}
  t=${t//\{first-id\}/$first_id}
  t=${t//\{second-id\}/$second_id}
  echo "$t"
}

echo "peers:   $peers (bench/peers, node $(node --version))"
[[ -n $talvixor ]] && echo "program: $talvixor${two_cpus:+, also on CPUs $two_cpus}"
echo "data in: $workdir; $reps interleaved rounds; $(nproc) CPUs usable"

if [[ $scale -gt 0 ]]; then
  sizes="graph500:$scale"
  [[ -n $width ]] || width=19
fi
[[ -n $width ]] || width=14
first_id="1-$width"
second_id="$((width + 2))-$((2 * width + 1))"
for size in $sizes; do
  links=${size%%:*} ids=${size##*:}
  for form in $forms; do
    if [[ $scale -gt 0 ]]; then
      data="g$scale.$form"
      gen_args=(--graph500 "$scale" --form "$form")
    else
      data="l${links}_$ids.$form"
      [[ $dense -eq 1 ]] && data="dense_$data"
      gen_args=(--form "$form" --ids "$ids")
      [[ $dense -eq 1 ]] && gen_args+=(--dense)
      gen_args+=("$links")
    fi
    start=$(now)
    set -f
    made_files+=("$data")
    "$gen" --width "$width" $gen_opts "${gen_args[@]}" "$data"
    set +f
    echo
    echo "$data: $(stat -c %s "$data") bytes, made in $(secs "$start" "$(now)") s"

    # The peers first, so that the floor knows the target's size.
    names=()
    for p in $peers; do names+=("$p"); done
    names+=(floor)
    if [[ -n $talvixor ]]; then
      names+=(talvixor)
      [[ -n $two_cpus ]] && names+=(talvixor2)
    fi
    for name in "${names[@]}"; do
      made_files+=("t.$name" "tab.$name" "p.$name" "out.$name.txt")
    done
    declare -A times=() peak=()
    same_tables=""
    target_bytes=0
    for ((i = 1; i <= reps; i++)); do
      for name in "${names[@]}"; do
        rm -f "t.$name" "tab.$name" "p.$name"
        case $name in
          floor)
            # The target's size: the first peer's, or the data's for
            # lack of one.
            [[ $target_bytes -gt 0 ]] || target_bytes=$(stat -c %s "$data")
            timed floor sh -c "$(floor_cmd "$data" "$target_bytes")" ;;
          talvixor)
            set -f
            timed talvixor "$talvixor" $(program_cmd "$form" "$data" talvixor)
            set +f ;;
          talvixor2)
            set -f
            timed talvixor2 taskset -c "$two_cpus" "$talvixor" $(program_cmd "$form" "$data" talvixor2)
            set +f ;;
          *)
            set -f
            timed "$name" node "$here/peers/${name}_renumber.mjs" --form "$form" \
              --first-id "$first_id" --second-id "$second_id" $peer_opts \
              "$data" "t.$name" "tab.$name"
            set +f ;;
        esac
        times[$name]+="$run_s "
        [[ ${peak[$name]:-0} -ge $run_kb ]] || peak[$name]=$run_kb
        if [[ $name != floor && $i -eq 1 ]]; then
          first=$(printf '%s\n' "${names[@]}" | grep -vx floor | head -1)
          if [[ $name == "$first" ]]; then
            target_bytes=$(stat -c %s "t.$name")
            distinct=""
            [[ ! -e tab.$name ]] || distinct=$(($(wc -l <"tab.$name") - 1))
          else
            for f in t tab; do
              [[ $f == t || -e $f.$name || $name != talvixor* ]] || continue
              cmp "$f.$first" "$f.$name" >&2 || { echo "$f.$name differs from $f.$first" >&2; exit 1; }
              [[ $f == t ]] || same_tables+=" $name"
            done
          fi
        fi
      done
    done
    others=$(printf '%s\n' "${names[@]}" | grep -vx floor | tail -n +2 | paste -sd ' ' || true)
    echo "target: $target_bytes bytes; table: ${distinct:-none}${distinct:+ IDs}"
    [[ -z $others ]] || echo "targets equal (cmp) to $first's: $others; tables:${same_tables:- none}"
    read -r fmin fmed fmax <<<"$(stats ${times[floor]})"
    printf '%-10s %8s %8s %8s %7s %10s\n' command min_s median_s max_s /floor peak_KB
    for name in "${names[@]}"; do
      read -r lo med hi <<<"$(stats ${times[$name]})"
      printf '%-10s %8s %8s %8s %7s %10s\n' "$name" "$lo" "$med" "$hi" \
        "$(awk -v a="$med" -v b="$fmed" 'BEGIN { printf "%.2f", a / b }')" "${peak[$name]}"
    done
    unset times peak
    [[ $keep -eq 1 ]] || rm -f "${made_files[@]:2}"
  done
done
