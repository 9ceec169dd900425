// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet framing of an RFC 2217 line: data with 0xFF doubled, commands taken out of the
// stream however it is cut, and option negotiation that agrees without loops; and the URLs that
// name a line on the network.
#include "network_address.h"
#include "telnet.h"

#include <QTest>

using namespace drova;
using namespace drova::telnet;
using namespace std::string_literals;

// Lets QTest data columns and QFETCH carry std::string and vectors of Command, which the decoder
// rows below use for raw bytes and expected commands.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<drova::telnet::Command>)

namespace {

// The IAC byte as a one-byte string, so expected streams can be built by concatenation.
const std::string kIacByte(1, static_cast<char>(kIac));

// The command the decoder is expected to report for a COM port subnegotiation, its payload given
// as the bytes after unescaping, so a doubled 0xFF in the stream comes back as one.
Command comPort(std::string payload)
{
    return {Command::Kind::Subnegotiation, kComPortOption, std::move(payload)};
}

} // namespace

class TestTelnet : public QObject
{
    Q_OBJECT

private slots:
    void escapingDoublesEveryIac();
    void decodesHoweverTheStreamIsCut_data();
    void decodesHoweverTheStreamIsCut();
    void anOverlongSubnegotiationIsDropped();
    void negotiationAgreesWithoutLoops();
    void unwantedOptionsAreRefused();
    void baudRateValueRoundTrips();
    void networkAddresses_data();
    void networkAddresses();
};

// Feeds all 256 byte values once; only 0xFF is doubled, so the escaped text is one byte longer,
// and since 0xFF comes last it ends in two IAC bytes. Decoding it must give back the input
// exactly, with no command found in it.
void TestTelnet::escapingDoublesEveryIac()
{
    std::string all;
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    const std::string escaped = escape(all);
    QCOMPARE(escaped.size(), all.size() + 1);
    QCOMPARE(escaped.substr(escaped.size() - 2), kIacByte + kIacByte);
    // Adjacent 0xFF bytes are each doubled on their own: two in, four out.
    QCOMPARE(escape("\xFF\xFF"s), "\xFF\xFF\xFF\xFF"s);

    std::string data;
    std::vector<Command> commands;
    Decoder decoder;
    decoder.feed(escaped, data, commands);
    QCOMPARE(data, all);
    QVERIFY(commands.empty());
}

void TestTelnet::decodesHoweverTheStreamIsCut_data()
{
    QTest::addColumn<std::string>("stream");
    QTest::addColumn<std::string>("data");
    QTest::addColumn<std::vector<Command>>("commands");

    QTest::newRow("data only") << "OK\r"s
                               << "OK\r"s << std::vector<Command>{};
    // A doubled 0xFF in the stream is one data byte: five bytes in, four out.
    QTest::newRow("doubled 0xFF") << "A\xFF\xFF"
                                     "B\r"s
                                  << "A\xFF"
                                     "B\r"s
                                  << std::vector<Command>{};
    // Each negotiation is taken out of the data wherever it sits, and the commands come out in
    // stream order while the data around them joins up as "OK\r".
    QTest::newRow("negotiation amid data")
        << "O"s.append(negotiation(kDo, kBinary))
               .append("K")
               .append(negotiation(kWont, 1))
               .append("\r")
        << "OK\r"s
        << std::vector<Command>{{Command::Kind::Do, kBinary, {}}, {Command::Kind::Wont, 1, {}}};
    // A NOP, and a modem state notification whose value is 0xFF, doubled inside.
    QTest::newRow("NOP and a subnegotiation with 0xFF")
        << "@X0" + kIacByte + "\xF1" + subnegotiation(kComPortOption, "\x6B\xFF"s) + "00000\r"
        << "@X000000\r"s
        << std::vector<Command>{{Command::Kind::Other, 0xF1, {}}, comPort("\x6B\xFF"s)};
    // IAC SB with no closing IAC SE, broken off by IAC DO: the unfinished subnegotiation gives
    // neither data nor a command, while the DO and the data after it still come out.
    QTest::newRow("subnegotiation cut short by a command")
        << "\xFF\xFA\x2C\x65\xFF\xFD\x03"
           "A"s
        << "A"s << std::vector<Command>{{Command::Kind::Do, kSuppressGoAhead, {}}};
}

void TestTelnet::decodesHoweverTheStreamIsCut()
{
    QFETCH(std::string, stream);
    QFETCH(std::string, data);
    QFETCH(std::vector<Command>, commands);

    // Whole, byte by byte, and cut at every place in two.
    std::vector<std::vector<std::string_view>> cuts{{stream}};
    // Each byte is a chunk of its own, so the decoder must keep its state between any two calls,
    // for example between an IAC and the byte after it.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < stream.size(); ++i)
        bytes.push_back(std::string_view(stream).substr(i, 1));
    cuts.push_back(bytes);
    // Every split into two chunks: a 7-byte stream gives 6 of them, so with the whole stream and
    // the byte-by-byte feed, 8 cuttings in all.
    for (std::size_t at = 1; at < stream.size(); ++at)
        cuts.push_back(
            {std::string_view(stream).substr(0, at), std::string_view(stream).substr(at)});

    for (const auto &chunks : cuts) {
        // A fresh decoder for each cutting, so no state from one cutting carries into the next.
        Decoder decoder;
        std::string gotData;
        std::vector<Command> gotCommands;
        for (const std::string_view chunk : chunks)
            decoder.feed(chunk, gotData, gotCommands);
        QCOMPARE(gotData, data);
        QVERIFY(gotCommands == commands);
    }
}

void TestTelnet::anOverlongSubnegotiationIsDropped()
{
    // One byte past the decoder's limit: the subnegotiation yields no command, yet decoding
    // resumes after its end, so the data behind it still arrives.
    const std::string overlong(Decoder::kMaxPayload + 1, 'x');
    Decoder decoder;
    std::string data;
    std::vector<Command> commands;
    decoder.feed(subnegotiation(kComPortOption, overlong) + "OK\r", data, commands);
    QCOMPARE(data, "OK\r"s);
    QVERIFY(commands.empty());
}

void TestTelnet::negotiationAgreesWithoutLoops()
{
    // The console's side and a server's, each opening, then each answering the other until
    // neither has more to say.
    Negotiation client({kBinary, kComPortOption, kSuppressGoAhead}, {kBinary, kSuppressGoAhead});
    // The option lists mirror each other: what one side lists first, the other lists second.
    Negotiation server({kBinary, kSuppressGoAhead}, {kBinary, kComPortOption, kSuppressGoAhead});
    // Both sides open at once, so their first messages cross.
    std::string toServer = client.start();
    std::string toClient = server.start();
    int rounds = 0;
    constexpr int kMostRounds = 4;
    // rounds counts only the exchanges done, since && skips the increment once nothing is in
    // flight; the check below passes only if three exchanges or fewer were needed. A fourth
    // exchange leaves rounds at 4, and a fifth check stops the loop with it at 5.
    while ((!toServer.empty() || !toClient.empty()) && rounds++ < kMostRounds) {
        // Each message is decoded whole, so a fresh decoder per message is enough; the side's
        // answers to its commands are joined in order.
        const auto answerAll = [](Negotiation &side, const std::string &received) {
            Decoder decoder;
            std::string data;
            std::vector<Command> commands;
            decoder.feed(received, data, commands);
            std::string answers;
            for (const Command &command : commands)
                answers += side.take(command);
            return answers;
        };
        // The server's answer is held aside, so the client answers what the server sent in the
        // previous round and not this new reply; both sides answer in the same round.
        const std::string nextToClient = answerAll(server, toServer);
        toServer = answerAll(client, toClient);
        toClient = nextToClient;
    }
    QVERIFY2(rounds < kMostRounds, "the negotiation does not end");
    QVERIFY(client.weDo(kComPortOption));
    QVERIFY(client.weDo(kBinary));
    QVERIFY(client.theyDo(kBinary));
    QVERIFY(server.theyDo(kComPortOption));
    QVERIFY(!client.refused(kComPortOption));
}

void TestTelnet::unwantedOptionsAreRefused()
{
    // Binary and the COM port option in the first list, only binary in the second: an option in
    // neither list is refused, whichever way the peer raises it.
    Negotiation client({kBinary, kComPortOption}, {kBinary});
    client.start();
    // A server that would echo: the console wants no echo of what it sends.
    QCOMPARE(client.take({Command::Kind::Will, 1, {}}), negotiation(kDont, 1));
    QCOMPARE(client.take({Command::Kind::Do, 24, {}}), negotiation(kWont, 24));
    // A refusal of what was asked is remembered, and not answered.
    QCOMPARE(client.take({Command::Kind::Dont, kComPortOption, {}}), ""s);
    QVERIFY(client.refused(kComPortOption));
    QVERIFY(!client.weDo(kComPortOption));
    // An option agreed, then switched off by the peer, is confirmed off once.
    QCOMPARE(client.take({Command::Kind::Will, kBinary, {}}), ""s);
    QVERIFY(client.theyDo(kBinary));
    // The first WONT switches the option off and is confirmed with one DONT; the repeat changes
    // nothing and gets no reply, so the two sides cannot bounce it back and forth.
    QCOMPARE(client.take({Command::Kind::Wont, kBinary, {}}), negotiation(kDont, kBinary));
    QCOMPARE(client.take({Command::Kind::Wont, kBinary, {}}), ""s);
}

void TestTelnet::baudRateValueRoundTrips()
{
    // Four bytes, most significant first: 19200 is 0x4B00, hence 00 00 4B 00. The loop includes 0
    // and the largest 32-bit value, so no bit is lost either way.
    QCOMPARE(comport::baudRateValue(19200), "\x00\x00\x4B\x00"s);
    for (const uint32_t baudRate : {0u, 300u, 19200u, 4000000u, 0xFFFFFFFFu})
        QCOMPARE(comport::baudRateOf(comport::baudRateValue(baudRate)), baudRate);
}

// network tells whether the path is taken for a network one at all; url is the form a valid
// address is written back in, checked only where valid is true.
void TestTelnet::networkAddresses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("url");

    QTest::newRow("RFC 2217") << "rfc2217://127.0.0.1:4000" << true << true
                              << "rfc2217://127.0.0.1:4000";
    QTest::newRow("raw, by name") << "tcp://bench-pi.local:2001" << true << true
                                  << "tcp://bench-pi.local:2001";
    QTest::newRow("IPv6") << "tcp://[::1]:4000" << true << true << "tcp://[::1]:4000";
    // A lone trailing slash is dropped from the written form, while a longer path after the port
    // is refused.
    QTest::newRow("a trailing slash") << "tcp://host:4000/" << true << true << "tcp://host:4000";
    QTest::newRow("no port") << "rfc2217://127.0.0.1" << true << false << "";
    // Ports outside 1 to 65535 are refused, as is a missing port.
    QTest::newRow("port 0") << "tcp://127.0.0.1:0" << true << false << "";
    QTest::newRow("port too high") << "tcp://127.0.0.1:65536" << true << false << "";
    QTest::newRow("a path") << "tcp://127.0.0.1:4000/dev/ttyUSB0" << true << false << "";
    QTest::newRow("no host") << "tcp://:4000" << true << false << "";
    QTest::newRow("a local device") << "/dev/ttyUSB0" << false << false << "";
    // One slash after the scheme does not make a network path, so this stays a file name.
    QTest::newRow("a file named like a scheme") << "tcp:/x" << false << false << "";
}

void TestTelnet::networkAddresses()
{
    QFETCH(QString, path);
    QFETCH(bool, network);
    QFETCH(bool, valid);
    QFETCH(QString, url);

    // isNetworkPath is checked apart from parse, so an address can be taken for a network one and
    // still be refused, as the invalid rows expect.
    QCOMPARE(NetworkAddress::isNetworkPath(path.toStdString()), network);
    std::string error;
    const auto address = NetworkAddress::parse(path.toStdString(), error);
    QCOMPARE(address.has_value(), valid);
    if (valid)
        QCOMPARE(QString::fromStdString(address->url()), url);
    else
        QVERIFY2(error.starts_with(path.toStdString() + ": "), error.c_str());
}

QTEST_GUILESS_MAIN(TestTelnet)
#include "tst_telnet.moc"
