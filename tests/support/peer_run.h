// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run on a pseudo-terminal whose other end the test plays, for the tests of how a run ends.
// The test that includes it names the program in DROVA_RUN_PATH.
#pragma once

#include "pty_peer.h"
#include "run_reports.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace drova::test {

inline constexpr int kRunTimeoutMs = 120000;
inline constexpr char kVersionFrame[] = "@V\r";

// drova-run on a pseudo-terminal whose other end the test plays: each frame is answered at once
// (the version query with a version, the rest with "OK") except the frame it keeps silent on.
class PeerRun
{
public:
    static constexpr int kServePumpMs = 10;

    QTemporaryDir dir;
    PtyPeer peer;
    QProcess process;
    QByteArray out;
    std::string silentFrame;
    std::string received;

    QString junitPath() const { return dir.filePath(QStringLiteral("report.xml")); }
    QString logPath() const { return dir.filePath(QStringLiteral("wire.jsonl")); }

    void start(const QByteArray &script, const QStringList &options = {})
    {
        const QString path = writeFile(dir, QStringLiteral("script.js"), script);
        process.start(QStringLiteral(DROVA_RUN_PATH),
                      QStringList{QStringLiteral("--device"),
                                  QStringLiteral("COM1=") + QString::fromStdString(peer.path()),
                                  QStringLiteral("--junit"),
                                  junitPath(),
                                  QStringLiteral("--log"),
                                  logPath()}
                          + options + QStringList{path});
    }

    // Plays the controller until `done` holds or the run has ended; false on the time-out.
    template<typename Condition>
    bool serveUntil(Condition done, int timeoutMs = kRunTimeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (process.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs)
                return false;
            serveOnce();
        }
        return true;
    }
    bool serveUntilLine(const QByteArray &line)
    {
        return serveUntil([&] { return out.split('\n').contains(line); });
    }
    ProgramRun serveToEnd()
    {
        serveUntil([] { return false; });
        ProgramRun run = finishProgram(process, kRunTimeoutMs);
        run.out.prepend(out);
        return run;
    }

private:
    std::string m_frame;

    void serveOnce()
    {
        for (const char byte : peer.receive(1, kServePumpMs)) {
            received += byte;
            m_frame += byte;
            if (byte != '\r' && byte != '\x01')
                continue;
            if (m_frame != silentFrame)
                peer.send(m_frame == kVersionFrame ? "@V,PEER-2\r" : "OK\r");
            m_frame.clear();
        }
        process.waitForReadyRead(kServePumpMs);
        out += process.readAllStandardOutput();
    }
};

} // namespace drova::test
