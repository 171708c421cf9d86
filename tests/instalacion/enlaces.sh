#!/usr/bin/env bash
# A "zuzadari:" link reaches the running program through the installed desktop entry when
# xdg-open runs in its generic mode (every desktop but GNOME, KDE and Xfce): the installed zentu
# hands the link to the one running and ends. A click on a widget needs no opener: the installed
# widget host, in a home whose path has a space and letters beyond ASCII, hands its link to the
# running program, or starts the program beside it with the link when none runs. In that home,
# the links open through GIO. (The README's removal of such a copy is quitar.sh's.)
set -euo pipefail
raiz="$1"
compilacion="$2"
tmp="$(mktemp -d)"
programa=""
anfitrion=""
parar() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
limpiar() {
  [ -z "$programa" ] || parar "$programa"
  [ -z "$anfitrion" ] || parar "$anfitrion"
  # The program the widget host started is this test's too: the owner of the bus name.
  # Not this shell's child, so it cannot be waited for: its folder goes once the process has.
  if [ -n "${iniciado:-}" ]; then
    kill "$iniciado" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$iniciado" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$tmp"
}
trap limpiar EXIT
falla() {
  echo "FALLO: $*" >&2
  for r in "$tmp/registro" "$tmp/registro-widgets"; do
    [ -f "$r" ] && { echo "--- $r:" >&2; cat "$r" >&2; }
  done
  exit 1
}

# A user's own install, with nothing of the desktop's: xdg-open finds no GNOME, KDE or Xfce.
export HOME="$tmp/casa" XDG_CONFIG_HOME="$tmp/casa/.config" XDG_DATA_HOME="$tmp/casa/.local/share"
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID \
  MATE_DESKTOP_SESSION_ID BROWSER
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
prefijo="$(ZENTU_BUILD="$compilacion" ZENTU_PREFIJO="$HOME/.local" bash "$raiz/scripts/colocar.sh")"
[ -x "$prefijo/bin/zentu" ] || { echo "sin zentu instalado: nada que probar"; exit 0; }
[ "$(xdg-mime query default x-scheme-handler/zuzadari)" = "ai.zentu.voz.desktop" ] ||
  falla "zuzadari: lo abre «$(xdg-mime query default x-scheme-handler/zuzadari)»"

"$prefijo/bin/zentu" 2>"$tmp/registro" &
programa=$!
for _ in $(seq 300); do
  grep -q '\[app\] lista' "$tmp/registro" && break
  kill -0 "$programa" 2>/dev/null || falla "el programa terminó al arrancar"
  sleep 0.1
done
grep -q '\[app\] lista' "$tmp/registro" || falla "el programa no arrancó"

# The log says where each link came from: a terminal here, the widget host next.
abrir() {
  estado=0
  env "$@" >"$tmp/xdg-open" 2>&1 || estado=$?
  [ "$estado" -eq 0 ] || falla "$* terminó con $estado: $(cat "$tmp/xdg-open")"
}
esperar_linea() {
  for _ in $(seq 300); do
    grep -qF "$1" "$tmp/registro" && return 0
    sleep 0.1
  done
  falla "el enlace no llegó al programa: sin «$1»"
}
abrir xdg-open "zuzadari://chat"
esperar_linea '[enlace] abierto: chat'

# A home whose path has a space and letters beyond ASCII, with the desktop's own folders (none
# named), installed there as the start command does without root.
casa="$tmp/José Núñez"
otra="$casa/.local"
enCasa() { env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$casa" "$@"; }
enCasa ZENTU_BUILD="$compilacion" ZENTU_PREFIJO="$otra" bash "$raiz/scripts/colocar.sh" >/dev/null
if command -v xdg-mime >/dev/null; then
  grep -qx 'x-scheme-handler/zuzadari=ai.zentu.voz.desktop' "$casa/.config/mimeapps.list" ||
    falla "en «$casa», zuzadari: sin programa por omisión"
fi
# Other programs open its links through GIO (as GNOME's, and most browsers, do): the entry is
# found, and the installed program hands the link to the one running.
if command -v gio >/dev/null; then
  abrir -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$casa" gio open "zuzadari://pendientes"
  esperar_linea '[enlace] abierto: pendientes'
fi

# The widget host of that home, with the pending widget in the top left corner.
[ -x "$otra/bin/zentu-widgets" ] || { echo "sin zentu-widgets instalado: nada más que probar"; echo "bien"; exit 0; }
mkdir -p "$XDG_CONFIG_HOME/zentu"
echo '{"widgets":[{"tipo":"pendientes","familia":"systemSmall","x":40,"y":40}]}' >"$XDG_CONFIG_HOME/zentu/widgets.json"
"$otra/bin/zentu-widgets" 2>"$tmp/registro-widgets" &
anfitrion=$!
for _ in $(seq 300); do
  xdotool search --onlyvisible --name '^Lo que espera por ti$' >/dev/null 2>&1 && break
  kill -0 "$anfitrion" 2>/dev/null || falla "el anfitrión de widgets terminó al arrancar"
  sleep 0.1
done
xdotool search --onlyvisible --name '^Lo que espera por ti$' >/dev/null || falla "el widget no se ve"
clic() { xdotool mousemove 200 50 click 1; }

# The program runs: the click reaches it, as a widget's.
clic
esperar_linea '[enlace] abierto desde un widget: pendientes'

# It does not: the host starts the one beside it, with the link.
parar "$programa"
programa=""
clic
for _ in $(seq 300); do
  grep -qF '[enlace] abierto desde un widget: pendientes' "$tmp/registro-widgets" && break
  sleep 0.1
done
grep -qF '[enlace] abierto desde un widget: pendientes' "$tmp/registro-widgets" ||
  falla "el enlace no llegó al programa que arrancó el anfitrión"
iniciado="$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:ai.zentu.voz | awk '{print $2}')"
[ "$(readlink "/proc/$iniciado/exe")" = "$otra/bin/zentu" ] || falla "arrancó «$(readlink "/proc/$iniciado/exe")»"
if grep -q 'no llegó a Zentu AI' "$tmp/registro-widgets"; then falla "el anfitrión dice que no llegó"; fi

echo "bien"
