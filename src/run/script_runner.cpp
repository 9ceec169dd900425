#include "script_runner.h"

#include "script_api.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJSEngine>
#include <QUrl>

#include <ostream>

namespace drova {

namespace {

constexpr char kPreludeName[] = "drova-run:prelude";
constexpr int kProgressNameChars = 60;
constexpr char kClearLine[] = "\r\033[K";

// Defines the script's global functions. A failure's line is the innermost frame of the
// script in the stack of an Error made where it happened.
constexpr char kPrelude[] = R"JS(
(function (global, runner, api, scriptUrl) {
    function scriptLine(stack) {
        var frames = String(stack).split("\n");
        for (var i = 0; i < frames.length; ++i) {
            var place = frames[i].substring(frames[i].lastIndexOf("@") + 1);
            if (place.lastIndexOf(scriptUrl + ":", 0) === 0)
                return parseInt(place.substring(scriptUrl.length + 1), 10) || 0;
        }
        return 0;
    }
    global.test = function (name, fn) {
        if (typeof fn !== "function")
            throw new TypeError("test: fn must be a function");
        runner.addTest(String(name), fn, scriptLine(new Error().stack));
    };
    global.expect = function (condition, message) {
        if (!condition)
            runner.fail(message === undefined ? "expectation failed" : String(message),
                        scriptLine(new Error().stack));
    };
    global.log = function (text) {
        runner.log(String(text));
    };
    return function (fn, line) {
        try {
            fn();
        } catch (e) {
            var where = e && e.stack ? scriptLine(e.stack) : 0;
            var text = e instanceof Error ? e.name + ": " + e.message : "exception: " + String(e);
            runner.fail(text, where || line);
        }
    };
})
)JS";

QString forwardingFunctions()
{
    // The object of the functions named "simulator.name" comes first.
    QString code = QStringLiteral("(function (global, api) {\nglobal.simulator = {};\n");
    for (const ScriptFunction &function : scriptFunctions()) {
        if (function.isRunnerFunction())
            continue;
        const QString name = QString::fromLatin1(function.name().data(),
                                                 static_cast<qsizetype>(function.name().size()));
        const QString parameters
            = QString::fromLatin1(function.forwardedParameters.data(),
                                  static_cast<qsizetype>(function.forwardedParameters.size()));
        code += QStringLiteral("global.%1 = function (%2) { return api.%3(%2); };\n")
                    .arg(name, parameters, QString::fromStdString(function.method()));
    }
    return code + QStringLiteral("})");
}

// The line of an error that escaped the script's evaluation.
int errorLine(const QJSValue &error, const QStringList &trace)
{
    if (error.isError() && error.hasProperty(QStringLiteral("lineNumber")))
        return error.property(QStringLiteral("lineNumber")).toInt();
    if (!trace.isEmpty())
        return trace.first().section(QLatin1Char(':'), -1).toInt();
    return 0;
}

} // namespace

ScriptRunner::ScriptRunner(QJSEngine &engine,
                           std::ostream &tap,
                           std::ostream &diagnostics,
                           bool progress)
    : m_engine(engine)
    , m_tap(tap)
    , m_diagnostics(diagnostics)
    , m_progress(progress)
    , m_tapWriter(tap, QString())
{}

void ScriptRunner::install(ScriptApi &api)
{
    const QJSValue apiObject = m_engine.newQObject(&api);
    QJSEngine::setObjectOwnership(&api, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    m_engine.evaluate(forwardingFunctions(), QString::fromLatin1(kPreludeName))
        .call({m_engine.globalObject(), apiObject});
    m_api = apiObject;
}

int ScriptRunner::run(const QString &program, const QString &path)
{
    m_path = path;
    const QString displayName = QFileInfo(path).fileName();
    // The engine names a script in its stacks by the URL of the file name it was given.
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    m_scriptUrl = QUrl::fromLocalFile(absolutePath).toString();
    m_tapWriter = TapWriter(m_tap, displayName);
    m_runTest = m_engine.evaluate(QString::fromLatin1(kPrelude), QString::fromLatin1(kPreludeName))
                    .call({m_engine.globalObject(), m_engine.newQObject(this), m_api, m_scriptUrl});

    QStringList trace;
    const QJSValue result = m_engine.evaluate(program, absolutePath, 1, &trace);
    if (result.isError() || !trace.isEmpty()) {
        m_diagnostics << "drova-run: " << path.toStdString() << ':' << errorLine(result, trace)
                      << ": " << result.toString().toStdString() << std::endl;
        return kExitUsage;
    }

    m_tapWriter.plan(static_cast<int>(m_tests.size()));
    bool allPassed = m_errorsOutsideTests.isEmpty();
    for (qsizetype i = 0; i < m_tests.size(); ++i) {
        const Test &test = m_tests[i];
        const int number = static_cast<int>(i) + 1;
        showProgress(number, test.name);
        m_current = TestResult{test.name, {}, 0};
        QElapsedTimer timer;
        timer.start();
        m_runTest.call({test.function, test.line});
        if (m_engine.hasError()) {
            const QJSValue error = m_engine.catchError();
            m_current->failures.append({error.toString(), test.line});
        }
        m_current->seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        clearProgress();
        m_tapWriter.result(number, *m_current);
        allPassed = allPassed && m_current->passed();
        m_results.append(*m_current);
        m_current.reset();
    }
    return allPassed ? kExitPassed : kExitFailed;
}

void ScriptRunner::addTest(const QJSValue &name, const QJSValue &function, int line)
{
    if (m_current) {
        fail(QStringLiteral("test() inside a test: %1").arg(name.toString()), line);
        return;
    }
    m_tests.append({name.toString(), function, line});
}

void ScriptRunner::fail(const QString &message, int line)
{
    if (m_current) {
        m_current->failures.append({message, line});
        return;
    }
    // Outside a test nothing carries the failure: it fails the run.
    m_errorsOutsideTests.append(message);
    m_diagnostics << "drova-run: " << m_path.toStdString() << ':' << line << ": "
                  << message.toStdString() << std::endl;
}

void ScriptRunner::log(const QString &text)
{
    clearProgress();
    m_tapWriter.comment(text);
}

void ScriptRunner::showProgress(int number, const QString &name)
{
    if (!m_progress)
        return;
    m_diagnostics << kClearLine << "test " << number << " of " << m_tests.size() << ": "
                  << name.left(kProgressNameChars).toStdString() << std::flush;
}

void ScriptRunner::clearProgress()
{
    if (m_progress)
        m_diagnostics << kClearLine << std::flush;
}

} // namespace drova
