#!/usr/bin/env bash
# Removes from this user's home what the start command put there and what the program wrote there
# to fit into the desktop: the copy in ~/.local (the files build-programa/install_manifest.txt
# lists, ZENTU_BUILD names another build folder), the folders it leaves empty, the desktop's type
# cache of that copy, the "zuzadari:" line of mimeapps.list, the autostart entries, the Nautilus
# script and the notification sound. The owner's settings, account, shared data and caches stay
# (the README says how to forget them). Run by the user, from the checkout; the root install's
# package goes with `apt remove zentu`.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
compilacion="${ZENTU_BUILD:-$raiz/build-programa}"
lista="$compilacion/install_manifest.txt"
falla() {
  echo "[quitar] $*" >&2
  exit 1
}
[ -n "${HOME:-}" ] && [ -d "$HOME" ] || falla "No sé cuál es tu carpeta personal (HOME)."
# The XDG rules: a relative value counts as unset.
absoluta() { case "$1" in /*) echo "$1" ;; *) echo "$2" ;; esac }
config="$(absoluta "${XDG_CONFIG_HOME:-}" "$HOME/.config")"
datos="$(absoluta "${XDG_DATA_HOME:-}" "$HOME/.local/share")"
local_="$HOME/.local"

# The copy's programs may not be running: they would write their files again.
for pid in $(pgrep -u "$(id -u)" -x 'zentu' 2>/dev/null; pgrep -u "$(id -u)" -x 'zentu-widgets' 2>/dev/null); do
  case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in
    "$local_/bin/"*) falla "Zentu AI está abierto desde $local_/bin: ciérralo primero («Salir de Zentu AI» en su menú de la bandeja, y «Salir» en el de los widgets) y vuelve a dar la orden." ;;
  esac
done

copia=()
if [ -f "$lista" ]; then
  # Only what the list puts in this home's ~/.local: the start command's copy without root. The
  # list's last line has no line end.
  while IFS= read -r f || [ -n "$f" ]; do
    case "$f" in "$local_/"*) copia+=("$f") ;; esac
  done <"$lista"
elif [ -e "$local_/bin/zentu" ] || [ -e "$local_/bin/zentu-widgets" ]; then
  falla "Hay una copia de Zentu AI en $local_, pero no encuentro la lista de lo que se copió ($lista). Da esta orden desde la carpeta del código con el que la instalaste (ZENTU_BUILD nombra otra carpeta de compilación)."
fi

# Removes a folder that is left empty, and its parents up to (not including) `hasta`.
vaciar() {
  local d="$1" hasta="$2"
  while [ "$d" != "$hasta" ] && [ "${d#"$hasta"/}" != "$d" ] && rmdir -- "$d" 2>/dev/null; do
    d="$(dirname -- "$d")"
  done
}
quitado=()
quitar() {
  local f="$1" hasta="$2"
  if [ -e "$f" ] || [ -L "$f" ]; then
    rm -f -- "$f"
    quitado+=("$f")
  fi
  vaciar "$(dirname -- "$f")" "$hasta"
}

for f in "${copia[@]}"; do quitar "$f" "$local_"; done

# The type cache that update-desktop-database wrote for the copy's entries: written again for
# the entries that stay, gone with the last one.
aplicaciones="$local_/share/applications"
cache="$aplicaciones/mimeinfo.cache"
if [ -f "$cache" ] && grep -q 'ai\.zentu\.voz' "$cache"; then
  if compgen -G "$aplicaciones/*.desktop" >/dev/null && command -v update-desktop-database >/dev/null; then
    update-desktop-database "$aplicaciones" 2>/dev/null || true
  else
    quitar "$cache" "$local_"
  fi
fi

# The "zuzadari:" links were given to the program's entry: that line goes, and the file with it
# when it held nothing else.
mime="$config/mimeapps.list"
if [ -f "$mime" ] && grep -q '^x-scheme-handler/zuzadari=' "$mime"; then
  sed -e '/^x-scheme-handler\/zuzadari=\(ai\.zentu\.voz\.desktop;\{0,1\}\)*$/d' \
    -e '/^x-scheme-handler\/zuzadari=/s/ai\.zentu\.voz\.desktop;\{0,1\}//g' "$mime" >"$mime.tmp"
  if grep -q '=' "$mime.tmp"; then
    mv -f -- "$mime.tmp" "$mime"
  else
    rm -f -- "$mime.tmp"
    quitar "$mime" "$config"
  fi
fi

# Started at login: the widget host (the start command's entry) and the program (its own).
for entrada in zentu-widgets.desktop ai.zentu.voz.desktop; do quitar "$config/autostart/$entrada" "$config"; done
# "Enviar a Zentu AI" in Nautilus's Scripts menu, and the sound the desktop plays with the
# program's notifications.
quitar "$datos/nautilus/scripts/Enviar a Zentu AI" "$datos"
quitar "$datos/sounds/Zentu Aviso.wav" "$datos"

echo "[quitar] Quitados ${#quitado[@]} archivos de $HOME."
echo "[quitar] Quedan tus ajustes ($config/zentu/), los datos que comparte con los widgets ($datos/ai.zentu.voz/), sus cachés y tu cuenta en el llavero: el README dice cómo olvidarlos."
