#!/usr/bin/env bash
# Runs inside the private D-Bus session of probar.sh: starts the headless services, runs ctest,
# and stops the services again.
set -uo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"

# Private per-run folders: the keyring file, its control socket and the audio daemon's socket
# must not be shared with another test run on the same machine.
privado="$(mktemp -d /tmp/zentu-pruebas-XXXXXX)"
chmod 700 "$privado"
mkdir -p "$privado/run" "$privado/datos" "$privado/config" "$privado/cache"
chmod 700 "$privado/run"
export XDG_RUNTIME_DIR="$privado/run" XDG_DATA_HOME="$privado/datos" XDG_CONFIG_HOME="$privado/config" XDG_CACHE_HOME="$privado/cache"
# Services the bus starts on demand (the accessibility bus, for one) get the same folders: else they
# fall back to the home's, which every other run on the machine shares.
dbus-update-activation-environment XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME >/dev/null 2>&1 || true

# The keyring reads its (empty) password from standard input; it must get at least a newline.
echo "" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true

# Xvfb picks a free display itself and tells which (several runs may share the machine).
numero="$(mktemp /tmp/zentu-pantalla-XXXXXX)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numero" >/dev/null 2>&1 &
pid_x=$!
for _ in $(seq 100); do [ -s "$numero" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$numero")"
rm -f "$numero"

# Audio: a private sound server with a null sink as speakers ("nulo"), a sine as microphone
# ("microfono" under PulseAudio, "tono.monitor" under PipeWire) and a second null sink whose silent monitor a test can take as a
# microphone nobody speaks into ("silencio.monitor"). Two servers are used, as on Debian's
# desktops: PulseAudio, and PipeWire with its pulse server and WirePlumber.
export PULSE_RUNTIME_PATH="$privado/run/pulse"
mkdir -p "$PULSE_RUNTIME_PATH" && chmod 700 "$PULSE_RUNTIME_PATH"
pids_sonido=()

esperar_pulse() {
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

arrancar_pulseaudio() {
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=nulo" \
    --load="module-null-sink sink_name=silencio channels=1" \
    --load="module-sine-source source_name=microfono frequency=440" >/dev/null 2>&1 || return 1
  esperar_pulse || return 1
  pactl set-default-sink nulo && pactl set-default-source microfono
}
parar_pulseaudio() {
  pulseaudio --kill >/dev/null 2>&1 || true
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 || break; sleep 0.1; done
}

arrancar_pipewire() {
  local conf="$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
  mkdir -p "$conf"
  cat >"$conf/zentu-pruebas.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = nulo media.class = Audio/Sink
             audio.position = [ FL FR ] object.linger = true } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = silencio media.class = Audio/Sink
             audio.position = [ MONO ] object.linger = true } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = tono media.class = Audio/Sink
             audio.position = [ MONO ] object.linger = true } }
]
CONF
  pipewire >"$privado/pipewire.log" 2>&1 &
  pids_sonido+=($!)
  for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
  wireplumber >"$privado/wireplumber.log" 2>&1 &
  pids_sonido+=($!)
  pipewire-pulse >"$privado/pipewire-pulse.log" 2>&1 &
  pids_sonido+=($!)
  esperar_pulse || return 1
  # WirePlumber finds the nodes a moment after it starts.
  for _ in $(seq 100); do pactl list short sinks 2>/dev/null | grep -q tono && break; sleep 0.1; done
  # The microphone is a sine played into a sink of its own, heard on its monitor: PipeWire's own
  # test source stops giving sound once a second client comes and goes. The player keeps two
  # seconds queued (the server's default is a fraction of that): a player held up for a moment on
  # a loaded machine would otherwise leave the microphone silent for as long.
  (ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -f s16le -ac 1 - 2>/dev/null |
    pacat --device=tono --raw --format=s16le --rate=48000 --channels=1 --client-name=microfono \
      --latency-msec=2000 2>/dev/null) &
  pids_sonido+=($!)
  # WirePlumber takes the defaults only once its own settings are up.
  for _ in $(seq 100); do
    pactl set-default-sink nulo 2>/dev/null && pactl set-default-source tono.monitor 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
parar_pipewire() {
  for pid in "${pids_sonido[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids_sonido[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids_sonido=()
}

# Every test runs under PulseAudio; the tests labelled "sonido" run again under PipeWire.
# ZENTU_SERVIDORES_SONIDO chooses (e.g. "pipewire" alone). Where the PulseAudio daemon is not
# installed (a desktop whose sound server is PipeWire's, which the test command leaves as it is),
# everything runs under PipeWire alone.
if [ -z "${ZENTU_SERVIDORES_SONIDO:-}" ] && ! command -v pulseaudio >/dev/null; then
  echo "[pruebas] sin el servidor PulseAudio en este equipo: todo bajo PipeWire"
  export ZENTU_SERVIDORES_SONIDO=pipewire
fi
resultado=0
for servidor in ${ZENTU_SERVIDORES_SONIDO:-pulseaudio pipewire}; do
  export ZENTU_SERVIDOR_SONIDO="$servidor"
  filtro=()
  [ "$servidor" = pipewire ] && [ "${ZENTU_SERVIDORES_SONIDO:-}" != pipewire ] && filtro=(-L sonido)
  if ! "arrancar_$servidor"; then
    echo "[pruebas] no arrancó $servidor"
    resultado=1
    # Without its server the sound tests fail; the rest still runs in the first pass.
    if [ "${#filtro[@]}" -gt 0 ]; then "parar_$servidor"; continue; fi
  fi
  echo "[pruebas] servidor de sonido: $servidor"
  ctest --test-dir "$ZENTU_BUILD" --output-on-failure -j "$(nproc)" "${filtro[@]}" "$@" || resultado=1
  # The ThreadSanitizer pass, on the first sound server: every process of it writes its reports
  # into one folder, and any report fails the run.
  if [ -n "${ZENTU_BUILD_HILOS:-}" ] && [ -z "${hilos_hecho:-}" ] &&
     [ "$(ctest --test-dir "$ZENTU_BUILD" -N -L hilos "$@" | grep -c '^ *Test *#')" -gt 0 ]; then
    hilos_hecho=1
    informes="$ZENTU_BUILD_HILOS/informes-tsan"
    rm -rf "$informes" && mkdir -p "$informes"
    echo "[pruebas] ThreadSanitizer: $servidor"
    ctest --test-dir "$ZENTU_BUILD_HILOS" --output-on-failure -j "$(nproc)" -L hilos "$@" || resultado=1
    if compgen -G "$informes/informe.*" >/dev/null; then
      echo "[pruebas] ThreadSanitizer informó:"
      cat "$informes"/informe.*
      resultado=1
    fi
  fi
  "parar_$servidor"
done

kill "$pid_x" 2>/dev/null || true
rm -rf "$privado"
exit $resultado
