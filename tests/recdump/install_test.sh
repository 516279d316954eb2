#!/bin/sh
# Installs the current build into a fresh prefix and uses it from outside: the installed recdump, and two small
# C programs built against the prefix with find_package and with pkg-config.
# Arguments: build dir, source dir, cmake, C compiler, extra C flags (sanitizers), work dir, library dir, the
# project's version.
set -eu
build=$1 src=$2 cmake=$3 cc=$4 cflags=$5 work=$6 libdir=$7 version=$8
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

# Layout: libraries with their SONAME links, headers, recdump, CMake and pkg-config package files.
for name in fenwick halyard tiller; do
  lib=$prefix/$libdir/lib$name.so
  [ "$(readlink "$lib")" = "lib$name.so.1" ] || fail "$lib does not link to lib$name.so.1"
  [ "$(readlink "$lib.1")" = "lib$name.so.$version" ] || fail "$lib.1 does not link to lib$name.so.$version"
  readelf -d "$lib.$version" | grep -q "Library soname: \[lib$name.so.1\]" || fail "lib$name.so.$version lacks its SONAME"
  [ -f "$prefix/include/$name.h" ] || fail "include/$name.h missing"
  [ -f "$prefix/$libdir/pkgconfig/$name.pc" ] || fail "$libdir/pkgconfig/$name.pc missing"
done
for package in Fenwick Halyard Tiller; do
  for file in Config ConfigVersion Targets; do
    [ -f "$prefix/$libdir/cmake/$package/$package$file.cmake" ] || fail "$libdir/cmake/$package/$package$file.cmake missing"
  done
done
[ -x "$prefix/bin/recdump" ] || fail "bin/recdump missing"
# recdump links libtiller and finds it in the library folder beside its own, wherever the prefix is moved.
libdir_from_bin=$(realpath -m --relative-to="$prefix/bin" "$prefix/$libdir")
runpath=$(readelf -d "$prefix/bin/recdump" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = "\$ORIGIN/$libdir_from_bin" ] || fail "the installed recdump's run path is \"$runpath\""

cp "$src/examples/demo.dat" "$src/examples/pulse_demo.dat" "$src/examples/pulse_demo.pul" "$src/examples/pulse_demo.pgf" "$work/"

# The installed recdump finds libtiller by itself, also when the prefix has moved.
mv "$prefix" "$work/moved"
prefix=$work/moved
env -u LD_LIBRARY_PATH "$prefix/bin/recdump" info "$work/demo.dat" > "$work/info.txt"
grep -q "PatchMaster bundle, read with Tiller" "$work/info.txt" || fail "installed recdump: $(cat "$work/info.txt")"
env -u LD_LIBRARY_PATH "$prefix/bin/recdump" info "$work/pulse_demo.dat" > "$work/info-pulse.txt"
grep -q "Pulse data set, read with Tiller" "$work/info-pulse.txt" || fail "installed recdump: $(cat "$work/info-pulse.txt")"
env -u LD_LIBRARY_PATH ldd "$prefix/bin/recdump" | grep -q "libtiller.so.1 => $prefix/bin/" ||
  fail "the installed recdump does not load the prefix's libtiller: $(ldd "$prefix/bin/recdump" | grep tiller)"

# find_package(Fenwick) and find_package(Halyard).
"$cmake" -S "$src/tests/recdump/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" > "$work/consumer.log"
"$cmake" --build "$work/consumer" >> "$work/consumer.log"
"$work/consumer/fenwick_consumer" "$work/demo.dat" | grep -q "^Fenwick: series IV, 6000 values$" || fail "find_package consumer of Fenwick"
"$work/consumer/halyard_consumer" "$work/pulse_demo" | grep -q "^Halyard: series IV, 3000 values$" || fail "find_package consumer of Halyard"
check_tiller() {  # the output of a Tiller consumer given the demo bundle and the Pulse data set at once
  printf '%s\n' "$1" | grep -q "^Tiller: $work/demo.dat: series IV, 6000 values$" &&
    printf '%s\n' "$1" | grep -q "^Tiller: $work/pulse_demo.dat: series IV, 3000 values$"
}
check_tiller "$("$work/consumer/tiller_consumer" "$work/demo.dat" "$work/pulse_demo.dat")" ||
  fail "find_package consumer of Tiller"

# pkg-config.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
for name in fenwick halyard tiller; do
  [ "$(pkg-config --modversion $name)" = "$(sed -n 's/^Version: //p' "$prefix/$libdir/pkgconfig/$name.pc")" ] || fail "pkg-config $name"
  pclibdir=$(pkg-config --variable=libdir $name)
  # shellcheck disable=SC2046
  "$cc" $cflags -o "$work/pc_$name" "$src/tests/recdump/consumer/${name}_consumer.c" $(pkg-config --cflags --libs $name) \
    -Wl,-rpath,"$pclibdir"
done
"$work/pc_fenwick" "$work/demo.dat" | grep -q "^Fenwick: series IV, 6000 values$" || fail "pkg-config consumer of Fenwick"
"$work/pc_halyard" "$work/pulse_demo" | grep -q "^Halyard: series IV, 3000 values$" || fail "pkg-config consumer of Halyard"
check_tiller "$("$work/pc_tiller" "$work/demo.dat" "$work/pulse_demo.dat")" || fail "pkg-config consumer of Tiller"
rm -rf "$work"
echo "install test passed"
