#!/usr/bin/env bash
# tools/run_demo.sh: starts quarrelfield on the assembled pad demo ROM (tests/roms/pad_demo.s):
# a scrolling checkerboard, a square that the arrow keys move, and a tone that X (the pad's A)
# raises and Z (B) lowers; Return (Start) swaps the backdrop. With a display it opens a window
# with sound until the window is closed. Without one it runs the same ROM headless with SDL's
# dummy video and audio drivers for a fixed number of frames, pressing the pad from
# tools/pad_demo.script, and writes the last picture as a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
exe=build/quarrelfield
rom=build/tests/roms/pad_demo.sfc
frames=600
if [ ! -x "$exe" ] || [ ! -f "$rom" ]; then
  echo "run_demo: $exe or $rom is missing; build first (./setup.sh)" >&2
  exit 1
fi
if [ "${SDL_VIDEODRIVER:-}" != "dummy" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  echo "run_demo: opening a window (arrow keys move the square, X and Z change the tone, close the window to quit)"
  status=0
  "$exe" --no-launcher "$rom" || status=$?
  if [ "$status" -ne 0 ] && [ -z "${SDL_AUDIODRIVER:-}" ]; then
    echo "run_demo: quarrelfield ended with $status; trying again without a sound device (SDL_AUDIODRIVER=dummy)"
    SDL_AUDIODRIVER=dummy "$exe" --no-launcher "$rom"
  else
    exit "$status"
  fi
else
  shot="$PWD/pad_demo.ppm"
  echo "run_demo: no display, so the pad demo runs headless with SDL's dummy video and audio drivers" \
       "for $frames frames, pressed by tools/pad_demo.script; its last picture goes to $shot"
  # The dummy video driver has no accelerated renderer: SDL's software one draws instead.
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software OSTRAVEIL_RUN_FRAMES="$frames" \
    OSTRAVEIL_SCREENSHOT="$shot" OSTRAVEIL_SCREENSHOT_FRAME="$frames" \
    "$exe" --no-launcher --script "$PWD/tools/pad_demo.script" "$rom"
  echo "run_demo: done; the screenshot of frame $frames is $shot"
fi
