#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the console window headless at its design size into docs/main-window.png, and the
# traffic window "Verlauf" after a short session into docs/traffic-window.png, its path into
# docs/traffic-path.png and a CI log opened in it into docs/traffic-log.png.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh build
QT_QPA_PLATFORM=offscreen DROVA_SCREENSHOT="$PWD/docs/main-window.png" \
    build/tests/tst_main_window captionsFitAtTheDesignSize
QT_QPA_PLATFORM=offscreen DROVA_TRAFFIC_SCREENSHOT="$PWD/docs/traffic-window.png" \
    build/tests/tst_traffic_window timingOfASession
QT_QPA_PLATFORM=offscreen DROVA_PATH_SCREENSHOT="$PWD/docs/traffic-path.png" \
    build/tests/tst_traffic_tools pathOfTheSession
QT_QPA_PLATFORM=offscreen DROVA_LOG_SCREENSHOT="$PWD/docs/traffic-log.png" \
    build/tests/tst_traffic_tools opensALogWithItsTimesFiguresAndBadLines
