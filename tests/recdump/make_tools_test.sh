#!/bin/sh
# make tools from a clean clone of the committed tree: the libraries and recdump build on their own (no test or
# benchmark is built, none of their packages is asked for), and the recdump built reads the demo recording.
# Arguments: source dir (a git checkout), work dir.
set -eu
src=$1 work=$2
fail() { echo "make tools test: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
git clone --quiet "$src" "$work/clone" || fail "cannot clone $src"
cd "$work/clone"
git checkout --quiet "$(git -C "$src" rev-parse HEAD)"
make tools JOBS=2 > "$work/make.log" 2>&1 || { tail -20 "$work/make.log" >&2; fail "make tools failed"; }
recdump=build-tools/tools/recdump
[ -x "$recdump" ] || fail "$recdump was not built"
for name in fenwick halyard tiller; do
  ls build-tools/*/lib$name.so > /dev/null 2>&1 || fail "lib$name.so was not built"
done
[ ! -e build-tools/tests ] || fail "tests were configured"
[ ! -e build-tools/bench ] || fail "benchmarks were configured"
grep -q "^GTest_DIR\|^benchmark_DIR" build-tools/CMakeCache.txt && fail "the build asked for GoogleTest or Google Benchmark"
"$recdump" info examples/demo.dat > "$work/info.txt" || fail "recdump info failed"
head -1 "$work/info.txt" | grep -q "^examples/demo.dat: PatchMaster bundle, read with Tiller$" ||
  fail "recdump info printed: $(head -1 "$work/info.txt")"
rm -rf "$work"
