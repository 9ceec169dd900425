// SPDX-License-Identifier: GPL-3.0-or-later
// What the benchmarks share: a figure printed as bench/run.sh reads it, "name: value".
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>

namespace drova::bench {

// One figure as bench/run.sh reads it: "name: value".
inline void figure(const char *name, double value, int decimals = 1)
{
    std::printf("%s: %.*f\n", name, decimals, value);
}

// What every benchmark's command line has: what it does, and --help.
inline void describe(QCommandLineParser &parser, const QString &description)
{
    parser.setApplicationDescription(description);
    parser.addHelpOption();
}

// -n/--vectors: how many vectors a benchmark that streams sends.
inline QCommandLineOption vectorsOption(const QString &description, int defaultVectors)
{
    return QCommandLineOption({"n", "vectors"}, description, "N", QString::number(defaultVectors));
}

// A drova-run script in `dir` whose one test streams `vectors` vectors at the acknowledgments'
// pace and expects every one acknowledged; its path, empty when it cannot be written.
inline QString streamScript(const QTemporaryDir &dir, int vectors)
{
    const QString path = dir.filePath(QStringLiteral("stream%1.js").arg(vectors));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("test('stream', function () {\n"
                              "  var s = stream(%1, {pace: 'ack'});\n"
                              "  expect(s.acknowledged === %1, JSON.stringify(s));\n"
                              "});\n")
                   .arg(vectors)
                   .toUtf8());
    return path;
}

} // namespace drova::bench
