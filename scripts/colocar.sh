#!/usr/bin/env bash
# Installs the built programs to a fixed place and registers the widget host to start at login.
# As root they become a Debian package (cpack), installed with apt into /usr: dpkg then knows
# every file, and `apt remove zentu` takes them away. Otherwise they are copied into ~/.local
# (ZENTU_PREFIJO names another folder, copied into the same way). Every desktop and autostart
# entry names the installed programs, never the build folder. Prints where they went.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
compilacion="${ZENTU_BUILD:-$raiz/build}"
paquete=""
if [ -n "${ZENTU_PREFIJO:-}" ]; then
  prefijo="$ZENTU_PREFIJO"
elif [ "$(id -u)" -eq 0 ]; then
  prefijo=/usr
  paquete=1
else
  prefijo="$HOME/.local"
fi

if [ -n "$paquete" ]; then
  rm -rf "$compilacion/paquete"
  (cd "$compilacion" && cpack -G DEB --config CPackConfig.cmake >"$compilacion/cpack.log" 2>&1) || {
    cat "$compilacion/cpack.log" >&2
    exit 1
  }
  deb="$(ls "$compilacion"/paquete/zentu_*.deb)"
  # The same version built again replaces what is installed; so does an older one.
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --reinstall --allow-downgrades \
    "$deb" >"$compilacion/apt.log" 2>&1 || {
    cat "$compilacion/apt.log" >&2
    exit 1
  }
  # Earlier, the root install copied the programs into /usr/local, which comes first on the PATH
  # and among the desktop's entries: the files the package holds go from there, and an autostart
  # entry of the owner's that started the copy there starts the package's program.
  viejo=/usr/local
  if [ -e "$viejo/bin/zentu" ] || [ -e "$viejo/bin/zentu-widgets" ]; then
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed -n 's|^\./usr/|'"$viejo"'/|p' | while IFS= read -r f; do
      rm -f -- "$f"
    done
    rmdir --ignore-fail-on-non-empty "$viejo/lib/zentu/modulos" "$viejo/lib/zentu" 2>/dev/null || true
    command -v update-desktop-database >/dev/null && update-desktop-database "$viejo/share/applications" 2>/dev/null || true
    entrada="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/ai.zentu.voz.desktop"
    if [ -f "$entrada" ] && grep -qF "Exec=\"$viejo/bin/zentu\"" "$entrada"; then
      sed "s|^Exec=\"$viejo/bin/zentu\"|Exec=\"$prefijo/bin/zentu\"|" "$entrada" >"$entrada.tmp"
      mv -f "$entrada.tmp" "$entrada"
    fi
  fi
else
  cmake --install "$compilacion" --prefix "$prefijo" >/dev/null
fi

# Started with every login (XDG autostart): the installed entry, copied as it is.
inicio="${XDG_CONFIG_HOME:-$HOME/.config}/autostart"
for entrada in zentu-widgets; do
  origen="$prefijo/share/applications/$entrada.desktop"
  [ -f "$origen" ] || continue
  mkdir -p "$inicio"
  cp -f "$origen" "$inicio/$entrada.desktop.tmp"
  mv -f "$inicio/$entrada.desktop.tmp" "$inicio/$entrada.desktop"
done
# Links of the "zuzadari:" scheme (the widgets' clicks) open the program.
aplicaciones="$prefijo/share/applications"
if [ -f "$aplicaciones/ai.zentu.voz.desktop" ]; then
  command -v update-desktop-database >/dev/null && update-desktop-database "$aplicaciones" 2>/dev/null || true
  # "Enviar a Zentu AI" opens no file type by default. An earlier install named it for about
  # twenty types, which made it their default opener; what that left behind (the type cache of
  # this folder, the user's list of associations) stops naming it.
  for lista in "$aplicaciones/mimeinfo.cache" "${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"; do
    [ -f "$lista" ] && grep -q 'ai\.zentu\.voz\.enviar\.desktop' "$lista" || continue
    sed -e 's/ai\.zentu\.voz\.enviar\.desktop;\{0,1\}//g' -e '/^[^=[]*=$/d' "$lista" >"$lista.tmp"
    mv -f "$lista.tmp" "$lista"
  done
  command -v xdg-mime >/dev/null && xdg-mime default ai.zentu.voz.desktop x-scheme-handler/zuzadari 2>/dev/null || true
fi
# Nautilus offers files to the scripts in its own folder (its "Scripts" menu), one per user; the
# program is offered there as "Enviar a Zentu AI", as in the other file managers' menus.
if [ -x "$prefijo/bin/zentu" ]; then
  scripts="${XDG_DATA_HOME:-$HOME/.local/share}/nautilus/scripts"
  mkdir -p "$scripts"
  {
    echo '#!/bin/sh'
    echo '# Sends the selected files to the chat of Zentu AI (installed by Zentu AI).'
    printf 'exec %q --enviar-a-zentu "$@"\n' "$prefijo/bin/zentu"
  } >"$scripts/.Enviar a Zentu AI.tmp"
  chmod 755 "$scripts/.Enviar a Zentu AI.tmp"
  mv -f "$scripts/.Enviar a Zentu AI.tmp" "$scripts/Enviar a Zentu AI"
fi
echo "$prefijo"
