#!/usr/bin/env bash
# Installs everything the project needs on Debian 12 (as root; without root, through sudo where
# it is allowed, else it names what is missing and stops). Idempotent: when all is
# already there it only checks and returns in a second or two.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"

# A line that begins with "sin-recomendados:" lists packages installed without what they
# recommend (a whole desktop, for GNOME Shell).
mapfile -t paquetes < <(grep -v -e '^#' -e '^sin-recomendados:' "$raiz/scripts/paquetes.txt" | tr ' ' '\n' | sed '/^$/d')
mapfile -t solos < <(sed -n 's/^sin-recomendados://p' "$raiz/scripts/paquetes.txt" | tr ' ' '\n' | sed '/^$/d')
faltantes() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t faltan < <(faltantes "${paquetes[@]}")
mapfile -t faltanSolos < <(faltantes "${solos[@]}")
# Node.js runs the stand-in service of the tests. The machine's own Node (with npm) is used
# when present; Debian's otherwise.
faltaNode=()
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then faltaNode=(nodejs npm); fi

if ((${#faltan[@]} + ${#faltanSolos[@]} + ${#faltaNode[@]})); then
  echo "[instalar] paquetes: ${faltan[*]} ${faltanSolos[*]} ${faltaNode[*]}"
  # Only root installs packages. Without root, sudo is used where it is allowed (asking for the
  # password only on a terminal); where it is not, or fails, this says what to install and how,
  # and stops before anything is built.
  sudo_=()
  faltanRoot() {
    {
      echo "[instalar] Faltan paquetes de Debian y solo root puede instalarlos. Pídeselo a quien administre este equipo, o instálalos tú como root:"
      echo
      local todos=("${faltan[@]}" "${faltaNode[@]}")
      ((${#todos[@]})) && echo "    apt-get install ${todos[*]}"
      ((${#faltanSolos[@]})) && echo "    apt-get install --no-install-recommends ${faltanSolos[*]}"
      echo
      echo "[instalar] Después vuelve a dar la misma orden."
    } >&2
    exit 1
  }
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; } || faltanRoot
    sudo_=(sudo)
  fi
  {
    # Another install on the same machine may hold the package lock: wait for it.
    "${sudo_[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq &&
      if ((${#faltan[@]} + ${#faltaNode[@]})); then
        "${sudo_[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
          "${faltan[@]}" "${faltaNode[@]}"
      fi &&
      if ((${#faltanSolos[@]})); then
        "${sudo_[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
          --no-install-recommends "${faltanSolos[@]}"
      fi
  } || { ((${#sudo_[@]})) && faltanRoot; exit 1; }
fi

servicio="$raiz/tests/servicio"
if [ ! -d "$servicio/node_modules/socket.io" ] || [ "$servicio/package-lock.json" -nt "$servicio/node_modules/.package-lock.json" ]; then
  echo "[instalar] npm ci en tests/servicio"
  (cd "$servicio" && npm ci --no-audit --no-fund --loglevel=error)
fi

# The screen-reader tests hear Orca in Spanish, as the owner would: its words come from the
# es_ES.UTF-8 locale, which a fresh Debian has listed but not generated.
if ! locale -a 2>/dev/null | grep -qix 'es_ES.utf8'; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "[instalar] locale es_ES.UTF-8"
    sed -i 's/^# *\(es_ES.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    locale-gen >/dev/null
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo sed -i 's/^# *\(es_ES.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    sudo locale-gen >/dev/null
  else
    echo "[instalar] Falta el idioma es_ES.UTF-8 (las pruebas del lector de pantalla lo usan): como root, descomenta «es_ES.UTF-8 UTF-8» en /etc/locale.gen y ejecuta locale-gen." >&2
  fi
fi
