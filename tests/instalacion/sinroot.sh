#!/usr/bin/env bash
# A first start by a user who is not root, on a machine that lacks packages and where sudo is not
# allowed (no sudoers at all, or a user it does not list): the start command builds nothing and
# stops at once, naming every missing package and the command that installs them as root. Run
# as root, the user is "nobody"; run as another user, that user.
set -euo pipefail
raiz="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
falla() { echo "FALLO: $*" >&2; exit 1; }

# A checkout whose list names two packages no machine has (one of them without what it
# recommends) beside one every Debian has, in a home with a space and letters beyond ASCII.
casa="$tmp/José Núñez"
copia="$casa/zentu"
mkdir -p "$copia"
cp -r "$raiz/scripts" "$copia/"
{
  echo '# Lo que hace falta.'
  echo 'coreutils zentu-prueba-falta-uno'
  echo 'sin-recomendados: zentu-prueba-falta-dos'
} >"$copia/scripts/paquetes.txt"
chmod -R a+rX "$tmp"

comoUsuario=()
if [ "$(id -u)" -eq 0 ]; then
  comoUsuario=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  if ! command -v setpriv >/dev/null; then echo "sin setpriv"; exit 77; fi
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  echo "este usuario puede usar sudo: instalaría"
  exit 77
fi

estado=0
inicio=$SECONDS
(cd "$copia" && env HOME="$casa" "${comoUsuario[@]}" bash scripts/ejecutar.sh </dev/null >"$tmp/salida" 2>"$tmp/error") ||
  estado=$?
[ "$estado" -eq 1 ] || falla "terminó con $estado: $(cat "$tmp/salida" "$tmp/error")"
[ $((SECONDS - inicio)) -lt 60 ] || falla "tardó $((SECONDS - inicio)) s en parar"
# The exact command, once per kind of install, as root.
grep -qE '^    apt-get install zentu-prueba-falta-uno( nodejs npm)?$' "$tmp/error" || falla "no dice qué instalar: $(cat "$tmp/error")"
grep -qx '    apt-get install --no-install-recommends zentu-prueba-falta-dos' "$tmp/error" ||
  falla "no dice qué instalar sin recomendados: $(cat "$tmp/error")"
grep -q 'como root' "$tmp/error" || falla "no dice que es como root: $(cat "$tmp/error")"
if grep -q 'coreutils' "$tmp/error"; then falla "pide lo que ya está: $(cat "$tmp/error")"; fi
# What sudo or apt would have said instead never shows: neither was tried.
if grep -qi -e 'sudo:' -e 'sudoers' -e '^E:' "$tmp/error"; then falla "lo intentó: $(cat "$tmp/error")"; fi
# Nothing was built or installed.
[ ! -e "$copia/build-programa" ] || falla "compiló sin los paquetes"
[ ! -e "$casa/.local" ] || falla "instaló sin los paquetes"
echo "bien"
