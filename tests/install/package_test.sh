#!/usr/bin/env bash
# The Debian package as cpack makes it, run by ctest: package_test.sh BUILD WORK VERSION
# Its control data (name, version, dependencies found by dpkg-shlibdeps from the
# programs and libraries themselves), its files, and the program run from the
# unpacked tree.
set -euo pipefail
build=$1 work=$2 version=$3
fail() { echo "package test: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)
[[ -n $deb ]] || fail "cpack made no .deb in $work"

info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == brt-analyzer ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
# The C and C++ runtimes, and ALSA, which only the acquisition library links: the
# dependencies come from every program and library in the package, with versions.
# PLplot's cairo devices are a plug-in it loads, which only the package's own list names.
# The Python module links no libpython: the interpreter of its ABI and numpy are listed.
for needed in 'libc6 (>= ' 'libstdc++6 (>= ' 'libasound2 (>= ' 'plplot-driver-cairo' 'python3 (>= 3.' 'python3-numpy'; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
# Nothing a build or the tests need.
for unwanted in -dev gtest benchmark; do
  [[ $depends != *"$unwanted"* ]] || fail "Depends names $unwanted: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for f in ./usr/bin/brt-analyzer ./usr/share/man/man1/brt-analyzer.1.gz \
         ./usr/share/bash-completion/completions/brt-analyzer \
         ./usr/share/brt-analyzer/examples/rotor-kit.json \
         ./usr/share/doc/brt-analyzer/test-description.md \
         ./usr/include/brt/service/ksn_service.h; do
  grep -qxF "$f" <<<"$contents" || fail "$f is not in the package"
done
for pattern in '/libbrt_analyzer_ksn\.so\.' '/libbrt_vector_service\.so\.' '/cmake/BrtAnalyzer/BrtAnalyzerConfig\.cmake$' \
               '/pkgconfig/brt-analyzer\.pc$' '/dist-packages/brt/_brt\..*\.so$' '/dist-packages/brt/batch\.py$'; do
  grep -qE "$pattern" <<<"$contents" || fail "nothing matching $pattern in the package"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
lib=$(dirname "$(find "$root" -name 'libbrt_platform.so.*' -print -quit)")
shown=$(LD_LIBRARY_PATH=$lib "$root/usr/bin/brt-analyzer" --version)
[[ $shown == "brt-analyzer $version" ]] || fail "the unpacked program says '$shown'"
# Read whole before grep: with pipefail, grep -q ending first would fail zcat's write.
man=$(zcat "$root/usr/share/man/man1/brt-analyzer.1.gz")
grep -q '^\.SH COMMANDS' <<<"$man" || fail "the man page has no COMMANDS section"
# The module finds the package's libraries from its own folder.
site=$(dirname "$(dirname "$(find "$root" -name '_brt.*.so' -print -quit)")")
(cd / && env -u LD_LIBRARY_PATH PYTHONPATH="$site" /usr/bin/python3 -c 'import brt, brt.batch; brt.Test.from_dict({"Fs": 24000})') ||
  fail "the unpacked brt module does not import"
echo "$info"
