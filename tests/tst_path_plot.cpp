// SPDX-License-Identifier: GPL-3.0-or-later
// The "Weg" tab over a long session: the steps it keeps, and the path unbroken where the oldest
// went.
#include "exchange_statistics.h"
#include "fake_clock.h"
#include "path_plot.h"
#include "traffic_model.h"
#include "traffic_recorder.h"

#include <QTest>

#include <string>

using namespace drova;

class TestPathPlot : public QObject
{
    Q_OBJECT

private slots:
    void theOldestHalfGoesAndThePathStaysWhole();
};

// One relative vector of X+1 a millisecond, one more than the plot keeps: the older half goes,
// and the first step kept starts where the last one gone ended.
void TestPathPlot::theOldestHalfGoesAndThePathStaysWhole()
{
    constexpr auto kSteps = static_cast<int64_t>(PathPlot::kMostSteps) + 1;
    constexpr int64_t kKept = kSteps - static_cast<int64_t>(PathPlot::kMostSteps) / 2;
    test::FakeClock clock;
    TrafficModel model(int(kSteps * 3));
    ExchangeStatistics statistics;
    TrafficRecorder recorder(model, statistics, clock);
    PathPlot plot;
    plot.follow(model);
    const std::string vector = "L1,x1\x01";
    for (int64_t i = 0; i < kSteps; ++i) {
        recorder.bytesWritten(vector);
        recorder.bytesRead("OK\r");
        recorder.exchangeEnded(vector, "OK\r", ReplyEnd::CarriageReturn, 1, {Outcome::Acknowledged, {}});
        clock.advance(1);
        // The rows taken in pieces, as the window's timer takes them.
        if (i % 1000 == 0) {
            model.flush();
            plot.refresh();
        }
    }
    model.flush();
    plot.refresh();

    const auto points = plot.points();
    const QList<QPointF> &x = points[0];
    QCOMPARE(x.size(), qsizetype(kKept * 2));
    QCOMPARE(x.first().y(), double(kSteps - kKept));
    QCOMPARE(x[1].y(), double(kSteps - kKept + 1));
    QCOMPARE(x.last().y(), double(kSteps));
    for (qsizetype i = 2; i < x.size(); i += 2)
        QCOMPARE(x[i].y(), x[i - 1].y());
    QCOMPARE(points[1].last().y(), 0.0);
}

QTEST_MAIN(TestPathPlot)
#include "tst_path_plot.moc"
