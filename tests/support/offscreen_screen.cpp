// SPDX-License-Identifier: GPL-3.0-or-later
// The screen that the maximised window fills where the console is tried offscreen.
#include "offscreen_screen.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace drova::test {

namespace {

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";
constexpr char kOffscreen[] = "offscreen";
constexpr int kDesignDpi = 96;

} // namespace

void useOffscreenScreen(QSize size)
{
    if (qgetenv(kPlatformVariable) != kOffscreen)
        return;
    // The platform reads the file when the application object is made.
    static QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("screens.json"));
    const QJsonObject screen{{QStringLiteral("name"), QStringLiteral("desktop")},
                             {QStringLiteral("x"), 0},
                             {QStringLiteral("y"), 0},
                             {QStringLiteral("width"), size.width()},
                             {QStringLiteral("height"), size.height()},
                             {QStringLiteral("logicalDpi"), kDesignDpi},
                             {QStringLiteral("logicalBaseDpi"), kDesignDpi},
                             {QStringLiteral("dpr"), 1}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(
        QJsonDocument(QJsonObject{{QStringLiteral("screens"), QJsonArray{screen}}}).toJson());
    file.close();
    qputenv(kPlatformVariable, QByteArray(kOffscreen) + ":configfile=" + QFile::encodeName(path));
}

} // namespace drova::test
