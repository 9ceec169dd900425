// SPDX-License-Identifier: GPL-3.0-or-later
// The station view's API over HTTP and WebSocket, fed by a played run: the snapshot, the
// numbered events, the prompts, the start of the next run, the page's files.
#include "played_run.h"
#include "station.h"
#include "station_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace drova;
using namespace drova::test;

namespace {

// The serials handed to the played run; in its outcome the first unit passes and the second, 4712
// on COM2, fails.
const QStringList kSerials = {QStringLiteral("4711"), QStringLiteral("4712")};

} // namespace

// Each slot builds its own Station and StationPage, so events, prompts and run state start fresh
// in every case.
class TestStationApi : public QObject
{
    Q_OBJECT

private slots:
    void snapshotBeforeAndAfterARun();
    void eventsAreNumberedWithoutGaps();
    void aPageThatComesLateGoesOnFromItsSnapshot();
    void promptsAreShownAndAnswered();
    void promptAnswers_data();
    void promptAnswers();
    void aWithdrawnPromptTakesNoAnswer();
    void startIsTakenOnceUntilTheRunEnds();
    void startBodies_data();
    void startBodies();
    void recordsOfASerial();
    void thePageAndItsFiles();
};

void TestStationApi::snapshotBeforeAndAfterARun()
{
    Station station;
    StationPage page(station, {});
    // Before any run the snapshot is idle, with run number 0 and no units.
    QJsonObject state = page.getJson(QStringLiteral("/api/state")).object();
    QCOMPARE(state.value(QStringLiteral("state")).toString(), QStringLiteral("idle"));
    QCOMPARE(state.value(QStringLiteral("run")).toInt(), 0);
    QVERIFY(state.value(QStringLiteral("units")).toArray().isEmpty());

    // The played run reports into the station's events.
    playRun(station.events(), 1, kSerials);
    // QTRY_COMPARE asks again until the state reads "done" or its timeout passes, so the test does
    // not depend on exact timing.
    QTRY_COMPARE(page.getJson(QStringLiteral("/api/state"))
                     .object()
                     .value(QStringLiteral("state"))
                     .toString(),
                 QStringLiteral("done"));
    state = page.getJson(QStringLiteral("/api/state")).object();
    QCOMPARE(state.value(QStringLiteral("run")).toInt(), 1);
    const QJsonArray units = state.value(QStringLiteral("units")).toArray();
    QCOMPARE(units.size(), 2);
    // Units keep the order of their serials: index 0 is 4711 and index 1 is 4712.
    const QJsonObject failed = units[1].toObject();
    QCOMPARE(failed.value(QStringLiteral("port")).toString(), QStringLiteral("COM2"));
    QCOMPARE(failed.value(QStringLiteral("serial")).toString(), QStringLiteral("4712"));
    QCOMPARE(failed.value(QStringLiteral("outcome")).toString(), QStringLiteral("fail"));
    QCOMPARE(units[0].toObject().value(QStringLiteral("outcome")).toString(),
             QStringLiteral("pass"));
    const QJsonArray tests = failed.value(QStringLiteral("tests")).toArray();
    QCOMPARE(tests.size(), 2);
    const QJsonObject travel = tests[1].toObject();
    QCOMPARE(travel.value(QStringLiteral("outcome")).toString(), QStringLiteral("fail"));
    // The second test of the failing unit carries its duration in seconds as a number.
    QCOMPARE(travel.value(QStringLiteral("seconds")).toDouble(), 0.612);
    const QJsonObject measurement
        = travel.value(QStringLiteral("measurements")).toArray().first().toObject();
    // The value 395 lies below the lower limit 398 of the range 398 to 402, which is why the
    // verdict is "fail".
    QCOMPARE(measurement,
             (QJsonObject{{QStringLiteral("name"), QStringLiteral("X travel")},
                          {QStringLiteral("value"), 395},
                          {QStringLiteral("unit"), QStringLiteral("steps")},
                          {QStringLiteral("limits"),
                           QJsonObject{{QStringLiteral("min"), 398}, {QStringLiteral("max"), 402}}},
                          {QStringLiteral("verdict"), QStringLiteral("fail")}}));
    QVERIFY(state.value(QStringLiteral("prompts")).toArray().isEmpty());
}

void TestStationApi::eventsAreNumberedWithoutGaps()
{
    Station station;
    StationPage page(station, {});
    // The first message on a freshly opened events connection is the snapshot, and it carries seq
    // 0 when nothing has happened yet.
    QList<QJsonObject> messages = page.events(1);
    QCOMPARE(messages.first().value(QStringLiteral("type")).toString(), QStringLiteral("snapshot"));
    QCOMPARE(messages.first().value(QStringLiteral("seq")).toInteger(), 0);

    // Two units' threads at once, as a run has them.
    std::atomic<bool> go = false;
    // The thread spins until go is set, so its 50 log lines are emitted while playRunStart is
    // emitting from this thread.
    std::unique_ptr<QThread> other(QThread::create([&] {
        while (!go)
            QThread::yieldCurrentThread();
        for (int i = 0; i < 50; ++i)
            station.events().logged(1, QStringLiteral("line %1").arg(i));
    }));
    other->start();
    go = true;
    playRunStart(station.events(), 1, kSerials);
    other->wait();
    // The run end is played only after the logging thread has finished, so runEnded must be the
    // very last message.
    playRunEnd(station.events(), kSerials);

    // 11 events from the run's start (as the late-page test confirms with seq 11), 50 logged lines
    // and 9 events from the run's end make 70 after the snapshot.
    const int expected = 1 + 2 * 5 + 50 + 2 * 4 + 1;
    messages = page.events(1 + expected);
    QCOMPARE(messages.size(), 1 + expected);
    // Message i must carry seq i, so concurrent emitters produce neither gaps nor duplicates in
    // the numbering.
    for (int i = 1; i < messages.size(); ++i)
        QCOMPARE(messages[i].value(QStringLiteral("seq")).toInteger(), i);
    // runStarted is only searched for, since interleaved log lines leave its position open.
    QVERIFY(std::any_of(messages.begin(), messages.end(), [](const QJsonObject &message) {
        return message.value(QStringLiteral("type")).toString() == QLatin1String("runStarted");
    }));
    QCOMPARE(messages.last().value(QStringLiteral("type")).toString(), QStringLiteral("runEnded"));
    // Finds the first failing measurement anywhere in the stream.
    const auto failedMeasurement = std::find_if(messages.begin(), messages.end(), [](auto &m) {
        return m.value(QStringLiteral("type")).toString() == QLatin1String("measurement")
               && m.value(QStringLiteral("measurement"))[QStringLiteral("verdict")].toString()
                      == QLatin1String("fail");
    });
    QVERIFY(failedMeasurement != messages.end());
    // The failing measurement belongs to unit 1, the same unit the snapshot test finds failed at
    // index 1.
    QCOMPARE(failedMeasurement->value(QStringLiteral("unit")).toInt(), 1);
}

void TestStationApi::aPageThatComesLateGoesOnFromItsSnapshot()
{
    Station station;
    // The run has already started before the page opens, so the page must catch up from its
    // snapshot alone.
    playRunStart(station.events(), 1, kSerials);
    StationPage page(station, {});
    // The snapshot reflects the run so far and reports it as running.
    const QJsonObject snapshot = page.events(1).first();
    QCOMPARE(snapshot.value(QStringLiteral("state")).toString(), QStringLiteral("running"));
    // The snapshot's seq is that of the last event it includes, here 11, so the next live event
    // must follow at seq + 1.
    const qint64 seq = snapshot.value(QStringLiteral("seq")).toInteger();
    QCOMPARE(seq, 1 + 2 * 5);
    const QJsonArray tests
        = snapshot.value(QStringLiteral("units"))[0][QStringLiteral("tests")].toArray();
    QCOMPARE(tests.size(), 2);
    // A test that has begun but not ended shows an empty outcome.
    QCOMPARE(tests[1][QStringLiteral("outcome")].toString(), QString());

    playRunEnd(station.events(), kSerials);
    // The snapshot plus the 9 events from the run's end.
    const QList<QJsonObject> messages = page.events(1 + 2 * 4 + 1);
    QCOMPARE(messages[1].value(QStringLiteral("seq")).toInteger(), seq + 1);
    // After the snapshot, the fourth event of the run's end is the first unit's unitEnded, and
    // that unit passed.
    const QJsonObject ended = messages[4];
    QCOMPARE(ended.value(QStringLiteral("type")).toString(), QStringLiteral("unitEnded"));
    QCOMPARE(ended.value(QStringLiteral("outcome")).toString(), QStringLiteral("pass"));
}

void TestStationApi::promptsAreShownAndAnswered()
{
    Station station;
    StationPage page(station, {});
    // Opening the events connection before asking means the prompt event arrives on it as the
    // second message.
    page.events(1);
    QVERIFY(station.desk().canAnswer());

    Prompt prompt;
    prompt.unit = 1;
    prompt.port = QStringLiteral("COM2");
    prompt.text = QStringLiteral("Etikett scannen");
    prompt.input = Prompt::Input::Text;
    QJsonValue answered;
    std::atomic<int> calls = 0;
    // ask returns the id used both in the event and in the path that answers it; the callback
    // receives the answer's JSON value.
    const int id = station.desk().ask(prompt, [&](const QJsonValue &answer) {
        answered = answer;
        ++calls;
    });
    const QJsonObject shown = page.events(2).last();
    QCOMPARE(shown.value(QStringLiteral("type")).toString(), QStringLiteral("prompt"));
    // A text prompt is shown with an empty choices array.
    QCOMPARE(shown.value(QStringLiteral("prompt")).toObject(),
             (QJsonObject{{QStringLiteral("id"), id},
                          {QStringLiteral("unit"), 1},
                          {QStringLiteral("port"), QStringLiteral("COM2")},
                          {QStringLiteral("text"), QStringLiteral("Etikett scannen")},
                          {QStringLiteral("input"), QStringLiteral("text")},
                          {QStringLiteral("choices"), QJsonArray{}}}));
    // While open, the prompt is also listed in the state's prompts.
    QCOMPARE(page.getJson(QStringLiteral("/api/state"))[QStringLiteral("prompts")].toArray().size(),
             1);

    const QString path = QStringLiteral("/api/prompts/%1").arg(id);
    // The answer is posted to the prompt's own path; success calls the callback exactly once and
    // closes the prompt.
    QCOMPARE(page.post(path, R"({"answer": "SN-0815"})").status, 200);
    QCOMPARE(calls.load(), 1);
    QCOMPARE(answered, QJsonValue(QStringLiteral("SN-0815")));
    const QJsonObject closed = page.events(3).last();
    QCOMPARE(closed.value(QStringLiteral("type")).toString(), QStringLiteral("promptAnswered"));
    QCOMPARE(closed.value(QStringLiteral("answer")).toString(), QStringLiteral("SN-0815"));
    QVERIFY(
        page.getJson(QStringLiteral("/api/state"))[QStringLiteral("prompts")].toArray().isEmpty());
    // Once answered, no second answer reaches the script.
    QCOMPARE(page.post(path, R"({"answer": "again"})").status, 404);
    // An id that was never issued is also 404, and neither post reaches the callback.
    QCOMPARE(page.post(QStringLiteral("/api/prompts/999"), R"({"answer": "x"})").status, 404);
    QCOMPARE(calls.load(), 1);
}

void TestStationApi::promptAnswers_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // Inputs travel through the table as ints and are turned back into Prompt::Input in the test.
    const int confirm = int(Prompt::Input::Confirm);
    const int choice = int(Prompt::Input::Choice);
    const int text = int(Prompt::Input::Text);
    // A confirm prompt takes a JSON boolean, and false is a valid answer like true.
    QTest::newRow("confirm yes") << confirm << QByteArray(R"({"answer": true})") << 200 << "";
    QTest::newRow("confirm no") << confirm << QByteArray(R"({"answer": false})") << 200 << "";
    // A string is refused for confirm, even one that reads like yes.
    QTest::newRow("confirm with text")
        << confirm << QByteArray(R"({"answer": "ja"})") << 400 << "true or false";
    QTest::newRow("a choice") << choice << QByteArray(R"({"answer": "B"})") << 200 << "";
    // The test gives every prompt the choices A, B and C, so D is refused.
    QTest::newRow("no choice") << choice << QByteArray(R"({"answer": "D"})") << 400
                               << "one of the prompt's choices";
    // A text prompt takes only a JSON string; a number is refused.
    QTest::newRow("text as number")
        << text << QByteArray(R"({"answer": 12})") << 400 << "is a string";
    // Each refusal's error text must contain the given phrase.
    QTest::newRow("malformed") << text << QByteArray(R"({"answer": )") << 400 << "malformed JSON";
    QTest::newRow("not an object") << text << QByteArray(R"(["x"])") << 400 << "JSON object";
    QTest::newRow("no answer") << text << QByteArray(R"({})") << 400 << "no \"answer\"";
    // The body may hold only "answer"; any other key is refused.
    QTest::newRow("unknown key") << text << QByteArray(R"({"answer": "x", "id": 1})") << 400
                                 << "unknown key";
    // A text answer of 5000 characters exceeds the length limit.
    QTest::newRow("long text") << text
                               << QByteArray(R"({"answer": ")") + QByteArray(5000, 'x') + "\"}"
                               << 400 << "longer than";
}

void TestStationApi::promptAnswers()
{
    QFETCH(int, input);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    Station station;
    StationPage page(station, {});
    page.events(1);
    Prompt prompt;
    // The choices are set for every row but matter only to the choice input.
    prompt.input = Prompt::Input(input);
    prompt.choices = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    std::atomic<int> calls = 0;
    const int id = station.desk().ask(prompt, [&](const QJsonValue &) { ++calls; });
    page.events(2);
    const StationPage::Reply reply = page.post(QStringLiteral("/api/prompts/%1").arg(id), body);
    QCOMPARE(reply.status, status);
    // The callback runs only for accepted answers, never for a refused body.
    QCOMPARE(calls.load(), status == 200 ? 1 : 0);
    // On failure the reply body is printed with the message to show what the station actually
    // said.
    if (status != 200)
        QVERIFY2(reply.json()[QStringLiteral("error")].toString().contains(message), reply.body);
}

void TestStationApi::aWithdrawnPromptTakesNoAnswer()
{
    Station station;
    StationPage page(station, {});
    page.events(1);
    std::atomic<int> calls = 0;
    // A default Prompt is enough, since it is never answered.
    const int id = station.desk().ask(Prompt{}, [&](const QJsonValue &) { ++calls; });
    page.events(2);
    // Withdrawing closes the prompt from the station's side and is reported as promptWithdrawn
    // with its id.
    station.desk().withdraw(id);
    const QJsonObject withdrawn = page.events(3).last();
    QCOMPARE(withdrawn.value(QStringLiteral("type")).toString(), QStringLiteral("promptWithdrawn"));
    QCOMPARE(withdrawn.value(QStringLiteral("id")).toInt(), id);
    // Once withdrawn, the prompt's path is gone, so even a well-formed answer gets 404 and the
    // callback is never called.
    QCOMPARE(page.post(QStringLiteral("/api/prompts/%1").arg(id), R"({"answer": true})").status,
             404);
    QCOMPARE(calls.load(), 0);
}

void TestStationApi::startIsTakenOnceUntilTheRunEnds()
{
    Station station;
    QList<QStringList> starts;
    StationSetup setup;
    // The handler's error string rejects the start; no error means the start is taken.
    setup.start = [&starts](const QStringList &serials) -> std::optional<QString> {
        if (serials.contains(QStringLiteral("bad/serial")))
            return QStringLiteral("not a serial number: bad/serial");
        starts.append(serials);
        return std::nullopt;
    };
    StationPage page(station, setup);
    // The empty serial is passed on to the handler as an empty string, not dropped.
    const QByteArray body = R"({"serials": ["4713", ""]})";
    const StationPage::Reply refused
        = page.post(QStringLiteral("/api/start"), R"({"serials": ["bad/serial"]})");
    // A handler's error gives 400 and its text reaches the reply's error field.
    QCOMPARE(refused.status, 400);
    QVERIFY(refused.json()[QStringLiteral("error")].toString().contains(QStringLiteral("bad/")));
    QCOMPARE(page.post(QStringLiteral("/api/start"), body).status, 202);
    // The refused request left no entry, so only the accepted start was recorded.
    QCOMPARE(starts, (QList<QStringList>{{QStringLiteral("4713"), QString()}}));
    // Asked for and not begun yet: a second press does not start a second run.
    QCOMPARE(page.post(QStringLiteral("/api/start"), body).status, 409);
    // requestStart is the same gate as the POST: it also returns false while a start is pending.
    QVERIFY(!station.requestStart());
    playRunStart(station.events(), 1, kSerials);
    QTRY_COMPARE(page.getJson(QStringLiteral("/api/state"))[QStringLiteral("state")].toString(),
                 QStringLiteral("running"));
    // While the run is going, starting is still refused with 409.
    QCOMPARE(page.post(QStringLiteral("/api/start"), body).status, 409);
    playRunEnd(station.events(), kSerials);
    QTRY_COMPARE(page.getJson(QStringLiteral("/api/state"))[QStringLiteral("state")].toString(),
                 QStringLiteral("done"));
    // After the run is done, a start is taken again and reaches the handler, making two recorded
    // starts.
    QVERIFY(station.requestStart({QStringLiteral("4714")}));
    QCOMPARE(starts.size(), 2);
    // That new start is pending, so the POST is refused again.
    QCOMPARE(page.post(QStringLiteral("/api/start"), body).status, 409);
}

void TestStationApi::startBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("serials");
    // An empty body is read as a start with no serials.
    QTest::newRow("no body") << QByteArray() << 202 << QStringList{};
    QTest::newRow("no serials") << QByteArray("{}") << 202 << QStringList{};
    QTest::newRow("serials") << QByteArray(R"({"serials": ["A-1", "B.2"]})") << 202
                             << QStringList{QStringLiteral("A-1"), QStringLiteral("B.2")};
    // Serials must be strings; a number in the list is refused.
    QTest::newRow("a number") << QByteArray(R"({"serials": [4711]})") << 400 << QStringList{};
    QTest::newRow("not a list") << QByteArray(R"({"serials": "4711"})") << 400 << QStringList{};
    QTest::newRow("malformed") << QByteArray(R"({"serials": [)") << 400 << QStringList{};
    // Only "serials" is a known key, so its misspelling is refused.
    QTest::newRow("unknown key") << QByteArray(R"({"serial": []})") << 400 << QStringList{};
}

void TestStationApi::startBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QStringList, serials);
    Station station;
    std::optional<QStringList> started;
    StationSetup setup;
    setup.start = [&started](const QStringList &given) -> std::optional<QString> {
        started = given;
        return std::nullopt;
    };
    StationPage page(station, setup);
    const StationPage::Reply reply = page.post(QStringLiteral("/api/start"), body);
    QCOMPARE(reply.status, status);
    // On refusal the handler must never have been called, and the reply must name an error.
    if (status == 202)
        QCOMPARE(started.value(), serials);
    else
        QVERIFY(!started && !reply.json()[QStringLiteral("error")].toString().isEmpty());
}

void TestStationApi::recordsOfASerial()
{
    StationSetup setup;
    // The handler's badRequest turns into a 400 reply; its records become the reply's JSON array.
    setup.records = [](const QString &serial) {
        RecordsReply reply;
        if (serial.contains(u'/'))
            reply.badRequest = QStringLiteral("not a serial number");
        else
            reply.records = {QJsonObject{{QStringLiteral("unit"), serial}}};
        return reply;
    };
    Station station;
    StationPage page(station, setup);
    // The query value is percent-decoded before the handler sees it, so "47%2011" arrives as "47
    // 11".
    QCOMPARE(page.getJson(QStringLiteral("/api/records?serial=47%2011")).array(),
             (QJsonArray{QJsonObject{{QStringLiteral("unit"), QStringLiteral("47 11")}}}));
    // "..%2Fetc" arrives decoded as "../etc", and the slash makes the handler reject it.
    QCOMPARE(page.get(QStringLiteral("/api/records?serial=..%2Fetc")).status, 400);
    // Without a serial parameter the request is refused before the handler.
    QCOMPARE(page.get(QStringLiteral("/api/records")).status, 400);

    Station without;
    StationPage other(without, {});
    // A station with no records handler does not serve /api/records at all.
    QCOMPARE(other.get(QStringLiteral("/api/records?serial=4711")).status, 404);
}

void TestStationApi::thePageAndItsFiles()
{
    Station station;
    StationPage page(station, {});
    // The page at "/" loads its script from its own files, forbids framing and allows scripts only
    // from its own origin.
    const StationPage::Reply index = page.get(QStringLiteral("/"));
    QCOMPARE(index.status, 200);
    QVERIFY(index.body.contains("station.js"));
    QVERIFY(index.fields.value("content-type").startsWith("text/html"));
    QCOMPARE(index.fields.value("x-frame-options"), QByteArray("DENY"));
    QVERIFY(index.fields.value("content-security-policy").contains("script-src 'self'"));
    QCOMPARE(page.get(QStringLiteral("/station.js")).status, 200);
    QCOMPARE(page.get(QStringLiteral("/station.css")).status, 200);
    // Only the page's own files are served, so paths outside them, with or without "..", give 404.
    QCOMPARE(page.get(QStringLiteral("/etc/passwd")).status, 404);
    QCOMPARE(page.get(QStringLiteral("/../CMakeLists.txt")).status, 404);
    // A plain GET to the events path without an upgrade gets 426.
    QCOMPARE(page.get(QStringLiteral("/api/events")).status, 426);
    // Each API path answers only its own method; any other gets 405.
    QCOMPARE(page.post(QStringLiteral("/api/state"), "{}").status, 405);
    QCOMPARE(page.get(QStringLiteral("/api/start")).status, 405);
}

QTEST_GUILESS_MAIN(TestStationApi)
#include "tst_station_api.moc"
