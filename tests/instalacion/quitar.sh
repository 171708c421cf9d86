#!/usr/bin/env bash
# The README's removal of a copy in ~/.local: a home whose path holds spaces, accents and an
# apostrophe gets the copy the start command makes without root, the programs start there once
# (and write what they write at a first start) and stop; the removal leaves exactly what the
# README says stays, and what the owner had before, untouched.
set -euo pipefail
raiz="$1"
compilacion="$2"
tmp="$(mktemp -d)"
pids=()
limpiar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap limpiar EXIT
falla() {
  echo "FALLO: $*" >&2
  for r in "$tmp"/registro-*; do [ -f "$r" ] && { echo "--- $r:" >&2; tail -20 "$r" >&2; }; done
  exit 1
}

casa="$tmp/Ana María O'Neil"
# The home's own folders, none named (the program's come from HOME alone); the session's runtime
# folder and bus stay.
enCasa=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME="$casa")
enCasa() { "${enCasa[@]}" "$@"; }
# What the owner had before: another program's entry and autostart, a default of its own.
mkdir -p "$casa/.config/autostart" "$casa/.local/share/applications" "$casa/Documentos"
printf '[Desktop Entry]\nType=Application\nName=Otro\nExec=true\nMimeType=text/plain;\n' >"$casa/.local/share/applications/otro.desktop"
cp "$casa/.local/share/applications/otro.desktop" "$casa/.config/autostart/otro.desktop"
printf '[Default Applications]\ntext/plain=otro.desktop\n' >"$casa/.config/mimeapps.list"
echo "mío" >"$casa/Documentos/nota.txt"
antes="$(cd "$casa" && find . -mindepth 1 | sort)"

# The start command's install without root (the same place and steps, as this test may run as
# root), and the checkout's list of what it copied, where the removal reads it.
enCasa ZENTU_BUILD="$compilacion" ZENTU_PREFIJO="$casa/.local" bash "$raiz/scripts/colocar.sh" >/dev/null
copia="$tmp/zentu"
mkdir -p "$copia/build-programa"
cp -r "$raiz/scripts" "$copia/"
cp "$compilacion/install_manifest.txt" "$copia/build-programa/"
mapfile -t copiados <"$copia/build-programa/install_manifest.txt"
[ "${#copiados[@]}" -gt 10 ] || falla "la lista de lo instalado tiene ${#copiados[@]} archivos"
for f in "${copiados[@]}"; do
  [ "${f#"$casa/.local"/}" != "$f" ] && [ -e "$f" ] || falla "la lista nombra «$f», que no está en la copia"
done

# A first start of both programs, as the start command does: each writes what it writes then.
bin="$casa/.local/bin"
if [ -x "$bin/zentu" ] && [ -n "${DISPLAY:-}" ]; then
  # Started through env, which becomes the program: the process to stop is this shell's child.
  "${enCasa[@]}" "$bin/zentu-widgets" 2>"$tmp/registro-widgets" &
  pids+=($!)
  "${enCasa[@]}" "$bin/zentu" 2>"$tmp/registro-zentu" &
  pids+=($!)
  listo() {
    grep -q '\[app\] lista' "$tmp/registro-zentu" && [ -f "$casa/.config/autostart/ai.zentu.voz.desktop" ] &&
      [ -f "$casa/.config/zentu/widgets.json" ] && [ -f "$casa/.local/share/sounds/Zentu Aviso.wav" ]
  }
  for _ in $(seq 600); do
    listo && break
    kill -0 "${pids[0]}" 2>/dev/null && kill -0 "${pids[1]}" 2>/dev/null || falla "un programa terminó al arrancar"
    sleep 0.1
  done
  listo || falla "los programas no arrancaron"
  # While they run, the removal says to close them first and removes nothing.
  estado=0
  (cd "$copia" && enCasa bash scripts/quitar.sh >"$tmp/salida" 2>&1) || estado=$?
  [ "$estado" -eq 1 ] && grep -q 'ciérralo primero' "$tmp/salida" || falla "con el programa abierto: $estado, $(cat "$tmp/salida")"
  [ -x "$bin/zentu" ] || falla "con el programa abierto quitó la copia"
  for p in "${pids[@]}"; do kill "$p"; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
fi

# The README's removal, as written, from the checkout.
orden="$(grep -E '^    bash scripts/quitar\.sh$' "$raiz/README.md" | sed 's/^    //')"
[ "$(echo "$orden" | wc -l)" -eq 1 ] && [ -n "$orden" ] || falla "el README no da la orden que quita la copia: «$orden»"
(cd "$copia" && enCasa bash -c "$orden" >"$tmp/salida" 2>&1) || falla "«$orden» terminó con error: $(cat "$tmp/salida")"

for f in "${copiados[@]}"; do
  [ ! -e "$f" ] || falla "«$orden» dejó $f"
done
[ ! -e "$casa/.local/lib/zentu" ] || falla "quedó la carpeta de los módulos"

# Left: what was there before, and what the README says stays (the settings folder and the files
# shared with the widget host, where the programs wrote them).
mapfile -t quedan < <(cd "$casa" && find . -mindepth 1 | sort | grep -vxF -f <(echo "$antes"))
for f in "${quedan[@]}"; do
  case "$f" in
    ./.config/zentu | ./.config/zentu/* | ./.local/share/ai.zentu.voz | ./.local/share/ai.zentu.voz/*) ;;
    ./.cache | ./.cache/zentu-adjuntos | ./.cache/zentu-adjuntos/* | ./.cache/Zentu | ./.cache/Zentu/abiertos | ./.cache/Zentu/abiertos/*) ;;
    # The type cache of a folder where the owner's entries stay, written again for them (below).
    ./.local/share/applications/mimeinfo.cache) ;;
    *) falla "quedó ${f#./}: $(cd "$casa" && find . -mindepth 1 | sort | grep -vxF -f <(echo "$antes"))" ;;
  esac
done
for sigue in '~/.config/zentu/' '$XDG_DATA_HOME/ai.zentu.voz/' '~/.cache/zentu-adjuntos' '~/.cache/Zentu/abiertos' \
  'secret-tool clear service ai.zentu.voz account cuenta'; do
  grep -qF -- "$sigue" "$raiz/README.md" || falla "el README no nombra $sigue"
done
# What the owner had is as it was: the entry, its autostart, its default (the "zuzadari:" line gone).
[ "$(cd "$casa" && find . -mindepth 1 | sort | grep -xF -f <(echo "$antes"))" = "$antes" ] || falla "se llevó algo del dueño"
[ "$(cat "$casa/.config/mimeapps.list")" = "$(printf '[Default Applications]\ntext/plain=otro.desktop')" ] ||
  falla "mimeapps.list: $(cat "$casa/.config/mimeapps.list")"
echo "mío" | cmp -s - "$casa/Documentos/nota.txt" || falla "la nota del dueño cambió"
# The desktop's type cache of the folder names the owner's entry and nothing of the program.
if [ -f "$casa/.local/share/applications/mimeinfo.cache" ]; then
  if grep -q 'zentu' "$casa/.local/share/applications/mimeinfo.cache"; then
    falla "mimeinfo.cache: $(cat "$casa/.local/share/applications/mimeinfo.cache")"
  fi
fi

# Nothing more to remove: a second run changes nothing and says so.
(cd "$copia" && enCasa bash -c "$orden" >"$tmp/salida" 2>&1) || falla "otra vez: $(cat "$tmp/salida")"
grep -q 'Quitados 0 archivos' "$tmp/salida" || falla "otra vez: $(cat "$tmp/salida")"
echo "bien"
