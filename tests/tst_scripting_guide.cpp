// SPDX-License-Identifier: GPL-3.0-or-later
// The table of script functions in docs/scripting.md names exactly the functions that
// drova-run --help lists: none missing, none that the program does not have.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

constexpr int kHelpTimeoutMs = 30000;
// Fewer names than this on either side means the reading below no longer finds the list.
constexpr int kLeastFunctions = 30;

const QString kHelpSection = QStringLiteral("Script functions");
const QString kGuideHeading = QStringLiteral("## The script functions");
const QString kTableHeader = QStringLiteral("| Function |");

// The names in a list of signatures at its top level: "endSpeed(hz, brakeAngle, {vectorRun})"
// is endSpeed, "unit.serial, unit.port" are unit.serial and unit.port.
QStringList namesOf(const QString &signatures)
{
    QStringList names;
    QString item;
    int depth = 0;
    const auto take = [&] {
        const QString name = item.section(QLatin1Char('('), 0, 0).trimmed();
        if (!name.isEmpty())
            names << name;
        item.clear();
    };
    for (const QChar c : signatures) {
        if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0)
            take();
        else
            item += c;
    }
    take();
    return names;
}

// The functions of --help's section "Script functions": each line holds the signatures, two
// blanks, and what they do.
QSet<QString> helpFunctions(const QByteArray &help)
{
    QSet<QString> names;
    bool inSection = false;
    for (const QString &line : QString::fromUtf8(help).split(QLatin1Char('\n'))) {
        if (line.startsWith(kHelpSection)) {
            inSection = true;
            continue;
        }
        if (!inSection)
            continue;
        if (line.trimmed().isEmpty())
            break;
        const QString signatures = line.trimmed().section(QStringLiteral("  "), 0, 0);
        for (const QString &name : namesOf(signatures))
            names.insert(name);
    }
    return names;
}

// The functions of the guide's table: every signature in backticks in a row's first cell.
QSet<QString> guideFunctions(const QString &guide)
{
    static const QRegularExpression quoted(QStringLiteral("`([^`]*)`"));
    QSet<QString> names;
    const QStringList lines = guide.split(QLatin1Char('\n'));
    qsizetype at = lines.indexOf(kGuideHeading);
    if (at < 0)
        return names;
    while (at < lines.size() && !lines[at].startsWith(kTableHeader))
        ++at;
    // The header, then the row of dashes.
    for (at += 2; at < lines.size() && lines[at].startsWith(QLatin1Char('|')); ++at) {
        // An escaped bar stands inside a cell: "referenceDirection("negative" \| "positive")".
        QString row = lines[at];
        row.replace(QStringLiteral("\\|"), QStringLiteral(" or "));
        const QString firstCell = row.section(QLatin1Char('|'), 1, 1);
        for (auto match = quoted.globalMatch(firstCell); match.hasNext();) {
            for (const QString &name : namesOf(match.next().captured(1)))
                names.insert(name);
        }
    }
    return names;
}

QString listed(QSet<QString> names)
{
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    return sorted.join(QStringLiteral(", "));
}

} // namespace

class TestScriptingGuide : public QObject
{
    Q_OBJECT

private slots:
    // The reading of both lists, on a line of each.
    void readsSignatures()
    {
        QCOMPARE(helpFunctions("Script functions (each ...):\n"
                               "  endSpeed(hz, brakeAngle, {vectorRun, referenceRun})  #E1, ...\n"
                               "  unit.serial, unit.port  the unit under test\n"
                               "\n"
                               "  later(x)              not a function\n"),
                 (QSet<QString>{"endSpeed", "unit.serial", "unit.port"}));
        QCOMPARE(
            guideFunctions("## The script functions\n\n| Function | Sends |\n|---|---|\n"
                           "| `halt()`, `stop()` | `@B`, `@S` |\n"
                           "| `referenceDirection(\"negative\" \\| \"positive\")` | `#DX,` |\n"
                           "| `console.log(...), console.warn(...)` | the values |\n"
                           "\nAfter the table: `later()`.\n"),
            (QSet<QString>{"halt", "stop", "referenceDirection", "console.log", "console.warn"}));
    }

    void tableNamesTheFunctionsOfHelp()
    {
        QProcess program;
        program.start(QStringLiteral(DROVA_RUN_PATH), {QStringLiteral("--help")});
        QVERIFY(program.waitForFinished(kHelpTimeoutMs));
        QCOMPARE(program.exitCode(), 0);
        const QSet<QString> help = helpFunctions(program.readAllStandardOutput());

        QFile file(QStringLiteral(DROVA_SCRIPTING_GUIDE));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QSet<QString> guide = guideFunctions(QString::fromUtf8(file.readAll()));

        QVERIFY2(help.size() >= kLeastFunctions,
                 qPrintable("--help lists too few script functions: " + listed(help)));
        QVERIFY2(guide.size() >= kLeastFunctions,
                 qPrintable("docs/scripting.md's table has too few functions: " + listed(guide)));
        QVERIFY2(help == guide,
                 qPrintable("in drova-run --help, not in docs/scripting.md's table: "
                            + listed(help - guide)
                            + "\nin docs/scripting.md's table, not in drova-run --help: "
                            + listed(guide - help)));
    }
};

QTEST_GUILESS_MAIN(TestScriptingGuide)
#include "tst_scripting_guide.moc"
