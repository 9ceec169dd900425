// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of a report taken from a fuzz input, one a field, in turn.
#pragma once

#include "fuzz_input.h"
#include "test_report.h"

#include <QJsonValue>

namespace drova::fuzz {

// The texts of a report, one a field, in turn; the empty text once they run out.
class Texts
{
public:
    Texts(const uint8_t *data, std::size_t size)
        : m_fields(splitOnNul(data, size))
    {}
    bool more() const { return m_next < m_fields.size(); }
    QString next() { return more() ? anyText(m_fields[m_next++]) : QString(); }
    // A choice taken from the length of the next field, which is left for next().
    std::size_t choice() const { return more() ? m_fields[m_next].size() : 0; }

private:
    std::vector<std::string> m_fields;
    std::size_t m_next = 0;
};

// A run's report with any text in every name, message, output line and measurement; one test
// per few fields, each passed, failed, erred, skipped or timed out as the fields fall.
inline SuiteReport anyReport(Texts &texts)
{
    SuiteReport suite;
    suite.name = texts.next();
    suite.scriptName = texts.next();
    suite.hostname = texts.next();
    suite.started = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    suite.output << texts.next();
    suite.errors.append(
        {TestProblem::Kind::Error, texts.next(), 1, {{texts.next(), 2}, {texts.next(), 3}}});
    constexpr std::size_t kWays = 5;
    while (texts.more()) {
        TestResult test;
        const std::size_t way = texts.choice() % kWays;
        test.name = texts.next();
        test.output << texts.next();
        Measurement measurement;
        measurement.name = texts.next();
        measurement.unit = texts.next();
        measurement.valueText = texts.next();
        measurement.value = QJsonValue(texts.next());
        measurement.equals = QJsonValue(texts.next());
        measurement.limitsText = texts.next();
        measurement.passed = way == 0;
        test.measurements << measurement;
        if (way == 1 || way == 2) {
            test.problems.append({way == 1 ? TestProblem::Kind::Failure : TestProblem::Kind::Error,
                                  texts.next(),
                                  static_cast<int>(texts.choice()),
                                  {{texts.next(), 1}, {texts.next(), 2}}});
        }
        test.skipped = way == 3;
        test.timedOut = way == 4;
        suite.tests << test;
    }
    return suite;
}

} // namespace drova::fuzz
