#!/usr/bin/env bash
# Fails when the program needs libz or carries zlib's inflate or deflate: the mod runtime reads
# archives with its own decoder, and zlib serves the tests only.
#
# usage: check_no_zlib.sh BINARY
set -euo pipefail
binary="$1"
if readelf -d -W "$binary" | grep -q 'libz\.so'; then
  echo "$binary links zlib"
  exit 1
fi
if readelf -s -W "$binary" | grep -Eq '[[:space:]](inflate|deflate|inflateInit2_|inflateInit_|deflateInit2_)(@.*)?$'; then
  echo "$binary carries zlib symbols"
  exit 1
fi
echo "$binary: no zlib"
