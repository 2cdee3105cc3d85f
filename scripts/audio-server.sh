#!/usr/bin/env bash
# A private PulseAudio server with a null sink whose monitor is the default input, and a
# test tone playing into it: the embedded default audio source of the main job.
#
#   scripts/audio-server.sh start DIR [SECONDS]   starts it in DIR (made if needed), prints
#                                                 the environment to use it (eval it)
#   scripts/audio-server.sh stop DIR              stops what start started, by pid
#
# Everything lives in DIR: its own HOME and XDG_RUNTIME_DIR, so no other server on the
# machine is touched; processes are stopped by their pids, never by name.
set -euo pipefail
command=${1:-}
dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [SECONDS]" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/xdg"

case "$command" in
start)
  seconds=${3:-600}
  mkdir -p "$HOME"
  mkdir -m700 -p "$XDG_RUNTIME_DIR"
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit --log-target="file:$dir/pulseaudio.log" \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=zemsink rate=48000 channels=2 sink_properties=device.description=ZemNullSink" \
    -L module-always-sink
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "the private audio server did not start (see $dir/pulseaudio.log)" >&2; exit 1; }
  pactl set-default-source zemsink.monitor
  # A reader on the monitor keeps the idle sink from stalling new capture streams.
  parec --latency-msec=10 -d zemsink.monitor >/dev/null 2>&1 &
  echo $! > "$dir/keeper.pid"
  # The test signal: a 440 Hz and an 880 Hz sine, half level.
  sox -q -n -r 48000 -c 2 -t pulseaudio zemsink synth "$seconds" sine 440 sine 880 vol 0.5 >/dev/null 2>&1 &
  echo $! > "$dir/tone.pid"
  echo "export HOME='$HOME' XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR'"
  ;;
stop)
  for name in tone keeper; do
    if [ -f "$dir/$name.pid" ]; then
      kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
      rm -f "$dir/$name.pid"
    fi
  done
  pulseaudio --kill 2>/dev/null || true
  ;;
*)
  echo "usage: $0 start|stop DIR [SECONDS]" >&2
  exit 2
  ;;
esac
