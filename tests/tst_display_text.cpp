// SPDX-License-Identifier: GPL-3.0-or-later
// How the console's Windows-1252 bytes are drawn, and how typed text becomes bytes.
#include "display_text.h"

#include <QTest>

using namespace drova;
using namespace std::string_literals;

// Lets the data rows below carry std::string through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(std::string)

class TestDisplayText : public QObject
{
    Q_OBJECT

private slots:
    void drawn_data();
    void drawn();
    void typedTextBecomesWindows1252();
};

// Each row pairs the console's raw bytes with what is drawn. Control bytes come out as Unicode
// control pictures, U+2400 plus the byte (CR 0x0D gives U+240D). 0x7F gives U+2421. 0x80 to 0x9F
// follow Windows-1252, not Latin-1: 0x80 gives the euro sign and 0x9F gives U+0178.
void TestDisplayText::drawn_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("query reply keeps its CR") << "@X1\r"s << QStringLiteral("@X1\u240D");
    // The s suffix builds a three-byte std::string. A plain literal would end at the embedded
    // zero.
    QTest::newRow("memory bytes and zero") << "\x02\x03\0"s << QStringLiteral("\u2402\u2403\u2400");
    QTest::newRow("delete") << "\x7F"s << QStringLiteral("\u2421");
    // The literal is split so that "ffnet" is not read as more hex digits of the \xF6 escape.
    QTest::newRow("German text") << "ge\xF6"
                                    "ffnet"s
                                 << QStringLiteral("ge\u00F6ffnet");
    QTest::newRow("Windows-1252 beyond Latin-1") << "\x80\x9F"s << QStringLiteral("\u20AC\u0178");
    QTest::newRow("empty") << ""s << QString();
}

void TestDisplayText::drawn()
{
    QFETCH(std::string, bytes);
    QFETCH(QString, shown);
    QCOMPARE(toDisplayString(bytes), shown);
}

void TestDisplayText::typedTextBecomesWindows1252()
{
    // The reverse mapping: ASCII stays as it is, ö becomes 0xF6 and the euro sign becomes 0x80.
    QCOMPARE(fromDisplayString(QStringLiteral("-15 \u00F6\u20AC")), "-15 \xF6\x80"s);
}

QTEST_GUILESS_MAIN(TestDisplayText)
#include "tst_display_text.moc"
