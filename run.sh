#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the console and starts it; options are passed on to drova-befehle, and without any
# it starts on the simulated controller.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh cmake make g++ pkg-config ccache lld qt6-base-dev qt6-base-dev-tools \
    qt6-serialport-dev qt6-declarative-dev qt6-charts-dev qt6-httpserver-dev qt6-websockets-dev \
    libgl-dev fonts-liberation2 fonts-symbola qt6-qpa-plugins libqt6svg6 qt6-translations-l10n \
    libqt6sql6-sqlite libqt6sql6-psql
# Only the programs: the tests, benchmarks and fuzz targets are ./test.sh's.
tools/build.sh build -- drova-befehle drova-sim drova-run
# Without options the console runs on its built-in simulated controller.
if [ $# -eq 0 ]; then
    set -- --simulate
fi
exec build/src/programs/drova-befehle/drova-befehle "$@"
