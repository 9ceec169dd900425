#pragma once

#include "test_report.h"

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QString>

#include <iosfwd>
#include <optional>

class QJSEngine;

namespace drova {

class ScriptApi;

// Exit codes of a run.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs a test script: evaluates it, which registers its tests, then runs each test in order,
// writing TAP as it goes. The script's global functions are the runner's (test, expect, log)
// and the API object's, one each.
class ScriptRunner final : public QObject
{
    Q_OBJECT

public:
    // `progress`: a one-line display of the running test on `diagnostics` (a terminal).
    ScriptRunner(QJSEngine &engine, std::ostream &tap, std::ostream &diagnostics, bool progress);

    void install(ScriptApi &api);
    // Returns kExitPassed, kExitFailed, or kExitUsage when the script does not evaluate (its
    // message, with the file and line, goes to `diagnostics`).
    int run(const QString &program, const QString &path);
    const QList<TestResult> &results() const { return m_results; }

    Q_INVOKABLE void addTest(const QJSValue &name, const QJSValue &function, int line);
    Q_INVOKABLE void fail(const QString &message, int line);
    Q_INVOKABLE void log(const QString &text);

private:
    struct Test
    {
        QString name;
        QJSValue function;
        int line = 0;
    };

    void showProgress(int number, const QString &name);
    void clearProgress();

    QJSEngine &m_engine;
    std::ostream &m_tap;
    std::ostream &m_diagnostics;
    bool m_progress;
    QString m_path;
    QString m_scriptUrl;
    QJSValue m_runTest;
    QJSValue m_api;
    QList<Test> m_tests;
    QList<TestResult> m_results;
    // The test that runs now; failures outside a test end the run.
    std::optional<TestResult> m_current;
    QStringList m_errorsOutsideTests;
    TapWriter m_tapWriter;
};

} // namespace drova
