#!/usr/bin/env bash
# Installs what is missing, builds, installs the programs (as root a Debian package in /usr, else
# a copy in ~/.local), registers the widget host to start at login, and starts the program.
# It builds the programs and their modules alone, in build-programa/ (ZENTU_BUILD names another
# folder): the tests and benchmarks are the test command's, in build/.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
compilacion="${ZENTU_BUILD:-$raiz/build-programa}"
bash "$raiz/scripts/instalar.sh"
ZENTU_BUILD="$compilacion" ZENTU_PRUEBAS=OFF bash "$raiz/scripts/compilar.sh"
prefijo="$(ZENTU_BUILD="$compilacion" bash "$raiz/scripts/colocar.sh")"
bin="$prefijo/bin"

# The widget host runs beside the app; a second copy of the host gives way to the one running.
if [ -x "$bin/zentu" ] && [ -x "$bin/zentu-widgets" ]; then
  nohup "$bin/zentu-widgets" >/dev/null 2>&1 &
fi

for programa in "$bin/zentu" "$bin/zentu-widgets"; do
  if [ -x "$programa" ]; then exec "$programa" "$@"; fi
done
echo "Instalado en $prefijo; todavía no hay un programa que arrancar." >&2
