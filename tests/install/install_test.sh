#!/usr/bin/env bash
# The installed tree as another project and a user meet it, run by ctest:
#   install_test.sh install BUILD PREFIX           cmake --install into a fresh PREFIX, every part in place
#   install_test.sh cmake-package PREFIX SRC WORK  a consumer found through find_package(BrtAnalyzer)
#   install_test.sh pkg-config PREFIX SRC WORK     the same program built with pkg-config's flags
#   install_test.sh demo PREFIX                    the installed program's demo, started from /
#   install_test.sh python PREFIX                  the installed brt module processes a recording, from /
#   install_test.sh remove PREFIX WORK...          removes what the others made
# The installed programs run with no LD_LIBRARY_PATH: they find their libraries on their own.
set -euo pipefail
mode=$1; shift

fail() { echo "install test: $*" >&2; exit 1; }

# The installed path of a GNU directory (lib may be lib or lib/<multiarch>).
libdir_of() { dirname "$(find "$1" -name 'libbrt_platform.so' -print -quit)"; }

case $mode in
  install)
    build=$1 prefix=$2
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" > /dev/null
    lib=$(libdir_of "$prefix")
    [[ -d $lib ]] || fail "no libbrt_platform.so under $prefix"
    for f in bin/brt-analyzer \
             include/brt/service/ksn_service.h include/brt/offline/plb_service.h \
             include/brt/firmware/firm_service.h include/brt/vector_service/vector_service.h \
             include/brt/entities/ensayo.h include/brt/entities/ensayo_json.h include/brt/settings/settings.h \
             share/brt-analyzer/examples/rotor-kit.json share/doc/brt-analyzer/test-description.md \
             share/doc/brt-analyzer/README.md share/man/man1/brt-analyzer.1.gz \
             share/bash-completion/completions/brt-analyzer; do
      [[ -f $prefix/$f ]] || fail "$f is not installed under $prefix"
    done
    for l in brt_platform brt_analyzer_entitys brt_analyzer_ksn brt_vector_service; do
      [[ -f $lib/lib$l.so ]] || fail "lib$l.so is not installed in $lib"
    done
    [[ -f $lib/cmake/BrtAnalyzer/BrtAnalyzerConfig.cmake ]] || fail "no CMake package in $lib/cmake/BrtAnalyzer"
    [[ -f $lib/pkgconfig/brt-analyzer.pc ]] || fail "no pkg-config file in $lib/pkgconfig"
    # Nothing of the build or the tests goes along.
    stray=$(find "$prefix" -name 'test_*' -o -name '*.a' -o -name 'bench_*')
    [[ -z $stray ]] || fail "test, bench or static files installed: $stray"
    ;;
  cmake-package)
    prefix=$1 src=$2 work=$3
    rm -rf "$work"
    cmake -S "$src/tests/install/consumer" -B "$work" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > "$work.log" 2>&1 ||
      { cat "$work.log"; fail "the consumer does not configure against $prefix"; }
    cmake --build "$work" > "$work.log" 2>&1 || { cat "$work.log"; fail "the consumer does not build against $prefix"; }
    env -u LD_LIBRARY_PATH "$work/consumer" "$prefix/share/brt-analyzer/examples/rotor-kit.json"
    ;;
  pkg-config)
    prefix=$1 src=$2 work=$3
    rm -rf "$work" && mkdir -p "$work"
    lib=$(libdir_of "$prefix")
    export PKG_CONFIG_PATH=$lib/pkgconfig
    # shellcheck disable=SC2046
    c++ -std=c++20 -o "$work/consumer" "$src/tests/install/consumer/main.cpp" \
      $(pkg-config --cflags --libs brt-analyzer brt-vector-service) -Wl,-rpath,"$lib"
    env -u LD_LIBRARY_PATH "$work/consumer" "$prefix/share/brt-analyzer/examples/rotor-kit.json"
    ;;
  demo)
    prefix=$1
    "$prefix/bin/brt-analyzer" --version
    # From /, so that nothing is found relative to the working folder.
    (cd / && env -u LD_LIBRARY_PATH "$prefix/bin/brt-analyzer" demo --folder "$prefix/demo-recordings")
    ;;
  python)
    prefix=$1
    site=$(dirname "$(dirname "$(find "$prefix" -name '_brt.*.so' -print -quit)")")
    [[ -d $site/brt ]] || fail "no brt module under $prefix"
    (cd / && env -u LD_LIBRARY_PATH PYTHONPATH="$site" /usr/bin/python3 -c "
import os, brt
os.makedirs('$prefix/python-test', exist_ok=True)
path = '$prefix/python-test/r.ksn'
brt.sim.write_recording(path, seconds=12)
rec = brt.Recording(path)
rec.process('$prefix/share/brt-analyzer/examples/rotor-kit.json')
speed = rec.trend(8, 11, 12, mode='raw').values[0]
assert abs(speed - 3000) < 3, speed
print('installed brt module from', brt.__file__, 'measured', speed, 'rpm')
")
    ;;
  remove)
    rm -rf "$@" "${@/%/.log}"
    ;;
  *) fail "unknown mode $mode" ;;
esac
