#!/usr/bin/env bash
# Installs, builds and runs every test headless: its own X server (Xvfb), a private D-Bus
# session with an unlocked keyring, and a PulseAudio daemon with a null sink and a fake
# microphone. Exits non-zero on any failure.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
bash "$raiz/scripts/instalar.sh"
bash "$raiz/scripts/compilar.sh"
# The tests where threads meet run once more in a ThreadSanitizer build of their own, unless
# ZENTU_HILOS=0 or the run is on a build named by ZENTU_BUILD (the AddressSanitizer one, say).
if [ "${ZENTU_HILOS:-1}" != 0 ] && [ -z "${ZENTU_BUILD:-}" ]; then
  export ZENTU_BUILD_HILOS="$raiz/build-tsan"
  bash "$raiz/scripts/compilar-hilos.sh" "$@"
fi
export ZENTU_BUILD="${ZENTU_BUILD:-$raiz/build}"
exec dbus-run-session -- bash "$raiz/scripts/entorno-pruebas.sh" "$@"
