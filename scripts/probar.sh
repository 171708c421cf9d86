#!/usr/bin/env bash
# Installs what builds and runs the programs and the test environment on top, builds, and runs
# every test headless: its own X server (Xvfb), a private D-Bus session with an unlocked keyring,
# and sound servers of its own (PulseAudio, and PipeWire) with a null sink and a fake
# microphone. Exits non-zero on any failure.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
bash "$raiz/scripts/instalar.sh" --pruebas
bash "$raiz/scripts/compilar.sh"
# The tests where threads meet run once more in a ThreadSanitizer build of their own, unless
# ZENTU_HILOS=0 or the run is on a build named by ZENTU_BUILD (the AddressSanitizer one, say).
if [ "${ZENTU_HILOS:-1}" != 0 ] && [ -z "${ZENTU_BUILD:-}" ]; then
  export ZENTU_BUILD_HILOS="$raiz/build-tsan"
  bash "$raiz/scripts/compilar-hilos.sh" "$@"
fi
export ZENTU_BUILD="${ZENTU_BUILD:-$raiz/build}"
# The session bus of the tests starts no desktop portal of the machine's on demand: the tests bring
# their own stand-ins under its name, and expect none where they test a desktop without one. The
# real portals run on the buses of the tests' own desktop sessions (KWin, GNOME Shell), started
# there by those tests. A service folder ahead of the standard ones names the portal (and its
# document store, which would mount itself in the run's folder) with a program that fails at once.
# So too the notification server: the tests that want one start their own (dunst, or a stand-in);
# started on demand by every program that asks, the machine's dunst would only crash for want of
# a display, and leave a core dump to be written, every time.
bus="$(mktemp -d /tmp/zentu-bus-XXXXXX)"
trap 'rm -rf "$bus"' EXIT
mkdir -p "$bus/servicios"
for nombre in org.freedesktop.portal.Desktop org.freedesktop.portal.Documents org.freedesktop.Notifications; do
  printf '[D-BUS Service]\nName=%s\nExec=/bin/false\n' "$nombre" >"$bus/servicios/$nombre.service"
done
cat >"$bus/sesion.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <servicedir>$bus/servicios</servicedir>
  <include>/usr/share/dbus-1/session.conf</include>
</busconfig>
CONF
dbus-run-session --config-file="$bus/sesion.conf" -- bash "$raiz/scripts/entorno-pruebas.sh" "$@"
