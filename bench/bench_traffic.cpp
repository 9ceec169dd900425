// The traffic list: the cost of adding a row, and the whole console's resident memory with the
// list full. Offscreen, the main window and "Verlauf" both shown, rows coming as the continuous
// mode makes them: a vector out, its acknowledgment in, the exchange's end.
#include "drova_befehle_main.h"
#include "process_figures.h"
#include "scripted_device.h"
#include "traffic_window.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace drova;

namespace {

constexpr std::string_view kVector = "L1,X4000,Y4000,Z4000\r";
constexpr std::string_view kAcknowledgment = "OK\r";
constexpr int kRowsPerExchange = 3;
constexpr int kWaitMs = 8;
constexpr double kKibPerMib = 1024.0;

// One exchange's rows, shown as the event loop would show them after the wait.
void addExchange(TrafficMonitor &traffic)
{
    TrafficRecorder &recorder = traffic.recorder();
    recorder.bytesWritten(kVector);
    recorder.bytesRead(kAcknowledgment);
    recorder.exchangeEnded(kVector, kAcknowledgment, ReplyEnd::CarriageReturn, kWaitMs);
    traffic.model().flush();
}

double addRowsMicroseconds(TrafficMonitor &traffic, int exchanges)
{
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < exchanges; ++i)
        addExchange(traffic);
    const std::chrono::duration<double, std::micro> spent
        = std::chrono::steady_clock::now() - started;
    return spent.count() / (exchanges * kRowsPerExchange);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());

    test::FakeClock clock;
    test::ScriptedDevice device(clock);
    WindowEnvironment environment;
    environment.device = &device;
    environment.clock = &clock;
    environment.ports.setDevicePath(kFirstPortNumber, "/dev/fake");
    TForm1 window(std::move(environment));
    auto *traffic = new TrafficMonitor(window, clock);
    window.show();
    traffic->showWindow();
    QApplication::processEvents();

    const long beforeRowsKib = test::residentKib();
    const int capacity = traffic->model().capacity();
    const int fillExchanges = capacity / kRowsPerExchange + 1;
    const double fillingUs = addRowsMicroseconds(*traffic, fillExchanges);
    // The list is full from here on: each new row pushes the oldest out.
    const double fullUs = addRowsMicroseconds(*traffic, fillExchanges);
    QApplication::processEvents();
    traffic->window()->refreshStatistics();
    traffic->window()->repaint();
    QApplication::processEvents();

    std::printf("traffic_rows: %d\n", traffic->model().rowCount());
    std::printf("traffic_add_row_us: %.2f\n", fillingUs);
    std::printf("traffic_add_row_full_us: %.2f\n", fullUs);
    std::printf("traffic_resident_mib: %.1f\n", test::residentKib() / kKibPerMib);
    std::printf("traffic_resident_before_rows_mib: %.1f\n", beforeRowsKib / kKibPerMib);
    return 0;
}
