#!/bin/sh
# Builds the fuzz targets of fuzz/ with clang (address sanitizer, libFuzzer) in build-fuzz/ and
# runs each for the given number of seconds (default 180), one after the other or only those
# named. Each run starts from the target's seeds (fuzz/corpus/<target>) and its regression inputs
# (fuzz/regressions/<target>, inputs that once crashed or exhausted it); a target that does not
# build, or dies on any input, fails the script. The growing corpus stays in
# build-fuzz/corpus/<target>; an input that crashes a target is written to
# build-fuzz/crashes/<target>/ and becomes a regression input once the fault is mended.
#
#   tools/fuzz.sh [seconds] [target...]     targets: DataPacket Rtf CodFile ServerAnswer WorkerCommandLine
#                                           Docx Xlsx XlsxParts ChangesDocument VersionDocument
#                                           ProjectDocument UpdatePackage
#                                           RestoreStream UpdateArchive SaveAnswer LegacyCodedFile
#                                           RestoreArchive
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-180}
[ $# -gt 0 ] && shift
targets=${*:-"DataPacket Rtf CodFile ServerAnswer WorkerCommandLine Docx Xlsx XlsxParts ChangesDocument VersionDocument ProjectDocument UpdatePackage RestoreStream UpdateArchive SaveAnswer LegacyCodedFile RestoreArchive"}
tools/deps.sh --fuzz
launcher=""
command -v ccache >/dev/null && launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
# shellcheck disable=SC2086
cmake -S . -B build-fuzz -G Ninja -DPELMARO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $launcher >/dev/null
cmake --build build-fuzz -j"${FUZZ_JOBS:-4}" $(for t in $targets; do printf ' --target fuzz_%s' "$t"; done)
status=0
for t in $targets; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/crashes/$t"
  inputs="fuzz/corpus/$t"
  [ -d "fuzz/regressions/$t" ] && inputs="$inputs fuzz/regressions/$t"
  echo "== fuzz_$t for ${seconds}s"
  # shellcheck disable=SC2086
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "build-fuzz/fuzz/fuzz_$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb="${FUZZ_RSS_MB:-4096}" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crashes/$t/" "build-fuzz/corpus/$t" $inputs || status=1
done
exit $status
