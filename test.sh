#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
    libgl-dev fonts-liberation2 qt6-qpa-plugins
tools/build.sh build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 300
