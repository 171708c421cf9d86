#!/usr/bin/env bash
# The root install: the programs become a Debian package that apt installs into /usr. dpkg knows
# every file, the entries name the installed programs, the programs start from there, and
# removing the package leaves nothing of it. It changes the machine itself, so it runs as root
# only, one at a time on the machine (other test runs share it), only where no copy of the
# programs is installed already, and takes away what it installed whatever happens.
set -euo pipefail
raiz="$1"
compilacion="$2"
saltar() { echo "$*"; exit 77; }
[ "$(id -u)" -eq 0 ] || saltar "sin root: el paquete no se instala"
command -v cpack >/dev/null && command -v dpkg-shlibdeps >/dev/null && command -v apt-get >/dev/null ||
  saltar "sin cpack, dpkg-shlibdeps o apt-get"
[ -x "$compilacion/src/zentu/app/zentu" ] || saltar "sin zentu compilado: nada que empaquetar"

exec 9>/var/lock/zentu-prueba-paquete.lock
flock 9
estado() { dpkg-query -W -f='${db:Status-Abbrev}' zentu 2>/dev/null | tr -d ' ' || true; }
[ -z "$(estado)" ] || [ "$(estado)" = "un" ] || saltar "este equipo ya tiene un paquete zentu ($(estado)): no se toca"
for f in /usr/bin/zentu /usr/bin/zentu-widgets /usr/local/bin/zentu /usr/local/bin/zentu-widgets; do
  [ ! -e "$f" ] || saltar "este equipo ya tiene $f: no se toca"
done

tmp="$(mktemp -d)"
programas=()
instalado=""
traidos=""
limpiar() {
  for p in "${programas[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ -n "$instalado" ] && [ -n "$(estado)" ] && [ "$(estado)" != "un" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 purge -y -qq zentu >/dev/null 2>&1 ||
      dpkg --purge zentu >/dev/null 2>&1 || true
  fi
  if [ -n "$traidos" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 remove -y -qq $traidos >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
}
trap limpiar EXIT
falla() {
  echo "FALLO: $*" >&2
  for r in "$tmp"/registro-*; do
    [ -f "$r" ] && { echo "--- $r:" >&2; cat "$r" >&2; }
  done
  exit 1
}

# The owner's own folders, as the start command gives them to the install.
export HOME="$tmp/casa" XDG_CONFIG_HOME="$tmp/casa/.config" XDG_DATA_HOME="$tmp/casa/.local/share" \
  XDG_CACHE_HOME="$tmp/casa/.cache" XDG_STATE_HOME="$tmp/casa/.local/state"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
instalados() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | sed -n 's/^ii *//p' | sort; }
antes="$(instalados)"

instalado=1
salida="$(ZENTU_BUILD="$compilacion" bash "$raiz/scripts/colocar.sh")" || falla "colocar.sh terminó con error"
[ "$salida" = "/usr" ] || falla "colocó en «$salida», no en /usr"
[ "$(estado)" = "ii" ] || falla "el paquete no quedó instalado: «$(estado)»"
# What apt brought in with it (recommended packages the machine lacked) goes too at the end.
campos="$(dpkg-query -W -f='${Depends}, ${Recommends}' zentu | tr ',|' '\n\n' | sed 's/[ (].*//; /^$/d')"
traidos="$(comm -13 <(echo "$antes") <(instalados) | grep -vx zentu | grep -xF -f <(echo "$campos") || true)"

# dpkg knows every file: the programs, their modules, the desktop's entries and the icons.
lista="$(dpkg -L zentu)"
for f in /usr/bin/zentu /usr/bin/zentu-widgets /usr/lib/zentu/modulos/libzentu_pdf.so /usr/lib/zentu/modulos/libzentu_qr.so \
         /usr/lib/zentu/modulos/libzentu_eco.so /usr/lib/zentu/modulos/libzentu_camara.so /usr/share/applications/ai.zentu.voz.desktop \
         /usr/share/applications/ai.zentu.voz.enviar.desktop /usr/share/applications/zentu-widgets.desktop \
         /usr/share/icons/hicolor/scalable/apps/ai.zentu.voz.svg /usr/share/icons/hicolor/scalable/apps/zentu-widgets.svg \
         /usr/share/kio/servicemenus/ai.zentu.voz.enviar.desktop /usr/share/Thunar/sendto/ai.zentu.voz.enviar.desktop; do
  grep -qxF "$f" <<<"$lista" || falla "dpkg -L zentu no lista $f"
  [ -f "$f" ] || falla "falta $f"
done
[ "$(dpkg -S /usr/bin/zentu-widgets)" = "zentu: /usr/bin/zentu-widgets" ] || falla "dpkg -S: $(dpkg -S /usr/bin/zentu-widgets 2>&1)"
# Its dependencies come from the binaries, and every library they need is there.
grep -q 'libqt6core6' <<<"$(dpkg-query -W -f='${Depends}' zentu)" || falla "sin dependencias de los binarios: $(dpkg-query -W -f='${Depends}' zentu)"
# What the programs open at run time, which no binary names, is declared by hand.
for d in libqt6svg6 libpulse0 libavutil57 libswresample4 libavcodec59 libavformat59; do
  grep -qw "$d" <<<"$(dpkg-query -W -f='${Depends}' zentu)" || falla "no depende de $d: $(dpkg-query -W -f='${Depends}' zentu)"
done
for f in /usr/bin/zentu /usr/bin/zentu-widgets /usr/lib/zentu/modulos/*.so; do
  if ldd "$f" | grep -q 'not found'; then falla "$f: $(ldd "$f" | grep 'not found')"; fi
done
# Every entry names the installed program, and so does the owner's autostart copy.
[ "$(grep '^Exec=' /usr/share/applications/ai.zentu.voz.desktop)" = "Exec=/usr/bin/zentu %u" ] ||
  falla "$(grep '^Exec=' /usr/share/applications/ai.zentu.voz.desktop)"
for e in /usr/share/applications/zentu-widgets.desktop "$XDG_CONFIG_HOME/autostart/zentu-widgets.desktop"; do
  [ "$(grep '^Exec=' "$e")" = "Exec=/usr/bin/zentu-widgets" ] || falla "$e: $(grep '^Exec=' "$e")"
done
if grep -rqF "$compilacion" /usr/share/applications/ai.zentu.voz*.desktop /usr/share/applications/zentu-widgets.desktop; then
  falla "una entrada nombra la carpeta de compilación"
fi
grep -q 'x-scheme-handler/zuzadari=ai.zentu.voz.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null ||
  ! command -v update-desktop-database >/dev/null || falla "la lista de programas del escritorio no conoce zuzadari:"

# "Buscar actualizaciones…" knows it for a package that no repository offers.
prueba="$compilacion/tests/prueba_app_ActualizacionesTest"
if [ -x "$prueba" ]; then
  ZENTU_PROGRAMA_INSTALADO=/usr/bin/zentu QT_QPA_PLATFORM=offscreen "$prueba" \
    --gtest_filter='Actualizaciones.ElPaqueteInstaladoEsDeEsteEquipo' >"$tmp/registro-actualizaciones" 2>&1 ||
    falla "Buscar actualizaciones… no ve el paquete de este equipo"
fi

# The installed programs start from there.
/usr/bin/zentu 2>"$tmp/registro-zentu" &
programas+=($!)
/usr/bin/zentu-widgets 2>"$tmp/registro-widgets" &
programas+=($!)
for _ in $(seq 600); do
  grep -q '\[app\] lista' "$tmp/registro-zentu" && break
  kill -0 "${programas[0]}" 2>/dev/null || falla "zentu terminó al arrancar"
  sleep 0.1
done
grep -q '\[app\] lista' "$tmp/registro-zentu" || falla "zentu no arrancó"
[ "$(readlink /proc/"${programas[0]}"/exe)" = /usr/bin/zentu ] || falla "no corre el programa instalado"
kill -0 "${programas[1]}" 2>/dev/null || falla "zentu-widgets terminó al arrancar"
# A "zuzadari:" link opened by xdg-open in its generic mode (no desktop named) reaches it, also
# from a home whose path holds a space: xdg-open finds the package's entry under any home.
if [ -n "${DISPLAY:-}" ]; then
  mkdir -p "$tmp/José Núñez"
  env -u XDG_CURRENT_DESKTOP -u XDG_SESSION_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
    -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u BROWSER HOME="$tmp/José Núñez" xdg-open "zuzadari://chat" >"$tmp/registro-xdg-open" 2>&1 ||
    falla "xdg-open terminó con error"
  for _ in $(seq 300); do
    grep -qF '[enlace] abierto: chat' "$tmp/registro-zentu" && break
    sleep 0.1
  done
  grep -qF '[enlace] abierto: chat' "$tmp/registro-zentu" || falla "el enlace de xdg-open no llegó al programa"
fi
for p in "${programas[@]}"; do
  kill "$p"
  wait "$p" 2>/dev/null || true
done
programas=()

# Removing the package takes every file of it away.
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 remove -y -qq zentu >"$tmp/registro-apt" 2>&1 ||
  falla "apt-get remove zentu terminó con error"
instalado=""
[ -z "$(estado)" ] || [ "$(estado)" = "un" ] || falla "tras quitarlo, el paquete sigue: «$(estado)»"
while IFS= read -r f; do
  [ -d "$f" ] && continue
  [ ! -e "$f" ] || falla "tras quitarlo queda $f"
done <<<"$lista"
[ ! -e /usr/lib/zentu ] || falla "tras quitarlo queda /usr/lib/zentu"
if grep -q 'ai\.zentu\.voz' /usr/share/applications/mimeinfo.cache 2>/dev/null; then
  falla "tras quitarlo, la lista de programas del escritorio aún lo nombra"
fi
echo "bien"
