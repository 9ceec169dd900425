// SPDX-License-Identifier: GPL-3.0-or-later
// Reading --serve and --serve-token.
#include "station_options.h"

#include "run_command_line.h"

#include <QCommandLineParser>
#include <QHostAddress>

#include <array>

namespace drova {

namespace {

constexpr OptionSpec kServeOption{
    "serve",
    "[HOST:]PORT",
    "show each run in a browser at http://HOST:PORT/ (HOST an IP address, default 127.0.0.1, "
    "[::1] for IPv6; PORT 0 picks a free one) and stay after it: the next run starts from the "
    "page or with Enter here, and writes its --junit, --tap and --log FILE beside the first's "
    "(eol.xml, eol.run2.xml); prompt() asks on the page"};
constexpr OptionSpec kServeTokenOption{
    "serve-token",
    "FILE",
    "the station view's secret, the first line of FILE, which only its owner may read (mode 0600); "
    "every request must bear it; needed for any HOST beyond the loopback"};
constexpr std::array kStationOptions{kServeOption, kServeTokenOption};

// The highest TCP port. Port 0 passes and asks for a free port.
constexpr int kMaxStationPort = 65535;
constexpr char kLocalhost[] = "localhost";

// "[HOST:]PORT" into `options`; false when it is not that.
bool readAddress(const QString &value, StationOptions &options)
{
    // With no colon the whole value is the port and the host stays empty. For example, "8080"
    // leaves `options.host` as it is.
    QString host;
    QString port = value;
    // "[::1]:8080" gives host "::1" and port "8080". "[::1]" alone fails because no ':' follows
    // the bracket.
    if (value.startsWith(u'[')) {
        // [IPv6]:PORT
        const qsizetype close = value.indexOf(u']');
        if (close < 0 || value.mid(close + 1, 1) != QStringLiteral(":"))
            return false;
        host = value.mid(1, close - 1);
        port = value.mid(close + 2);
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else if (const qsizetype colon = value.lastIndexOf(u':'); colon >= 0) {
        host = value.left(colon);
        port = value.mid(colon + 1);
        if (host.compare(QLatin1String(kLocalhost), Qt::CaseInsensitive) == 0)
            host = options.host;
        else if (QHostAddress(host).protocol() != QAbstractSocket::IPv4Protocol)
            return false;
    }
    if (port.isEmpty() || port.size() > 5
        || !std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); })) {
        return false;
    }
    const int number = port.toInt();
    if (number > kMaxStationPort)
        return false;
    // Nothing is stored until the port is valid, so a false return leaves `options` unchanged.
    // toString() rewrites the host in QHostAddress's own spelling.
    if (!host.isEmpty())
        options.host = QHostAddress(host).toString();
    options.port = static_cast<quint16>(number);
    return true;
}

} // namespace

std::span<const OptionSpec> stationOptionSpecs()
{
    return kStationOptions;
}

bool readStationOptions(const QCommandLineParser &parser,
                        RunCommandLine &commandLine,
                        std::string &error)
{
    StationOptions &station = commandLine.station;
    // Both lists are read before either is checked, so the token check can ask whether --serve was
    // given.
    const QStringList serve = occurrences(parser, kServeOption);
    const QStringList tokens = occurrences(parser, kServeTokenOption);
    if (!tokens.isEmpty()) {
        station.tokenPath = tokens.last();
        if (station.tokenPath.isEmpty()) {
            error = optionNamed(kServeTokenOption) + ": the file name is empty";
            return false;
        }
        if (serve.isEmpty()) {
            error = optionNamed(kServeTokenOption) + ": only with --serve";
            return false;
        }
    }
    // Without --serve the station settings keep their defaults.
    if (serve.isEmpty())
        return true;
    station.serve = true;
    if (!readAddress(serve.last(), station)) {
        error = optionNamed(kServeOption) + ": '" + serve.last().toStdString()
                + "' is not [HOST:]PORT (HOST an IP address, [::1] for IPv6; PORT from 0 to "
                + std::to_string(kMaxStationPort) + ")";
        return false;
    }
    // This sees --history only if readProductionOptions has already filled
    // `commandLine.production`; otherwise historySerial is still empty here.
    if (!commandLine.production.historySerial.isEmpty()) {
        error = "options '--serve' and '--history': --history prints the records and exits";
        return false;
    }
    if (station.tokenPath.isEmpty() && !QHostAddress(station.host).isLoopback()) {
        error = optionNamed(kServeOption) + ": " + station.host.toStdString()
                + " is beyond the loopback: the station view there needs --serve-token FILE";
        return false;
    }
    return true;
}

} // namespace drova
