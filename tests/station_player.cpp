// SPDX-License-Identifier: GPL-3.0-or-later
// A station view with played runs, for the page's test in a browser and its screenshot: it
// prints the page's address, plays a first run on four units, and plays the next run that the
// page starts, which asks the operator a question before it ends.
#include "played_run.h"
#include "station.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>

using namespace drova;
using namespace drova::test;

namespace {

const QStringList kFirstSerials = {
    QStringLiteral("4711"), QStringLiteral("4712"), QStringLiteral("4713"), QStringLiteral("4714")};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Station station;
    int run = 1;
    StationSetup setup;
    setup.start = [&](const QStringList &serials) -> std::optional<QString> {
        QStringList next = serials;
        while (next.size() < kFirstSerials.size())
            next.append(QString());
        QMetaObject::invokeMethod(&application, [&, next] {
            playRunStart(station.events(), ++run, next);
            Prompt prompt;
            prompt.unit = 0;
            prompt.port = QStringLiteral("COM1");
            prompt.text = QStringLiteral("Deckel geschlossen?");
            station.desk().ask(prompt, [&application, &station, next](const QJsonValue &) {
                QMetaObject::invokeMethod(&application,
                                          [&station, next] { playRunEnd(station.events(), next); });
            });
        });
        return std::nullopt;
    };
    QString error;
    if (!station.listen(setup, error)) {
        std::cerr << "station_player: " << error.toStdString() << '\n';
        return 2;
    }
    playRun(station.events(), run, kFirstSerials);
    std::cout << station.url().toString().toStdString() << std::endl;
    return application.exec();
}
