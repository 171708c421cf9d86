#!/usr/bin/env bash
# Installs what the project needs on Debian 12 (as root; without root, through sudo where it is
# allowed, else it names what is missing and stops). Idempotent: when all is already there it
# only checks, with one question to the package database.
#
#   instalar.sh            what builds and runs the programs (scripts/paquetes.txt): the start command's
#   instalar.sh --demo     that, and Node.js with the stand-in service's modules, for the demo
#   instalar.sh --pruebas  that, and the headless test environment (scripts/paquetes-pruebas.txt):
#                          the test command's
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
uso() {
  echo "[instalar] Uso: instalar.sh [--demo | --pruebas]; «$1» no es una de ellas." >&2
  exit 2
}
modo=programa
case "${1:-}" in
  "") ;;
  --demo) modo=demo ;;
  --pruebas) modo=pruebas ;;
  *) uso "$1" ;;
esac

listas=("$raiz/scripts/paquetes.txt")
[ "$modo" = pruebas ] && listas+=("$raiz/scripts/paquetes-pruebas.txt")
# A line that begins with "sin-recomendados:" lists packages installed without what they
# recommend (a whole desktop, for GNOME Shell).
mapfile -t paquetes < <(grep -h -v -e '^#' -e '^sin-recomendados:' "${listas[@]}" | tr ' ' '\n' | sed '/^$/d')
mapfile -t solos < <(sed -n 's/^sin-recomendados://p' "${listas[@]}" | tr ' ' '\n' | sed '/^$/d')
# The demo prints its pairing code as a QR picture too.
[ "$modo" = demo ] && paquetes+=(qrencode)

# One question to the package database for every package, as "name<TAB>status" lines. A package
# it does not know prints nothing (and dpkg-query ends with 1). "triggers-pending" and
# "triggers-awaited" are installed packages whose triggers have yet to run.
declare -A estado
consultar() {
  estado=()
  local nombre resto
  while IFS=$'\t' read -r nombre resto; do
    # A package of several architectures has a line for each: installed if one of them is.
    [ -n "$nombre" ] && ! instalado "$nombre" && estado[$nombre]="$resto"
  done < <(dpkg-query -W -f='${Package}\t${Status}\n' "$@" 2>/dev/null || true)
}
instalado() {
  case "${estado[$1]:-}" in
    *" installed" | *" triggers-pending" | *" triggers-awaited") return 0 ;;
  esac
  return 1
}
# Unpacked or half-configured by another apt run on the machine: there, not missing.
amedias() {
  case "${estado[$1]:-}" in
    *" unpacked" | *" half-configured" | *" half-installed") return 0 ;;
  esac
  return 1
}

todos=("${paquetes[@]}" "${solos[@]}")
consultar "${todos[@]}" pipewire-audio
# Another apt run is installing some of them: wait until it is done with them (as long as apt
# itself waits for the package lock), then look again.
mapfile -t medias < <(for p in "${todos[@]}"; do amedias "$p" && echo "$p"; done)
if ((${#medias[@]})); then
  echo "[instalar] Otra instalación está configurando ${medias[*]}: espero a que termine."
  limite=$((SECONDS + 900))
  while ((${#medias[@]})) && ((SECONDS < limite)); do
    sleep 1
    consultar "${todos[@]}" pipewire-audio
    mapfile -t medias < <(for p in "${todos[@]}"; do amedias "$p" && echo "$p"; done)
  done
  if ((${#medias[@]})); then
    {
      echo "[instalar] ${medias[*]} siguen a medio instalar, y ninguna instalación termina de configurarlos."
      echo "[instalar] Como root, termina de configurarlos con «dpkg --configure -a» y vuelve a dar la misma orden."
    } >&2
    exit 1
  fi
fi

# Where PipeWire's audio stack is the desktop's sound server (pipewire-audio conflicts with
# pulseaudio), the tests run on PipeWire alone: installing pulseaudio would remove the owner's
# sound server. "pulseaudio-" asks apt to keep it away, also when another package recommends it.
sinPulse=()
if instalado pipewire-audio; then
  mapfile -t paquetes < <(printf '%s\n' "${paquetes[@]}" | grep -vx pulseaudio)
  [ "$modo" = pruebas ] && sinPulse=(pulseaudio-)
fi

faltantes() {
  mapfile -t faltan < <(for p in "${paquetes[@]}"; do instalado "$p" || echo "$p"; done)
  mapfile -t faltanSolos < <(for p in "${solos[@]}"; do instalado "$p" || echo "$p"; done)
}
faltantes
# Node.js runs the stand-in service of the tests and the demo. The machine's own Node (with npm)
# is used when present; Debian's otherwise.
faltaNode=()
if [ "$modo" != programa ] && { ! command -v node >/dev/null || ! command -v npm >/dev/null; }; then
  faltaNode=(nodejs npm)
fi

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
      ((${#todos[@]})) && echo "    apt-get install ${todos[*]}${sinPulse[*]:+ ${sinPulse[*]}}"
      ((${#faltanSolos[@]})) && echo "    apt-get install --no-install-recommends ${faltanSolos[*]}${sinPulse[*]:+ ${sinPulse[*]}}"
      echo
      echo "[instalar] Después vuelve a dar la misma orden."
    } >&2
    exit 1
  }
  # Without root, apt cannot wait for the package lock here: while another apt or dpkg runs on the
  # machine, what it installs is not yet there. Wait for it to end, then look again.
  otraInstalacion() {
    local n
    for n in apt apt-get aptitude dpkg; do pgrep -x "$n" >/dev/null 2>&1 && return 0; done
    return 1
  }
  sinSudo() {
    if otraInstalacion; then
      echo "[instalar] Otra instalación está en marcha en este equipo: espero a que termine para ver qué falta."
      local limite=$((SECONDS + 900))
      while otraInstalacion && ((SECONDS < limite)); do sleep 1; done
      consultar "${todos[@]}" pipewire-audio
      faltantes
      ((${#faltan[@]} + ${#faltanSolos[@]} + ${#faltaNode[@]})) || return 0
    fi
    faltanRoot
  }
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
      sudo_=(sudo)
    else
      sinSudo
    fi
  fi
  # Another install on the same machine may hold the package lock: apt waits for it.
  if ((${#faltan[@]} + ${#faltanSolos[@]} + ${#faltaNode[@]})); then {
    "${sudo_[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq &&
      if ((${#faltan[@]} + ${#faltaNode[@]})); then
        "${sudo_[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
          "${faltan[@]}" "${faltaNode[@]}" "${sinPulse[@]}"
      fi &&
      if ((${#faltanSolos[@]})); then
        "${sudo_[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
          --no-install-recommends "${faltanSolos[@]}" "${sinPulse[@]}"
      fi
  } || { ((${#sudo_[@]})) && faltanRoot; exit 1; }; fi
fi

[ "$modo" = programa ] && exit 0

servicio="$raiz/tests/servicio"
if [ ! -d "$servicio/node_modules/socket.io" ] || [ "$servicio/package-lock.json" -nt "$servicio/node_modules/.package-lock.json" ]; then
  echo "[instalar] npm ci en tests/servicio"
  (cd "$servicio" && npm ci --no-audit --no-fund --loglevel=error)
fi

[ "$modo" = pruebas ] || exit 0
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
