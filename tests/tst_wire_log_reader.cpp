// SPDX-License-Identifier: GPL-3.0-or-later
// The wire log read back: every line the writer writes comes back as it went in, and a line
// that is no wire log line is named with what is wrong.
#include "wire_log.h"
#include "wire_log_line.h"

#include <QTest>

using namespace drova;
using namespace std::string_literals;

class TestWireLogReader : public QObject
{
    Q_OBJECT

private slots:
    void writtenLinesReadBack();
    void faults_data();
    void faults();
    void times_data();
    void times();
};

// Bytes of every value, the code page's characters in texts, every kind of record.
void TestWireLogReader::writtenLinesReadBack()
{
    // The same fixed clock as the writer's tests, so every line carries one time and wallMs can be
    // checked.
    std::vector<std::string> lines;
    WireLog log([&lines](const std::string &line) { lines.push_back(line); },
                [] { return "2026-01-02T03:04:05.678Z"s; });
    std::string all;
    // All 256 byte values, so the read record's hex field covers each byte.
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    log.bytesWritten("L1,x400\x01"s);
    log.bytesRead(all);
    // Arguments in order: command, reply, how the reply ended, wait in ms, and the outcome with
    // the command a late reply belongs to (empty here).
    log.exchangeEnded("A05\x01"s,
                      "\"\\\xF6\x80\x03\r"s,
                      ReplyEnd::CarriageReturn,
                      7,
                      {Outcome::Acknowledged, {}});
    // An empty command and reply must still read back as an exchange.
    log.exchangeEnded("", "", ReplyEnd::Silence, 3001, {Outcome::MemoryFull, {}});
    // Escapes in texts of ASCII, which are read the fast way; a late reply names its command.
    log.exchangeEnded("\"/\\\x01"s,
                      "\t\n\x02\x03\x7f\r"s,
                      ReplyEnd::Stopped,
                      2,
                      {Outcome::LateReply, "@X\r"});
    log.deviceLost("/dev/ttyUSB0", "hang-up");
    log.staleBytes("\x02\r"s);
    log.overrun(5000000000);

    // Each line must parse on its own. The number passed to english() is the line number the
    // message names.
    std::vector<WireLogRecord> records;
    for (const std::string &line : lines) {
        WireLogLineError error;
        const auto record = readWireLogLine(QByteArray::fromStdString(line), error);
        QVERIFY2(record, error.english(1).c_str());
        records.push_back(*record);
    }
    // Eight lines, one for each logging call above.
    QCOMPARE(records.size(), std::size_t(8));
    QCOMPARE(records[0].kind, WireLogRecord::Kind::Written);
    // wallMs is the time field as milliseconds since the epoch. value_or(-1) makes a missing time
    // fail the compare.
    QCOMPARE(records[0].wallMs.value_or(-1), 1767323045678);
    QCOMPARE(records[0].bytes, "L1,x400\x01"s);
    QCOMPARE(records[1].kind, WireLogRecord::Kind::Read);
    QCOMPARE(records[1].bytes, all);
    QVERIFY(records[2].isExchange());
    QCOMPARE(records[2].command, "A05\x01"s);
    QCOMPARE(records[2].reply, "\"\\\xF6\x80\x03\r"s);
    // ReplyEnd words as read back: CarriageReturn gives "cr", Silence gives "silence" and Stopped
    // gives "stop".
    QCOMPARE(records[2].endedBy, "cr"s);
    QCOMPARE(records[2].outcome, "acknowledged"s);
    QCOMPARE(records[2].waitMs, int64_t{7});
    QCOMPARE(records[3].outcome, "memory full"s);
    QCOMPARE(records[3].endedBy, "silence"s);
    QCOMPARE(records[3].waitMs, int64_t{3001});
    QCOMPARE(records[4].command, "\"/\\\x01"s);
    QCOMPARE(records[4].reply, "\t\n\x02\x03\x7f\r"s);
    QCOMPARE(records[4].endedBy, "stop"s);
    QCOMPARE(records[4].outcome, "late reply"s);
    QCOMPARE(records[4].lateFor, "@X\r"s);
    QCOMPARE(records[5].event, "device lost"s);
    QCOMPARE(records[5].fields.value("path").toString(), "/dev/ttyUSB0");
    // The event name is moved out into record.event and is not left among the other fields.
    QVERIFY(!records[5].fields.contains("event"));
    QCOMPARE(records[6].event, "stale"s);
    QCOMPARE(records[6].bytes, "\x02\r"s);
    // The dropped count reads back as a 64-bit integer, past the 32-bit range.
    QCOMPARE(records[7].fields.value("dropped").toInteger(), 5000000000);
    WireLogLineError error;
    // Direction and hex are sound, but a time that is no timestamp makes the whole line fail with
    // BadTime.
    QVERIFY(!readWireLogLine(R"({"direction":"out","hex":"40","time":"t"})", error));
    QCOMPARE(error.fault, WireLogFault::BadTime);
}

// The expected messages are prefixes, compared with starts_with, for a line numbered 3. The
// cut-short row's message goes on after its "(".
void TestWireLogReader::faults_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<WireLogFault>("fault");
    QTest::addColumn<std::string>("english");
    QTest::addColumn<std::string>("german");

    QTest::newRow("cut short") << QByteArray(R"({"direction":"out","hex":"40 58)")
                               << WireLogFault::NoJson << "line 3 is not a JSON object ("s
                               << "Zeile 3 ist kein JSON-Objekt ("s;
    QTest::newRow("an array") << QByteArray("[1]") << WireLogFault::NoObject
                              << "line 3 is not a JSON object"s
                              << "Zeile 3 ist kein JSON-Objekt"s;
    QTest::newRow("no kind") << QByteArray(R"({"hex":"40"})") << WireLogFault::NoRecord
                             << "line 3: neither"s
                             << "Zeile 3: weder"s;
    QTest::newRow("a direction sideways") << QByteArray(R"({"direction":"up","hex":"40"})")
                                          << WireLogFault::BadDirection << "line 3: direction"s
                                          << "Zeile 3: direction"s;
    QTest::newRow("no hex") << QByteArray(R"({"direction":"in"})") << WireLogFault::BadHex
                            << "line 3: hex"s
                            << "Zeile 3: hex"s;
    QTest::newRow("hex not in pairs") << QByteArray(R"({"direction":"in","hex":"4 05"})")
                                      << WireLogFault::BadHex << "line 3: hex"s
                                      << "Zeile 3: hex"s;
    QTest::newRow("hex not hex") << QByteArray(R"({"direction":"in","hex":"4g"})")
                                 << WireLogFault::BadHex << "line 3: hex"s
                                 << "Zeile 3: hex"s;
    // 3600001 is one millisecond past an hour (3600000 ms), the highest wait accepted.
    QTest::newRow("a wait past an hour")
        << QByteArray(R"({"event":"exchange","wait_ms":3600001})") << WireLogFault::BadWait
        << "line 3: wait_ms is no wait from 0 to an hour"s
        << "Zeile 3: wait_ms"s;
    QTest::newRow("a wait of words") << QByteArray(R"({"event":"exchange","wait_ms":"5"})")
                                     << WireLogFault::BadWait << "line 3: wait_ms"s
                                     << "Zeile 3: wait_ms"s;
    QTest::newRow("a reply of numbers") << QByteArray(R"({"event":"exchange","reply":5})")
                                        << WireLogFault::BadText << "line 3: command or reply"s
                                        << "Zeile 3: command oder reply"s;
    // U+4E00 has no byte in the code page, so the text can't become bytes and the line fails with
    // BadText.
    QTest::newRow("a character beyond the code page")
        << QByteArray(R"({"event":"exchange","command":"\u4e00"})") << WireLogFault::BadText
        << "line 3: command or reply"s
        << "Zeile 3: command oder reply"s;
    QTest::newRow("an end of numbers") << QByteArray(R"({"event":"exchange","ended_by":1})")
                                       << WireLogFault::BadEndedBy << "line 3: ended_by"s
                                       << "Zeile 3: ended_by"s;
}

// The line must be refused with the row's fault, and both the English and the German message must
// begin with the row's words.
void TestWireLogReader::faults()
{
    QFETCH(QByteArray, line);
    QFETCH(WireLogFault, fault);
    QFETCH(std::string, english);
    QFETCH(std::string, german);
    WireLogLineError error;
    QVERIFY(!readWireLogLine(line, error));
    QCOMPARE(error.fault, fault);
    QVERIFY2(error.english(3).starts_with(english), error.english(3).c_str());
    QVERIFY2(error.german(3).starts_with(german), error.german(3).c_str());
}

// -1 marks a time that must be refused. The offset row is the writer's row one hour ahead at
// +01:00, so it gives the same milliseconds. The row without milliseconds gives the writer's value
// minus its 470.
void TestWireLogReader::times_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("the writer's") << "2026-12-16T10:27:09.470Z" << qint64(1797416829470);
    QTest::newRow("the epoch") << "1970-01-01T00:00:00.000Z" << qint64(0);
    QTest::newRow("a leap day") << "2024-02-29T23:59:59.999Z" << qint64(1709251199999);
    QTest::newRow("without milliseconds") << "2026-12-16T10:27:09Z" << qint64(1797416829000);
    QTest::newRow("an offset") << "2026-12-16T11:27:09.470+01:00" << qint64(1797416829470);
    QTest::newRow("a month 13") << "2026-13-16T10:27:09.470Z" << qint64(-1);
    QTest::newRow("words") << "gestern" << qint64(-1);
}

// utcMilliseconds is checked against the row. Qt's parser is then checked against the same value
// only where it accepts the string, so the refused rows are checked against -1 alone.
void TestWireLogReader::times()
{
    QFETCH(QString, time);
    QFETCH(qint64, ms);
    const std::optional<int64_t> read = utcMilliseconds(time);
    QCOMPARE(read.value_or(-1), ms);
    // The fast reading agrees with Qt's.
    const QDateTime qt = QDateTime::fromString(time, Qt::ISODateWithMs);
    if (qt.isValid())
        QCOMPARE(qt.toMSecsSinceEpoch(), ms);
}

QTEST_GUILESS_MAIN(TestWireLogReader)
#include "tst_wire_log_reader.moc"
