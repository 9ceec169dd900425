// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic list: the cost of adding a row, and the whole console's resident memory with the
// list full. Offscreen, the main window and "Verlauf" both shown, rows coming as the continuous
// mode makes them: a vector out, its acknowledgment in, the exchange's end; the list takes them
// in batches, as many as come in one batch interval at 1,000 vectors a second.
#include "main_window.h"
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
constexpr int kFastestVectorsPerSecond = 1000;
constexpr int kMsPerSecond = 1000;
constexpr int kExchangesPerBatch
    = kFastestVectorsPerSecond * TrafficModel::kBatchIntervalMs / kMsPerSecond;
constexpr int kSmallBatches = 100;

void addExchange(TrafficMonitor &traffic)
{
    TrafficRecorder &recorder = traffic.recorder();
    recorder.bytesWritten(kVector);
    recorder.bytesRead(kAcknowledgment);
    recorder.exchangeEnded(
        kVector, kAcknowledgment, ReplyEnd::CarriageReturn, kWaitMs, {Outcome::Acknowledged, {}});
}

// Each exchange's rows queued, each batch shown as the batch timer would show it.
double addRowsMicroseconds(TrafficMonitor &traffic, int exchanges)
{
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < exchanges; ++i) {
        addExchange(traffic);
        if ((i + 1) % kExchangesPerBatch == 0)
            traffic.model().flush();
    }
    traffic.model().flush();
    const std::chrono::duration<double, std::micro> spent
        = std::chrono::steady_clock::now() - started;
    return spent.count() / (exchanges * kRowsPerExchange);
}

// The list full and one exchange a batch, as at a slow pace: the views pay for the rows falling
// off in proportion to the length of the list, once a batch.
double smallBatchMilliseconds(TrafficMonitor &traffic)
{
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kSmallBatches; ++i) {
        addExchange(traffic);
        traffic.model().flush();
    }
    const std::chrono::duration<double, std::milli> spent
        = std::chrono::steady_clock::now() - started;
    return spent.count() / kSmallBatches;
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
    const double smallBatchMs = smallBatchMilliseconds(*traffic);
    QApplication::processEvents();
    traffic->window()->refreshStatistics();
    traffic->window()->repaint();
    QApplication::processEvents();

    std::printf("traffic_rows: %d\n", traffic->model().rowCount());
    std::printf("traffic_add_row_us: %.2f\n", fillingUs);
    std::printf("traffic_add_row_full_us: %.2f\n", fullUs);
    std::printf("traffic_small_batch_full_ms: %.2f\n", smallBatchMs);
    std::printf("traffic_batch_rows: %d\n", kExchangesPerBatch * kRowsPerExchange);
    std::printf("traffic_resident_mib: %.1f\n", test::residentKib() / kKibPerMib);
    std::printf("traffic_resident_before_rows_mib: %.1f\n", beforeRowsKib / kKibPerMib);
    return 0;
}
