#!/usr/bin/env bash
# The main job: installs what is missing, builds, and drives the composition for a few
# seconds through the runner, writing its frames as PNG files into out/frames.
#
#   scripts/run.sh [quellora-play options]   e.g. --width 1280 --height 720 --fps 30 --seconds 5
#   scripts/run.sh --window                   watch it live in a window instead (an X display is needed)
#
# With --window the frames are shown as they come and no files are written (unless --frames
# is given too); the job runs until the window is closed (or for --seconds S).
#
# Audio: when an audio server already answers (the user's own), it is used and "Device" 2
# picks its default input. Otherwise a private server is started with a test tone playing
# (the embedded default source) and stopped afterwards. The composition's own default
# "Device" 1 names a microphone this machine does not have, so the job sets and fires
# "Device" 2 unless told otherwise (--device N). Ctrl+C stops the job with its summary
# (status 130); the player's status is the job's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release >/dev/null

out="$PWD/out"
mkdir -p "$out"
rm -rf "$out/frames"
private=""
if ! pactl info >/dev/null 2>&1; then
  private="$out/audio-server"
  (eval "$(bash scripts/audio-server.sh start "$private" 600)"; true)
  trap 'bash scripts/audio-server.sh stop "$private" >/dev/null 2>&1 || true' EXIT
  export HOME="$private/home" XDG_RUNTIME_DIR="$private/xdg"
  echo "audio: a private server with a 440 Hz and 880 Hz test tone ($private)"
else
  echo "audio: the audio server of this session"
fi

# Frames go to out/frames, except when a window shows them (and no folder is asked for).
frames=(--frames "$out/frames")
for argument in "$@"; do
  case "$argument" in --window|--frames) frames=() ;; esac
done
status=0
build/release/quellora-play "${frames[@]}" "$@" build/release/quellora || status=$?
if [ ${#frames[@]} -gt 0 ]; then echo "frames: $out/frames"; fi
exit $status
