// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's options of the station view: where it listens, and the token that guards it.
#pragma once

#include "command_line_options.h"

#include <QString>

#include <span>
#include <string>

class QCommandLineParser;

namespace drova {

struct RunCommandLine;

// "--serve [HOST:]PORT" and "--serve-token FILE".
struct StationOptions
{
    // Whether the run is a station's: it stays after each run and serves the station view.
    bool serve = false;
    // The address listened on: an IPv4 or IPv6 address, 127.0.0.1 unless given.
    QString host = QStringLiteral("127.0.0.1");
    // 0 picks a free port.
    quint16 port = 0;
    // The file that holds the token; empty: none, and then only the loopback.
    QString tokenPath;
};

std::span<const OptionSpec> stationOptionSpecs();

// Reads the options above into `commandLine.station`. Opens nothing: the token file is read by
// the program. A HOST beyond the loopback without --serve-token is refused. On failure `error`
// holds one line that names the option.
bool readStationOptions(const QCommandLineParser &parser,
                        RunCommandLine &commandLine,
                        std::string &error);

} // namespace drova
