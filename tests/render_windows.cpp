// SPDX-License-Identifier: GPL-3.0-or-later
// render_windows DIR: draws the main window and "Verlauf" at their design sizes into DIR, on a
// scripted device, a fixed clock and fixed fonts, so that two builds can be compared pixel by
// pixel (compare -metric AE a.png b.png null:). The main window at start, after a session of
// clicks, and in the continuous mode; "Verlauf" after that session.
#include "exchange_statistics.h"
#include "main_window.h"
#include "offscreen_screen.h"
#include "radio_group.h"
#include "scripted_device.h"
#include "traffic_model.h"
#include "traffic_recorder.h"
#include "traffic_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>

#include <cstdio>

using namespace drova;
using namespace drova::test;

namespace {

const QSize kDesignSize(1012, 700);
// 2024-01-02 03:04:05.678 UTC.
constexpr int64_t kWallStartMs = 1704164645678;

// The reply depends on the frame and on the count of frames written: afterMs runs from 3 to 9, so
// 12 frames give 3 + 5 = 8 ms. An "@L" frame is answered with its first three characters, so
// "@L1\r" gets "@L1-25\r", and when the count is a multiple of five the reply differs from plain
// "OK\r".
void answer(ScriptedDevice &device, FakeClock &clock, const std::string &frame)
{
    // Each answer comes a little later, so that the waits differ.
    const int64_t afterMs = 3 + static_cast<int64_t>(device.frames.size() % 7);
    if (frame == "@X\r")
        device.arrive(afterMs, "@X100104\r");
    else if (frame == "@V\r")
        device.arrive(afterMs, "@V,SIM-1.0\r");
    else if (frame.starts_with("@L"))
        device.arrive(afterMs, frame.substr(0, 3) + "-25\r");
    else if (device.frames.size() % 5 == 0)
        device.arrive(afterMs, "OK\x03\r");
    else
        device.arrive(afterMs, "OK\r");
    (void)clock;
}

bool save(QWidget &widget, const QString &path)
{
    // Resizing and then processing events lets the layouts settle before the grab, so every image
    // has the design size.
    widget.resize(kDesignSize);
    QCoreApplication::processEvents();
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", qPrintable(path), saved ? "written" : "NOT written");
    return saved;
}

void tick(TForm1 &window, const char *timerName)
{
    // The timer is found by its object name in the window.
    auto *timer = window.findChild<QTimer *>(QLatin1String(timerName));
    // A stopped timer has no id; start gives it one, the hand-sent QTimerEvent makes it time out
    // at once, and stop keeps it from firing by itself afterwards.
    timer->start();
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
    timer->stop();
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is built, so the platform and the time zone are taken from them.
    qputenv("TZ", "UTC");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    useOffscreenScreen();
    QApplication application(argc, argv);
    // Checked after QApplication, which removes the Qt options it knows from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_windows DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Standard paths and settings are moved away from the user's own, so each run starts from the
    // same settings.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    FakeClock clock;
    ScriptedDevice device(clock);
    WindowEnvironment environment;
    environment.device = &device;
    environment.clock = &clock;
    environment.ports.setDevicePath(kFirstPortNumber, "/dev/fake");
    TForm1 window(std::move(environment));
    // Every timer of the window is stopped; later only tick() drives them, so the images do not
    // depend on real time.
    for (QTimer *timer : window.findChildren<QTimer *>())
        timer->stop();
    device.onWrite = [&](const std::string &frame) {
        answer(device, clock, frame);
    };

    TrafficModel model;
    ExchangeStatistics statistics;
    int64_t wallMs = kWallStartMs;
    // The recorder's wall time is the fixed start plus the fake clock, so logged times are the
    // same on every run.
    TrafficRecorder recorder(
        model, statistics, clock, [&wallMs, &clock] { return wallMs + clock.milliseconds(); });
    recorder.attach(window.console());

    window.show();
    bool ok = save(window, out.filePath("main-start.png"));

    const auto click = [&window](const char *name) {
        window.findChild<QPushButton *>(QLatin1String(name))->click();
    };
    // Fixed inputs, then a fixed order of clicks; each click writes frames that answer() replies
    // to.
    window.findChild<QLineEdit *>("Edit1")->setText(" -15 Hz");
    window.findChild<RadioGroup *>("RadioGroup7")->setItemIndex(1);
    window.findChild<QCheckBox *>("CheckBox11")->setChecked(false);
    for (const char *button :
         {"Button1",  "Button4",  "Button12", "Button8",  "Button6",  "Button7",  "Button9",
          "Button10", "Button16", "Button17", "Button13", "Button15", "Button18", "Button11",
          "Button14", "Button2",  "Button3",  "Button5",  "Button21", "Button22"}) {
        click(button);
    }
    // save() runs before the &&, so every image is tried even after one fails, and ok stays false
    // once any has failed.
    ok = save(window, out.filePath("main-session.png")) && ok;

    window.findChild<QCheckBox *>("CheckBox8")->setChecked(false);
    click("Button20");
    // Seven rounds, each firing Timer2, letting one byte arrive 400 ms later on the fake clock,
    // then firing Timer1.
    for (int i = 0; i < 7; ++i) {
        tick(window, "Timer2");
        device.arrive(400, "\x02");
        tick(window, "Timer1");
    }
    ok = save(window, out.filePath("main-continuous.png")) && ok;
    click("Button20");

    model.flush();
    TrafficWindow traffic(model, statistics);
    traffic.show();
    traffic.refreshStatistics();
    traffic.list().scrollToBottom();
    ok = save(traffic, out.filePath("traffic.png")) && ok;
    // Exit code 0 only when all four images were written.
    return ok ? 0 : 1;
}
