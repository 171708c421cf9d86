#!/usr/bin/env bash
# Builds the ThreadSanitizer pass of the tests (tests labelled "hilos": the live channel, the sound
# layer, voice and calls, the walk through the installed program) in a folder of its own
# (ZENTU_BUILD_HILOS, build-tsan/ by default): only the tests that ctest's arguments choose among
# them, e.g. -R conexion, and what they need. Nothing is configured when none is chosen.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
normal="${ZENTU_BUILD:-$raiz/build}"
hilos="${ZENTU_BUILD_HILOS:-$raiz/build-tsan}"

# The same names in both builds: the ordinary one, already configured, says which are chosen.
mapfile -t pruebas < <(ctest --test-dir "$normal" -N -L hilos "$@" | sed -n 's/^ *Test *#[0-9]*: //p')
((${#pruebas[@]})) || exit 0
objetivos=()
for p in "${pruebas[@]}"; do objetivos+=("prueba_${p//\//_}"); done

extra=()
command -v ccache >/dev/null && extra+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$raiz}"
if [ ! -f "$hilos/build.ninja" ]; then
  cmake -S "$raiz" -B "$hilos" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTU_TSAN=ON "${extra[@]}"
fi
find "$hilos" -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$hilos" -j "${ZENTU_JOBS:-$(nproc)}" --target "${objetivos[@]}"
