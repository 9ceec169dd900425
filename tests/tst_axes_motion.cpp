// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the axes may move, exchange by exchange: what drova-run asks before it stops them on
// a signal.
#include "axes_motion.h"

#include <QTest>

using namespace drova;

// Each row feeds one AxesMotion a sequence of exchanges in order and checks only its final mayMove
// answer.
class TestAxesMotion : public QObject
{
    Q_OBJECT

private slots:
    void mayMove_data();
    void mayMove();
};

void TestAxesMotion::mayMove_data()
{
    // Frames end in either 0x01 or a carriage return as the rows give them, and the reply keeps
    // its own trailing carriage return.
    QTest::addColumn<QStringList>("exchanges");
    QTest::addColumn<bool>("moving");
    // Each exchange: frame and reply, separated by "|".
    QTest::newRow("nothing yet") << QStringList{} << false;
    QTest::newRow("a parameter") << QStringList{"#S200\x01|OK\r"} << false;
    QTest::newRow("a vector") << QStringList{"L1,x400\x01|OK\r"} << true;
    QTest::newRow("a vector unanswered") << QStringList{"L1,x400\x01|"} << true;
    QTest::newRow("a refused vector") << QStringList{"L1,x400\x01|ERR\r"} << false;
    QTest::newRow("a reference run") << QStringList{"$Hxyz\x01|OK\r"} << true;
    QTest::newRow("the end of a pause") << QStringList{"@C\r|OK\r"} << true;
    // With two exchanges the later one counts: a stop answered "OK" clears the earlier vector's
    // motion, while an unanswered stop or a halt leaves it moving.
    QTest::newRow("a vector, then a stop") << QStringList{"L1,x4\x01|OK\r", "@S\r|OK\r"} << false;
    QTest::newRow("a vector, then an unanswered stop")
        << QStringList{"L1,x4\x01|OK\r", "@S\r|"} << true;
    QTest::newRow("a vector, then a reset") << QStringList{"L1,x4\x01|OK\r", "@R\r|OK\r"} << false;
    QTest::newRow("a vector, then a halt") << QStringList{"L1,x4\x01|OK\r", "@B\r|OK\r"} << true;
    QTest::newRow("standing still, memory empty")
        << QStringList{"L1,x4\x01|OK\r", "@X\r|@X000000\r"} << false;
    QTest::newRow("still moving") << QStringList{"L1,x4\x01|OK\r", "@X\r|@X100001\r"} << true;
    QTest::newRow("paused with moves stored")
        << QStringList{"L1,x4\x01|OK\r", "@X\r|@X000103\r"} << true;
}

void TestAxesMotion::mayMove()
{
    QFETCH(QStringList, exchanges);
    QFETCH(bool, moving);
    AxesMotion motion;
    for (const QString &exchange : exchanges) {
        const std::string frame = exchange.section('|', 0, 0).toStdString();
        // Everything after the first "|" is the reply, so a row with nothing after it gives an
        // empty reply.
        const std::string reply = exchange.section('|', 1).toStdString();
        // An empty reply is judged as silence, any other as ended by a carriage return;
        // exchangeOutcome turns the pair into the outcome that take receives.
        const ReplyEnd end = reply.empty() ? ReplyEnd::Silence : ReplyEnd::CarriageReturn;
        motion.take(frame, reply, exchangeOutcome(frame, reply, end, false).outcome);
    }
    QCOMPARE(motion.mayMove(), moving);
}

// Runs the slots without constructing any Qt application object.
QTEST_APPLESS_MAIN(TestAxesMotion)
#include "tst_axes_motion.moc"
