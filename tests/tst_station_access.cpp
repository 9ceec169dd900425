// SPDX-License-Identifier: GPL-3.0-or-later
// Who may use the station view's API: the token (as a field and as the WebSocket's protocol),
// the page's own origin and a loopback host, the size of bodies, the loopback without a token.
#include "station.h"
#include "station_page.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace drova;
using namespace drova::test;

// Each slot builds its own Station and StationPage, so no token, setup or listening state carries
// over from one case to the next.
class TestStationAccess : public QObject
{
    Q_OBJECT

private slots:
    void tokenGuardsTheApi();
    void tokenReachesTheEventsAsProtocol();
    void otherSitesAreRefused_data();
    void otherSitesAreRefused();
    void bodiesOverTheLimitAreRefused();
    void aLargeBodyIsRefusedAtTheDoor();
    void listeningBeyondTheLoopbackNeedsAToken();
    void tokenFiles_data();
    void tokenFiles();
};

// Checks that the token gates only the API: the page at "/" answers without it, while state, start
// and the events handshake refuse a missing or wrong token.
void TestStationAccess::tokenGuardsTheApi()
{
    StationSetup setup;
    setup.token = "s3cret-t0ken";
    Station station;
    StationPage page(station, setup);
    // The page itself holds no secret.
    QCOMPARE(page.get(QStringLiteral("/")).status, 200);
    // With the authorization cleared, the request carries no token at all, so this is the
    // "missing" case as opposed to the wrong one below.
    page.setAuthorization({});
    const StationPage::Reply missing = page.get(QStringLiteral("/api/state"));
    QCOMPARE(missing.status, 401);
    // A refusal names the Bearer scheme in its WWW-Authenticate field.
    QCOMPARE(missing.fields.value("www-authenticate"), QByteArray("Bearer"));
    // Only the last character's case differs from the token, so the comparison of the token itself
    // is case-sensitive.
    page.setAuthorization("Bearer s3cret-t0keN");
    QCOMPARE(page.get(QStringLiteral("/api/state")).status, 401);
    QCOMPARE(page.post(QStringLiteral("/api/start"), "{}").status, 401);
    QCOMPARE(page.raw("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")
                 .status,
             401);
    // The scheme is written in lower case here and still passes, so the scheme word is matched
    // without regard to case while the token is not.
    page.setAuthorization("bearer s3cret-t0ken");
    QCOMPARE(page.get(QStringLiteral("/api/state")).status, 200);
    // With the right token the events connection opens and its first message is the snapshot.
    QCOMPARE(page.events(1).first()[QStringLiteral("type")].toString(), QStringLiteral("snapshot"));
}

// With no authorization field, the token can instead travel as a WebSocket subprotocol: the prefix
// "drova-token." followed by the token in hex.
void TestStationAccess::tokenReachesTheEventsAsProtocol()
{
    StationSetup setup;
    setup.token = "s3cret-t0ken";
    Station station;
    StationPage page(station, setup);
    page.setAuthorization({});
    // The server answers with the "drova-station" protocol only, never echoing the token entry
    // back.
    QCOMPARE(page.webSocketWithProtocols(
                 {QStringLiteral("drova-station"),
                  QStringLiteral("drova-token.") + QString::fromLatin1(setup.token.toHex())}),
             QStringLiteral("drova-station"));
    // A wrong hex token yields no chosen protocol, so the handshake does not complete.
    QCOMPARE(page.webSocketWithProtocols(
                 {QStringLiteral("drova-station"), QStringLiteral("drova-token.00")}),
             QString());
}

void TestStationAccess::otherSitesAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // The handshake fields shared by every WebSocket row; only the request line, Host and Origin
    // vary between rows.
    const QByteArray handshake = "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Version: 13\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const QByteArray post = "POST /api/start HTTP/1.1\r\nContent-Length: 2\r\n";
    QTest::newRow("handshake from another site")
        << "GET /api/events HTTP/1.1\r\nHost: {host}\r\nOrigin: http://evil.example\r\n" + handshake
               + "\r\n"
        << 403;
    // Origin and Host both name the station itself, so the upgrade goes through with 101.
    QTest::newRow("handshake from the page") << "GET /api/events HTTP/1.1\r\nHost: {host}\r\n"
                                                "Origin: http://{host}\r\n"
                                                    + handshake + "\r\n"
                                             << 101;
    // Host and Origin agree with each other here but name a non-loopback host, which is still
    // refused: matching each other is not enough.
    QTest::newRow("handshake to a rebound name")
        << "GET /api/events HTTP/1.1\r\nHost: evil.example:80\r\nOrigin: http://evil.example:80\r\n"
               + handshake + "\r\n"
        << 403;
    // A correct handshake aimed at a path other than /api/events gets 404, not an upgrade.
    QTest::newRow("handshake elsewhere")
        << "GET /api/state HTTP/1.1\r\nHost: {host}\r\n" + handshake + "\r\n"
        << 404;
    // An Origin that merely begins with the station's host and port is not taken as the page's
    // own.
    QTest::newRow("post from another site")
        << post + "Host: {host}\r\nOrigin: http://{host}.evil.example\r\n\r\n{}" << 403;
    QTest::newRow("post from the page")
        << post + "Host: {host}\r\nOrigin: http://{host}\r\n\r\n{}" << 202;
    // The literal Origin "null" is refused like any foreign site.
    QTest::newRow("post from a null origin")
        << post + "Host: {host}\r\nOrigin: null\r\n\r\n{}" << 403;
    // Even without an Origin field, a GET whose Host is not a loopback name is refused.
    QTest::newRow("state of a rebound name")
        << QByteArray("GET /api/state HTTP/1.1\r\nHost: evil.example\r\n\r\n") << 403;
    // "localhost" with a port other than the station's is accepted, so for this name the port is
    // not compared.
    QTest::newRow("state by localhost")
        << QByteArray("GET /api/state HTTP/1.1\r\nHost: localhost:1\r\n\r\n") << 200;
    // A request line without an HTTP version gets 400.
    QTest::newRow("malformed head") << QByteArray("GET /api/state\r\n\r\n") << 400;
    // A chunked body without Content-Length gets 411, so only bodies of announced length are read.
    QTest::newRow("chunked body") << QByteArray(
        "POST /api/start HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\n\r\n")
                                  << 411;
}

void TestStationAccess::otherSitesAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    StationSetup setup;
    // A start handler that returns no error lets a POST to /api/start succeed with 202 in the rows
    // that reach it.
    setup.start = [](const QStringList &) {
        return std::nullopt;
    };
    Station station;
    StationPage page(station, setup);
    // The actual port is read from the station because it is only known once the page has it
    // listening.
    const QByteArray host = "127.0.0.1:" + QByteArray::number(station.url().port());
    QCOMPARE(page.raw(request.replace("{host}", host)).status, status);
}

void TestStationAccess::bodiesOverTheLimitAreRefused()
{
    StationSetup setup;
    setup.start = [](const QStringList &) {
        return std::nullopt;
    };
    Station station;
    StationPage page(station, setup);
    // The padding is 65536 bytes: with "{}" the body is 65538 bytes and refused, while "{}" plus
    // 65534 spaces is exactly 65536 bytes and accepted.
    const QByteArray padding(64 * 1024, ' ');
    // Trailing spaces after the JSON are otherwise harmless, so only the size causes 413 here.
    QCOMPARE(page.post(QStringLiteral("/api/start"), "{}" + padding).status, 413);
    // A body of exactly 65536 bytes is still within the limit.
    QCOMPARE(
        page.post(QStringLiteral("/api/start"), "{}" + padding.left(padding.size() - 2)).status,
        202);
}

void TestStationAccess::aLargeBodyIsRefusedAtTheDoor()
{
    Station station;
    // No start handler is set, yet the answer is still 413, because the refusal rests on the
    // announced length before any handler could run.
    StationPage page(station, {});
    const QByteArray host = "127.0.0.1:" + QByteArray::number(station.url().port());
    // The client sends a head that announces a gigabyte, then keeps sending: the answer comes
    // from the head alone.
    const StationPage::Reply reply
        = page.raw("POST /api/start HTTP/1.1\r\nHost: " + host
                   + "\r\nContent-Length: 1073741824\r\n\r\n" + QByteArray(256 * 1024, 'x'));
    // The 256 KiB actually sent is far below the announced 1073741824 bytes; the station does not
    // wait for the rest.
    QCOMPARE(reply.status, 413);
}

void TestStationAccess::listeningBeyondTheLoopbackNeedsAToken()
{
    Station station;
    StationSetup setup;
    // Listening on every IPv4 address with no token set must fail, and the error text must mention
    // the token.
    setup.host = QHostAddress(QHostAddress::AnyIPv4);
    QString error;
    QVERIFY(!station.listen(setup, error));
    QVERIFY(error.contains(QStringLiteral("token")));
}

void TestStationAccess::tokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("token");
    // A token file readable by its owner alone is accepted, and the trailing newline is not part
    // of the token.
    QTest::newRow("owner only") << QByteArray("s3cret\n") << 0600 << QByteArray("s3cret");
    // Surrounding spaces are trimmed and only the first line counts, so "rest" is ignored.
    QTest::newRow("read only") << QByteArray("  s3cret  \nrest") << 0400 << QByteArray("s3cret");
    // Any group or other read bit makes the file refused, yielding an empty token.
    QTest::newRow("group may read") << QByteArray("s3cret") << 0640 << QByteArray();
    QTest::newRow("all may read") << QByteArray("s3cret") << 0644 << QByteArray();
    // A file holding only a newline yields an empty token, which counts as a failure with an
    // error.
    QTest::newRow("empty") << QByteArray("\n") << 0600 << QByteArray();
}

void TestStationAccess::tokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QByteArray, token);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("token")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The file mode is set after writing so that each row's exact permission bits are what
    // readStationToken sees.
    QVERIFY(::chmod(QFile::encodeName(file.fileName()).constData(), mode_t(mode)) == 0);
    QString error;
    QCOMPARE(readStationToken(file.fileName(), error), token);
    // Success and failure are told apart by the error text: it is set exactly when the token comes
    // back empty.
    QCOMPARE(error.isEmpty(), !token.isEmpty());
    // A missing file yields an empty token and sets the error again, even after a successful first
    // call left it empty.
    QCOMPARE(readStationToken(dir.filePath(QStringLiteral("none")), error), QByteArray());
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestStationAccess)
#include "tst_station_access.moc"
