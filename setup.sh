#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages), then configures and builds
# everything into ./build (Release). With --tests it also builds the test suite once more into
# ./build-san with clang (RelWithDebInfo, AddressSanitizer and UndefinedBehaviorSanitizer, and the
# libFuzzer targets with their bounded runs), which the suite in ./build then runs as its test
# Sanitizers.WholeSuite. Under CI (CI=true) a compiler
# warning fails the build. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")"

with_tests=0
for arg in "$@"; do
  case "$arg" in
    --tests) with_tests=1 ;;
    *) echo "usage: ./setup.sh [--tests]" >&2; exit 2 ;;
  esac
done

packages=(cmake ninja-build g++ pkg-config python3 cc65 libsdl2-dev libgtest-dev libgmock-dev
          libpng-dev clang libclang-rt-14-dev zlib1g-dev zip
          nlohmann-json3-dev xvfb xauth libimgui-dev libstb-dev libfreetype-dev libharfbuzz-dev libgl-dev
          libgl1-mesa-dri fonts-lato fonts-noto-core fonts-noto-cjk)

# The colour emoji font the launcher draws emoji in names and chat with.
packages+=(fonts-noto-color-emoji)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "[setup] installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

sanitizer_dir=""
if [ "$with_tests" = 1 ]; then
  # Line tables are all a sanitizer report needs to name file and line; full debug information
  # made this build about a third slower to compile.
  CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
        -DQF_SANITIZE=ON -DQF_FUZZ=ON -DQF_BUILD_BENCH=OFF -DQF_WERROR="$werror"
  cmake --build build-san -j "$(nproc)"
  sanitizer_dir="$PWD/build-san"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_WERROR="$werror" \
      -DQF_SANITIZER_BUILD_DIR="$sanitizer_dir"
cmake --build build -j "$(nproc)"
