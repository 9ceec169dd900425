// SPDX-License-Identifier: GPL-3.0-or-later
// The whole console on its simulated controller: the window offscreen, the simulator on its own
// thread behind a pseudo-terminal, and nothing between them but the device.
#include "main_window.h"
#include "pty_server.h"
#include "status_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <mutex>

using namespace drova;

namespace {

// A small memory, executed more slowly than the console sends (10 a second), so that it fills
// and full/empty cycles come quickly.
constexpr int kMemoryEntries = 3;
constexpr int kVectorsPerSecond = 5;
constexpr int kCycles = 2;
constexpr int kCycleTimeoutMs = 20000;

class SimulatedConsole
{
public:
    SimulatedConsole()
    {
        SimulatorOptions options;
        options.memoryEntries = kMemoryEntries;
        options.vectorsPerSecond = kVectorsPerSecond;
        m_server = std::make_unique<PtyServer>(options);
        m_server->setLog([this](const std::string &line) {
            const std::lock_guard lock(m_mutex);
            m_log.push_back(line);
        });
        WindowEnvironment environment;
        environment.ports.setDevicePath(kFirstPortNumber, m_server->start());
        window = std::make_unique<TForm1>(std::move(environment));
        window->show();
    }

    ~SimulatedConsole()
    {
        window.reset();
        m_server->stop();
    }

    void click(const char *button)
    {
        QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
    }
    QString caption(const char *panel) { return window->findChild<QLabel *>(panel)->text(); }
    QString statusPanel(int panel)
    {
        return window->findChild<StatusBar *>("StatusBar1")->panelText(panel);
    }
    // Log lines of the simulator that contain `text`.
    int logLinesWith(const std::string &text)
    {
        const std::lock_guard lock(m_mutex);
        return int(std::count_if(m_log.begin(), m_log.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        }));
    }

    std::unique_ptr<TForm1> window;

private:
    std::unique_ptr<PtyServer> m_server;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
};

} // namespace

class TestSimulatedConsole : public QObject
{
    Q_OBJECT

private slots:
    void queriesMovesAndContinuousMode();
};

void TestSimulatedConsole::queriesMovesAndContinuousMode()
{
    SimulatedConsole c;
    QCOMPARE(c.window->console().state.portOpen, 1);

    c.click("Button1");
    QCOMPARE(c.caption("Panel1"), QStringLiteral("0 - 0 - 0 - 0 - 0 - 0"));
    QCOMPARE(c.statusPanel(3), QStringLiteral("@X000000\u240DCR"));

    c.click("Button14");
    QCOMPARE(c.statusPanel(1), QStringLiteral("L1,x400,y400,z400\u2401EOF"));
    QCOMPARE(c.statusPanel(3), QStringLiteral("OKCR"));

    c.click("Button20");
    QCOMPARE(c.window->findChild<QPushButton *>("Button20")->text(), QStringLiteral("STOP"));
    // Each cycle: the memory fills (0x03 in an acknowledgment) and runs empty (0x02 sent).
    QTRY_VERIFY_WITH_TIMEOUT(c.logLinesWith("<02>") >= kCycles, kCycleTimeoutMs);
    c.click("Button20");
    QCOMPARE(c.window->findChild<QPushButton *>("Button20")->text(),
             QStringLiteral("Dauerbetrieb"));

    QVERIFY(c.logLinesWith("OK<03>") >= kCycles);
    // A vector sent while the memory was reported full would have been refused.
    QCOMPARE(c.logLinesWith("ERR"), 0);
    const int vectors = c.logLinesWith("rx \"L1,x4000,y4000,z4000<CR>\"");
    QCOMPARE(c.caption("Panel9"), QString::number(vectors));
}

QTEST_MAIN(TestSimulatedConsole)
#include "tst_simulated_console.moc"
