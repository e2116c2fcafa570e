#!/usr/bin/env bash
# Makes the demo's bundled video, demo/v1/Assets/GameResources/Video/DemoClip.mp4: three seconds of
# FFmpeg's test picture, 160 x 120 at 25 frames a second, MPEG-4 part 2 (a codec libavcodec
# decodes everywhere), the index at the front, no sound, no time stamps of the making.
# Run by hand; the file is committed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=3:size=160x120:rate=25 \
  -c:v mpeg4 -q:v 6 -pix_fmt yuv420p -movflags +faststart -an \
  -fflags +bitexact -flags:v +bitexact -map_metadata -1 \
  "$here/v1/Assets/GameResources/Video/DemoClip.mp4"
