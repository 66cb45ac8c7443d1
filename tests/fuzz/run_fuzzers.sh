#!/bin/sh
# Builds the libFuzzer targets (clang, ASan and UBSan) in build-fuzz/, replays
# each seed corpus, then fuzzes each target for a short while. New inputs go
# to a temporary directory, never into the repository; a crash, a sanitizer
# report, a timeout or a failed check is kept in build-fuzz/findings/ and the
# script exits non-zero.
#
#   FUZZ_SECONDS   seconds per target (default 20); the targets run side by side
#   FUZZ_TARGETS   names to run (default: all seven)
#   TALVIXOR_JOBS  parallel jobs of the build (default: every CPU)
#
# Without clang++ or libFuzzer's runtime (Debian: clang, libclang-rt-14-dev)
# it installs them when run as root, and otherwise says so and exits 0.
set -eu
cd "$(dirname "$0")/../.."
root="$(pwd)"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-20}"
targets="${FUZZ_TARGETS:-integer_field descriptor read_number whole_run batch delimited delimited_run}"

# Links a trivial fuzz target with the sanitizers, as the build does.
toolchain_works() {
  command -v clang++ >/dev/null 2>&1 || return 1
  probe="$(mktemp -d)"
  printf '%s\n' 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cc"
  if clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
      >/dev/null 2>&1; then
    rm -rf "$probe"
    return 0
  fi
  rm -rf "$probe"
  return 1
}

if ! toolchain_works; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing clang and libFuzzer (clang libclang-rt-14-dev)"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
    toolchain_works || { echo "clang++ still cannot link a fuzz target" >&2; exit 1; }
  else
    echo "Skipping the fuzz targets: clang++ with libFuzzer is missing."
    echo "Install it with:  sudo apt-get install clang libclang-rt-14-dev"
    exit 0
  fi
fi

echo "-- building the fuzz targets in build-fuzz/"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALVIXOR_FUZZ=ON -DTALVIXOR_SANITIZE=ON -DTALVIXOR_TESTS=OFF >/dev/null
binaries=""
for t in $targets; do binaries="$binaries fuzz_$t"; done
cmake --build "$build" -j"${TALVIXOR_JOBS:-$(nproc)}" --target $binaries >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/talvixor-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP PIPE
export TMPDIR="$work"  # the whole-run target makes its files here
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
findings="$build/findings"
status=0

# Reports a failed step of target t from its log and keeps what it found.
found() {
  t="$1" step="$2" log="$3"
  status=1
  echo "!! fuzz_$t: $4:"
  grep -v -E ' in (fuzzer::|__libc_|_start |main )' "$log" |
    awk '/check failed|runtime error|ERROR: |SUMMARY: /{on=1} on&&n<20{print "   " $0; n++}'
  mkdir -p "$findings"
  for a in "$work/artifacts/$step-$t"-*; do
    [ -e "$a" ] || continue
    cp "$a" "$findings/"
    echo "   input kept in build-fuzz/findings/$(basename "$a"):"
    od -An -tx1 -v "$a" | head -n 8 | sed 's/^/     /'
  done
}

# Runs target t for one step with the options given after the two names.
run_target() {
  t="$1" step="$2"
  shift 2
  dict=""
  [ -f "$root/tests/fuzz/$t.dict" ] && dict="-dict=$root/tests/fuzz/$t.dict"
  # Whole runs read in stretches over 256-byte blocks: inputs of a few
  # blocks reach several chunks of the second pass.
  len=""
  [ "$t" = whole_run ] && len="-max_len=4096"
  [ "$t" = delimited_run ] && len="-max_len=4096"
  "$build/tests/fuzz/fuzz_$t" -timeout=10 -rss_limit_mb=2048 $dict $len \
    -artifact_prefix="$work/artifacts/$step-$t-" "$@"
}

mkdir -p "$work/artifacts"
echo "-- replaying the seed corpora"
for t in $targets; do
  log="$work/replay-$t.log"
  if run_target "$t" replay -runs=0 "$root/tests/fuzz/corpus/$t" >"$log" 2>&1; then
    echo "   fuzz_$t: $(ls "$root/tests/fuzz/corpus/$t" | wc -l) seeds pass"
  else
    found "$t" replay "$log" "a seed input fails"
  fi
done

echo "-- fuzzing each target for $seconds s"
pids=""
for t in $targets; do
  mkdir -p "$work/corpus-$t"
  run_target "$t" fuzz -max_total_time="$seconds" -print_final_stats=1 \
    "$work/corpus-$t" "$root/tests/fuzz/corpus/$t" >"$work/fuzz-$t.log" 2>&1 &
  pids="$pids $!"
done
set -- $pids
for t in $targets; do
  if wait "$1"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz-$t.log")"
    echo "   fuzz_$t: ${runs:-?} inputs, no finding"
  else
    found "$t" fuzz "$work/fuzz-$t.log" "finding"
  fi
  shift
done

[ "$status" = 0 ] && echo "-- fuzz targets: no finding"
exit "$status"
