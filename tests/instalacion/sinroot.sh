#!/usr/bin/env bash
# A first start by a user who is not root, on a machine that lacks packages and where sudo is not
# allowed (no sudoers at all, or a user it does not list): the start command and the test command
# build nothing and stop at once, naming every missing package and the command that installs them
# as root. Run as root, the user is "nobody"; run as another user, that user.
set -euo pipefail
raiz="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
falla() { echo "FALLO: $*" >&2; exit 1; }

# A checkout whose lists name packages no machine has (one of them without what it recommends)
# beside one every Debian has, in a home whose path holds spaces, letters beyond ASCII and an
# apostrophe.
casa="$tmp/Ana María O'Neil"
copia="$casa/mis proyectos/zentu"
mkdir -p "$copia"
cp -r "$raiz/scripts" "$copia/"
{
  echo '# Lo que hace falta.'
  echo 'coreutils zentu-prueba-falta-uno'
  echo 'sin-recomendados: zentu-prueba-falta-dos'
} >"$copia/scripts/paquetes.txt"
{
  echo '# Lo que hace falta para las pruebas.'
  echo 'bash zentu-prueba-falta-tres'
} >"$copia/scripts/paquetes-pruebas.txt"
chmod -R a+rX "$tmp"

comoUsuario=()
if [ "$(id -u)" -eq 0 ]; then
  comoUsuario=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  if ! command -v setpriv >/dev/null; then echo "sin setpriv"; exit 77; fi
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  echo "este usuario puede usar sudo: instalaría"
  exit 77
fi

# The start command asks for its own list; the test command for both.
for caso in "ejecutar|zentu-prueba-falta-uno" "probar|zentu-prueba-falta-uno zentu-prueba-falta-tres"; do
  orden="${caso%%|*}"
  faltan="${caso#*|}"
  estado=0
  inicio=$SECONDS
  (cd "$copia" && env HOME="$casa" "${comoUsuario[@]}" bash "scripts/$orden.sh" </dev/null >"$tmp/salida" 2>"$tmp/error") ||
    estado=$?
  [ "$estado" -eq 1 ] || falla "$orden terminó con $estado: $(cat "$tmp/salida" "$tmp/error")"
  [ $((SECONDS - inicio)) -lt 60 ] || falla "$orden tardó $((SECONDS - inicio)) s en parar"
  # The exact command, once per kind of install, as root.
  grep -qE "^    apt-get install $faltan( nodejs npm)?\$" "$tmp/error" || falla "$orden no dice qué instalar: $(cat "$tmp/error")"
  grep -qx '    apt-get install --no-install-recommends zentu-prueba-falta-dos' "$tmp/error" ||
    falla "$orden no dice qué instalar sin recomendados: $(cat "$tmp/error")"
  grep -q 'como root' "$tmp/error" || falla "$orden no dice que es como root: $(cat "$tmp/error")"
  if grep -qw -e 'coreutils' -e 'bash' "$tmp/error"; then falla "$orden pide lo que ya está: $(cat "$tmp/error")"; fi
  # What sudo or apt would have said instead never shows: neither was tried.
  if grep -qi -e 'sudo:' -e 'sudoers' -e '^E:' "$tmp/error"; then falla "$orden lo intentó: $(cat "$tmp/error")"; fi
  # Nothing was built or installed.
  [ ! -e "$copia/build-programa" ] && [ ! -e "$copia/build" ] || falla "$orden compiló sin los paquetes"
  [ ! -e "$casa/.local" ] || falla "$orden instaló sin los paquetes"
done
echo "bien"
