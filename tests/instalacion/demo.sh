#!/usr/bin/env bash
# The demo on a fresh clone, before anything is installed: without the stand-in service's modules
# it says how to get them and ends, instead of failing in a child process.
set -euo pipefail
raiz="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
falla() { echo "FALLO: $*" >&2; exit 1; }
command -v node >/dev/null || { echo "sin node"; exit 77; }

# The service's folder as a clone has it: its sources, no node_modules.
mkdir -p "$tmp/servicio"
cp "$raiz"/tests/servicio/*.js "$raiz"/tests/servicio/*.json "$tmp/servicio/"
estado=0
NODE_PATH="" node "$tmp/servicio/demo.js" --puerto 0 --estado "$tmp/estado" </dev/null >"$tmp/salida" 2>"$tmp/error" || estado=$?
[ "$estado" -eq 1 ] || falla "terminó con $estado: $(cat "$tmp/salida" "$tmp/error")"
grep -qF 'bash scripts/instalar.sh --demo' "$tmp/error" || falla "no dice cómo: $(cat "$tmp/error")"
if grep -q 'Cannot find module' "$tmp/error"; then falla "falló en vez de decirlo: $(cat "$tmp/error")"; fi
echo "bien"
