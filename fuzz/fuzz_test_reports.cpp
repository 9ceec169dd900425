// SPDX-License-Identifier: GPL-3.0-or-later
// The reports of a run under any text in names, messages, output and measurements (lone
// surrogates, control characters, markup, "#" and line breaks): the JUnit report and a
// document of several is well-formed XML, and TAP has one test point per test, with its
// verdict, and no line that a reader would take for anything else.
#include "fuzz_report_texts.h"

#include <QXmlStreamReader>

#include <cstdlib>

using namespace drova;

namespace {

void requireWellFormed(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        std::abort();
}

bool startsWith(const QByteArray &line, const char *prefix)
{
    return line.startsWith(prefix);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Texts texts(data, size);
    const SuiteReport suite = fuzz::anyReport(texts);
    requireWellFormed(junitReport(suite));
    requireWellFormed(junitReports(suite.name, {suite, suite}));

    QByteArray tap;
    TapWriter writer([&tap](const QByteArray &bytes) { tap += bytes; }, suite.scriptName);
    writer.plan(static_cast<int>(suite.tests.size()));
    for (qsizetype i = 0; i < suite.tests.size(); ++i)
        writer.result(static_cast<int>(i + 1), suite.tests[i]);
    for (const QString &line : suite.output)
        writer.comment(line);
    writer.bailOut(suite.name);

    qsizetype points = 0;
    const QList<QByteArray> lines = tap.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const bool ok = startsWith(line, "ok ");
        if (ok || startsWith(line, "not ok ")) {
            if (points >= suite.tests.size() || ok != suite.tests[points].passed()
                || !line.startsWith(QByteArray(ok ? "ok " : "not ok ")
                                    + QByteArray::number(points + 1) + " - ")) {
                std::abort();
            }
            ++points;
        } else if (!(i == 0 && startsWith(line, "1..")) && !startsWith(line, "# ")
                   && !(i + 2 == lines.size() && startsWith(line, "Bail out! "))) {
            std::abort();
        }
    }
    if (points != suite.tests.size() || !lines.last().isEmpty())
        std::abort();
    return 0;
}
