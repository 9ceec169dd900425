#!/usr/bin/env bash
# Builds the console and starts it; options are passed on to drova-befehle.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
    libgl-dev fonts-liberation2 qt6-qpa-plugins
tools/build.sh build
exec build/src/app/drova-befehle "$@"
