#!/usr/bin/env bash
# What each README command asks apt for, on a machine where apt and the package database are
# stand-ins that record what they are asked: the start command asks only for what builds and
# runs the programs, the test command for the test environment on top; neither replaces a
# PipeWire desktop's sound server; everything installed costs one question to the package
# database and no apt run; a package another apt run is configuring is waited for, not asked for.
set -euo pipefail
raiz="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
falla() { echo "FALLO: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  # sudo would run the machine's apt-get, not the stand-in.
  echo "este usuario puede usar sudo: instalaría"
  exit 77
fi

# A checkout with the commands and the stand-in service's lists, nothing built.
copia="$tmp/zentu"
mkdir -p "$copia/tests/servicio"
cp -r "$raiz/scripts" "$copia/"
cp "$raiz"/tests/servicio/package*.json "$copia/tests/servicio/"

# The stand-ins, first on the PATH. Each writes one line per call into $tmp/registro.
bin="$tmp/bin"
mkdir -p "$bin"
cat >"$bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# Installed: the packages named in ZENTU_INSTALADOS ("*" for all). ZENTU_AMEDIAS names one that
# another apt run is configuring: half-configured at the first question, installed after.
echo "dpkg-query $*" >>"$ZENTU_REGISTRO"
formato='${Package}\n'
paquetes=()
for a in "$@"; do
  case "$a" in
    -f=* | --showformat=*) formato="${a#*=}" ;;
    -*) ;;
    *) paquetes+=("$a") ;;
  esac
done
n=$(grep -c '^dpkg-query' "$ZENTU_REGISTRO")
for p in "${paquetes[@]}"; do
  estado=""
  if [ "${ZENTU_INSTALADOS:-}" = "*" ] || [[ " ${ZENTU_INSTALADOS:-} " == *" $p "* ]]; then
    estado="install ok installed"
  fi
  if [ "$p" = "${ZENTU_AMEDIAS:-}" ]; then
    if [ "$n" -eq 1 ]; then estado="install ok half-configured"; else estado="install ok installed"; fi
  fi
  [ -n "$estado" ] || continue
  linea="${formato//'${Package}'/$p}"
  linea="${linea//'${Status}'/$estado}"
  printf '%b' "$linea"
done
EOF
cat >"$bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$ZENTU_REGISTRO"
EOF
# The build is not this test's: the command stops at its first step after the install.
cat >"$bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$ZENTU_REGISTRO"
echo "cmake de la prueba: aquí se compilaría" >&2
exit 1
EOF
cat >"$bin/npm" <<'EOF'
#!/usr/bin/env bash
echo "npm $*" >>"$ZENTU_REGISTRO"
mkdir -p node_modules/socket.io && touch node_modules/.package-lock.json
EOF
printf '#!/bin/sh\necho "node $*" >>"$ZENTU_REGISTRO"\n' >"$bin/node"
# The Spanish locale is there: the test command leaves the machine's list of locales alone.
printf '#!/bin/sh\necho "locale $*" >>"$ZENTU_REGISTRO"\necho C.utf8\necho es_ES.utf8\n' >"$bin/locale"
chmod 755 "$bin"/*

# The packages of a list, and those of its "sin-recomendados:" lines.
lista() { grep -v -e '^#' -e '^sin-recomendados:' "$1" | tr ' ' '\n' | sed '/^$/d' | sort -u; }
solos() { sed -n 's/^sin-recomendados://p' "$1" | tr ' ' '\n' | sed '/^$/d' | sort -u; }
programa="$copia/scripts/paquetes.txt"
pruebas="$copia/scripts/paquetes-pruebas.txt"

# Runs `orden` (ejecutar or probar) from the checkout with the stand-ins; what apt was asked to
# install lands in $tmp/pedidos (packages, one a line) and $tmp/pedidos-solos (without recommends).
correr() {
  local orden="$1"
  shift
  rm -f "$tmp/registro"
  touch "$tmp/registro"
  local estado=0
  (cd "$copia" && env "$@" ZENTU_REGISTRO="$tmp/registro" PATH="$bin:$PATH" ZENTU_HILOS=0 \
    bash "scripts/$orden.sh" </dev/null >"$tmp/salida" 2>&1) || estado=$?
  # The command went past the install to the build, which the stand-in stops.
  [ "$estado" -ne 0 ] && grep -q '^cmake ' "$tmp/registro" ||
    falla "$orden ($*) no llegó a compilar (estado $estado): $(cat "$tmp/salida")"
  local pedidos
  if [ "$(id -u)" -eq 0 ]; then
    pedidos="$(sed -n 's/^apt-get .* install -y -qq //p' "$tmp/registro")"
  else
    # Without root and sudo, the command names what to install instead.
    pedidos="$(sed -n 's/^    apt-get install //p' "$tmp/salida")"
  fi
  echo "$pedidos" | grep -v -e '^--no-install-recommends' | tr ' ' '\n' | sed '/^$/d' | sort >"$tmp/pedidos"
  echo "$pedidos" | sed -n 's/^--no-install-recommends //p' | tr ' ' '\n' | sed '/^$/d' | sort >"$tmp/pedidos-solos"
}
# `a` holds exactly the lines of `b`.
igual() {
  diff <(sort -u "$2") <(sort -u "$3") >"$tmp/diferencia" || falla "$1: $(cat "$tmp/diferencia")"
}
sin() {
  local que="$1" archivo="$2"
  shift 2
  for p in "$@"; do
    if grep -qx -- "$p" "$archivo"; then falla "$que pide $p"; fi
  done
}
con() {
  local que="$1" archivo="$2"
  shift 2
  for p in "$@"; do
    grep -qx -- "$p" "$archivo" || falla "$que no pide $p"
  done
}
# The test environment, which an owner's desktop never gets from the start command.
delEntorno=(kwin-wayland mutter gnome-shell gnome-settings-daemon openbox picom xcompmgr xvfb xdotool trayer dunst orca
  libgtest-dev libgmock-dev libtsan2 libkf5screen-bin xdg-desktop-portal xdg-desktop-portal-kde xdg-desktop-portal-gnome
  pulseaudio pipewire pipewire-pulse wireplumber gstreamer1.0-pipewire qrencode ffmpeg locales nodejs npm)
# What builds and runs the programs.
delPrograma=(build-essential cmake ninja-build ccache pkg-config python3 dpkg-dev qt6-base-dev qt6-multimedia-dev
  qcoro-qt6-dev libpulse-dev libpoppler-qt6-dev libwebrtc-audio-processing-dev qt6-qpa-plugins fonts-inter
  fonts-comfortaa xdg-utils desktop-file-utils)

# The start command on a machine with nothing installed.
correr ejecutar
igual "el arranque pide otra cosa que su lista" "$tmp/pedidos" <(lista "$programa")
igual "el arranque pide sin recomendados otra cosa" "$tmp/pedidos-solos" <(solos "$programa")
con "el arranque" "$tmp/pedidos" "${delPrograma[@]}"
sin "el arranque" "$tmp/pedidos" "${delEntorno[@]}"
sin "el arranque, sin recomendados," "$tmp/pedidos-solos" "${delEntorno[@]}"
if grep -q -e '^npm' -e '^locale' "$tmp/registro"; then falla "el arranque preparó las pruebas: $(cat "$tmp/registro")"; fi
[ "$(grep -c '^dpkg-query' "$tmp/registro")" -eq 1 ] || falla "el arranque preguntó $(grep -c '^dpkg-query' "$tmp/registro") veces"

# The test command on that machine: the start command's packages and the test environment.
correr probar
igual "las pruebas piden otra cosa que sus listas" "$tmp/pedidos" <(lista "$programa"; lista "$pruebas")
igual "las pruebas piden sin recomendados otra cosa" "$tmp/pedidos-solos" <(solos "$programa"; solos "$pruebas")
con "las pruebas" "$tmp/pedidos" pulseaudio "${delPrograma[@]}"
con "las pruebas, sin recomendados," "$tmp/pedidos-solos" gnome-shell orca
if [ "$(id -u)" -eq 0 ]; then
  grep -qx 'npm ci --no-audit --no-fund --loglevel=error' "$tmp/registro" || falla "las pruebas no instalaron el servicio de prueba"
fi

# On a desktop whose sound server is PipeWire's: no pulseaudio, and apt is told to keep it away.
correr probar ZENTU_INSTALADOS="pipewire-audio pipewire-pulse wireplumber pipewire"
sin "las pruebas con pipewire-audio" "$tmp/pedidos" pulseaudio pipewire-pulse
sin "las pruebas con pipewire-audio, sin recomendados," "$tmp/pedidos-solos" pulseaudio
con "las pruebas con pipewire-audio" "$tmp/pedidos" pulseaudio- pulseaudio-utils kwin-wayland
correr ejecutar ZENTU_INSTALADOS="pipewire-audio"
sin "el arranque con pipewire-audio" "$tmp/pedidos" pulseaudio pulseaudio-

# All installed: one question, no apt at all, for either command.
for orden in ejecutar probar; do
  correr "$orden" ZENTU_INSTALADOS="*"
  [ "$(grep -c '^dpkg-query' "$tmp/registro")" -eq 1 ] || falla "$orden preguntó $(grep -c '^dpkg-query' "$tmp/registro") veces"
  if grep -q '^apt-get' "$tmp/registro"; then falla "$orden llamó a apt con todo instalado: $(grep '^apt-get' "$tmp/registro")"; fi
  [ ! -s "$tmp/pedidos" ] || falla "$orden pide lo instalado: $(cat "$tmp/pedidos")"
done

# A package that another apt run is configuring: waited for, then found installed; never asked for.
correr ejecutar ZENTU_INSTALADOS="*" ZENTU_AMEDIAS=desktop-file-utils
if grep -q '^apt-get' "$tmp/registro"; then falla "pidió lo que otra instalación configuraba: $(grep '^apt-get' "$tmp/registro")"; fi
if grep -q 'desktop-file-utils' "$tmp/pedidos"; then falla "pide desktop-file-utils, instalado"; fi
grep -q 'espero' "$tmp/salida" || falla "no dice que espera: $(cat "$tmp/salida")"
[ "$(grep -c '^dpkg-query' "$tmp/registro")" -ge 2 ] || falla "no volvió a mirar"

# A mistyped argument is said, in Spanish, and nothing is installed.
estado=0
(cd "$copia" && env ZENTU_REGISTRO="$tmp/registro" PATH="$bin:$PATH" bash scripts/instalar.sh --prueba >"$tmp/salida" 2>&1) ||
  estado=$?
[ "$estado" -eq 2 ] && grep -q '«--prueba» no es una de ellas' "$tmp/salida" || falla "un argumento errado: $estado, $(cat "$tmp/salida")"
echo "bien"
