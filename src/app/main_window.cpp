// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, TForm1: the form with one button per controller command, its status bar and
// timers, as the console's WindowOperations.
#include "main_window.h"

#include "befehle_command_line.h"
#include "commands.h"
#include "display_text.h"
#include "emergency_stop.h"
#include "ui_main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <utility>

namespace drova {

TForm1 *Form1 = nullptr;

namespace {

constexpr int kTimer1IntervalMs = 40;
constexpr int kTimer2IntervalMs = 100;

// The layout was drawn at 96 dpi; its fonts are given in points.
constexpr double kDesignDpi = 96.0;
constexpr double kPointsPerInch = 72.0;
const char *const kPreferredFace = "Liberation Sans";

// Counts of the ticks as high as a long session takes them.
constexpr int32_t kLongestTickCount = 9999999;
constexpr int32_t kLongestPollCount = 999999;
// The widest value an edit of the vector move holds (seven characters).
constexpr int32_t kWidestVectorValue = 8888888;

QString echoOf(const Command &command)
{
    return toDisplayString(command.text + static_cast<char>(command.terminator)
                           + std::string(echoLabel(command.terminator)));
}

QList<StatusBar::Panel> statusPanels()
{
    using Bevel = StatusBar::PanelBevel;
    const auto label = [](int width, const char *text) {
        const QString shown = QString::fromLatin1(text);
        return StatusBar::Panel{width, Qt::AlignHCenter, Bevel::None, shown, {shown}};
    };
    QStringList portTexts;
    for (const PortState portState : {PortState::Open, PortState::Lost, PortState::Closed})
        portTexts.append(toDisplayString(portPanelText(kLastPortNumber, portState)));
    // Labels (centred, flat) to the left of the panels that the console writes. Panel 7 says
    // whether the port is open at any width; the frame sent, whole where the window has room.
    return {
        label(80, "Serial Output :"),
        {150,
         Qt::AlignLeft,
         Bevel::Lowered,
         {},
         {echoOf(*continuousVectorCommand(true, true, true))},
         {echoOf(vectorCommand(
             kWidestVectorValue, kWidestVectorValue, kWidestVectorValue, VectorMode::Absolute))}},
        label(80, "Serial Input :"),
        {150, Qt::AlignLeft, Bevel::Lowered, {}, {toDisplayString(kNoAcknowledgment)}},
        label(80, "Speicher:"),
        {150,
         Qt::AlignLeft,
         Bevel::Lowered,
         {},
         {toDisplayString(kMemoryEmptyText), toDisplayString(kMemoryFullText)}},
        label(120, "Serielle Schnittstelle:"),
        {50, Qt::AlignLeft, Bevel::Lowered, {}, portTexts},
        {80,
         Qt::AlignLeft,
         Bevel::Lowered,
         {},
         {toDisplayString(numberText(kLongestPollCount)), QString::fromLatin1(kLogFailureText)}},
        {100, Qt::AlignLeft, Bevel::Lowered, {}, {toDisplayString(numberText(kLongestTickCount))}},
    };
}

QString designFace()
{
    if (QFontDatabase::families().contains(QLatin1String(kPreferredFace)))
        return QLatin1String(kPreferredFace);
    QFont sans;
    sans.setStyleHint(QFont::SansSerif);
    return QFontInfo(sans).family();
}

int designPixels(qreal points)
{
    return qRound(points * kDesignDpi / kPointsPerInch);
}

// Converts a font given in points to the face and the pixel size of the design.
void toDesignFont(QWidget *widget, const QString &face)
{
    QFont font = widget->font();
    font.setFamily(face);
    if (font.pointSizeF() > 0)
        font.setPixelSize(designPixels(font.pointSizeF()));
    widget->setFont(font);
}

// A message keeps its line breaks; other control bytes show as pictures, as elsewhere.
QString messageText(std::string_view bytes)
{
    QString text;
    for (std::size_t start = 0;;) {
        const std::size_t end = bytes.find('\n', start);
        text += toDisplayString(bytes.substr(start, end - start));
        if (end == std::string_view::npos)
            return text;
        text += QLatin1Char('\n');
        start = end + 1;
    }
}

QString qtObjectName(std::string_view name)
{
    return QLatin1String(name.data(), qsizetype(name.size()));
}

std::size_t slot(Caption caption)
{
    return static_cast<std::size_t>(caption);
}

std::size_t slot(Timer timer)
{
    return static_cast<std::size_t>(timer);
}

void reportOnStderr(const std::string &reason)
{
    std::string line = reason;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::cerr << kProgramName << ": " << line << std::endl;
}

} // namespace

TForm1::TForm1(WindowEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , m_serialDevice(reportOnStderr)
    , m_console(*this,
                environment.device ? *environment.device : m_serialDevice,
                environment.clock ? *environment.clock : m_steadyClock)
    , m_handlers(m_console)
    , m_presentMessageBox(std::move(environment.presentMessageBox))
    , m_timer1(new QTimer(this))
    , m_timer2(new QTimer(this))
    , m_continuousPace(environment.continuousPace)
{
    m_handlers.setStopOnFailure(environment.continuousStopOnFailure);
    ui->setupUi(this);
    ui->StatusBar1->setPanels(statusPanels());
    applyDesignFonts();
    applySystemColours();

    m_console.setPortDirectory(environment.ports);
    m_console.setReplyRules(environment.replyRules);
    connect(&m_console,
            &Console::openFailed,
            this,
            [report = environment.reportOpenFailure
                          ? std::move(environment.reportOpenFailure)
                          : reportOnStderr](const std::string &reason) { report(reason); });
    connect(&m_console,
            &Console::deviceLost,
            this,
            [](const std::string &path, const std::string &reason) {
                reportOnStderr(path + ": device lost (" + reason + ")");
            });

    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_captions = {ui->Panel1, ui->Panel2, ui->Panel3, ui->Panel9, ui->Button20};
    m_timers = {m_timer1, m_timer2};
    m_timer1->setInterval(kTimer1IntervalMs);
    m_timer2->setInterval(environment.continuousPace.timerIntervalMs());
    // The sending rate of the continuous mode is one vector per tick: keep the ticks on time.
    m_timer1->setTimerType(Qt::PreciseTimer);
    m_timer2->setTimerType(Qt::PreciseTimer);
    connectHandlers();
    // The close kind of button: the style's close symbol, and a press closes the window.
    ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton, nullptr, ui->BitBtn1));
    connect(ui->BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->installEventFilter(this);
    connect(&m_console, &Console::exchangeEnded, this, [this] { ++m_exchanges; });
    // Escape and F12, also during a wait.
    m_stopKeys = std::make_unique<EmergencyStopKeys>(*this, m_console);
    m_timer1->start();
    // A timer of the acknowledgment pace fires whenever the event loop is free: it runs only
    // while the continuous mode is on, which starts it.
    if (!m_continuousPace.isAcknowledgmentPaced())
        m_timer2->start();

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::connectHandlers()
{
    // Each command's button, by the name in its row; the continuous mode's is no command.
    for (const CommandRow &row : commandTable()) {
        connect(control<QPushButton>(row.button), &QPushButton::clicked, this, [this, id = row.id] {
            runCommand(id);
        });
    }
    connect(ui->Button20, &QPushButton::clicked, this, &TForm1::Button20Click);
    connect(ui->RadioGroup8, &RadioGroup::itemClicked, this, &TForm1::RadioGroup8OnClick);
    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(m_timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

void TForm1::applyDesignFonts()
{
    const QString face = designFace();
    toDesignFont(this, face);
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (widget->testAttribute(Qt::WA_SetFont))
            toDesignFont(widget, face);
    }
}

void TForm1::applySystemColours()
{
    // Edits sit on the tooltip background, as their design asks.
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        QPalette colours = edit->palette();
        colours.setColor(QPalette::Base, colours.color(QPalette::ToolTipBase));
        colours.setColor(QPalette::Text, colours.color(QPalette::WindowText));
        edit->setPalette(colours);
    }
    QPalette portFrame = ui->Panel10->palette();
    portFrame.setColor(QPalette::Window, palette().color(QPalette::Disabled, QPalette::Text));
    ui->Panel10->setPalette(portFrame);
    ui->Panel10->setAutoFillBackground(true);
    // The port choice inside keeps the window's face, as its indicators are shaded with it.
    QPalette portChoice = ui->RadioGroup8->palette();
    portChoice.setColor(QPalette::Window, palette().color(QPalette::Window));
    ui->RadioGroup8->setPalette(portChoice);
}

void TForm1::FormCreate()
{
    ConsoleState &state = m_console.state;
    for (const CommandRow &row : commandTable())
        showStartValues(row.inputs);
    showStartValues(continuousAxesInputs());

    setStatusPanelText(StatusPanel::Memory, kMemoryEmptyText);

    state.portOpen = 0;
    m_console.OpenPort();
    if (state.portOpen == 1)
        m_console.PurgePort();
}

void TForm1::showStartValues(std::span<const CommandInput> inputs)
{
    for (const CommandInput &input : inputs) {
        const int32_t value = startValue(input, m_console.state);
        switch (input.type) {
        case InputType::Number:
            control<QLineEdit>(input.control)->setText(QString::number(value));
            break;
        case InputType::Choice:
            control<RadioGroup>(input.control)->setItemIndex(value - input.firstValue);
            break;
        case InputType::Flag:
            control<QCheckBox>(input.control)->setChecked(value != 0);
            break;
        }
    }
}

void TForm1::FormClose()
{
    if (m_console.state.portOpen == 1)
        m_console.ClosePort();
}

void TForm1::RadioGroup8OnClick()
{
    m_console.state.portNumber = ui->RadioGroup8->itemIndex() + kFirstPortNumber;
    m_console.OpenPort();
}

// Operators press Enter on the focused button, as on the platform the console was designed on;
// Qt's push buttons outside a dialog take only Space.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            static_cast<QPushButton *>(watched)->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    // The frame lines and the status bar follow the window's edges; nothing else moves.
    const int barHeight = ui->StatusBar1->height();
    const int lineWidth = ui->Panel5->height();
    const int sideHeight = height() - barHeight - 2 * lineWidth;
    ui->StatusBar1->setGeometry(0, height() - barHeight, width(), barHeight);
    ui->Panel5->setGeometry(0, 0, width(), lineWidth);
    ui->Panel7->setGeometry(0, height() - barHeight - lineWidth, width(), lineWidth);
    ui->Panel4->setGeometry(0, lineWidth, ui->Panel4->width(), sideHeight);
    ui->Panel6->setGeometry(
        width() - ui->Panel6->width(), lineWidth, ui->Panel6->width(), sideHeight);
    QWidget::resizeEvent(event);
}

QRect TForm1::controlsArea() const
{
    // The frame lines and the status bar follow the window's edges; every other child stays.
    const QWidget *edges[] = {ui->Panel4, ui->Panel5, ui->Panel6, ui->Panel7, ui->StatusBar1};
    QRect area;
    for (const QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (std::find(std::begin(edges), std::end(edges), child) == std::end(edges))
            area |= child->geometry();
    }
    return area;
}

QRect TForm1::statusBarArea() const
{
    return ui->StatusBar1->geometry();
}

// The table names the controls as the form does; each exists (tst_main_window).
template<typename Control>
Control *TForm1::control(std::string_view name) const
{
    return findChild<Control *>(qtObjectName(name));
}

void TForm1::setStatusPanelText(StatusPanel panel, std::string_view text)
{
    ui->StatusBar1->setPanelText(panelIndex(panel), toDisplayString(text));
}

void TForm1::repaintStatusBar()
{
    ui->StatusBar1->repaintChanged();
}

void TForm1::setCaption(Caption caption, std::string_view text)
{
    QWidget *widget = m_captions[slot(caption)];
    if (auto *panel = qobject_cast<QLabel *>(widget))
        panel->setText(toDisplayString(text));
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(toDisplayString(text));
}

void TForm1::repaintCaption(Caption caption)
{
    m_captions[slot(caption)]->repaint();
}

std::string TForm1::editText(std::string_view edit) const
{
    return fromDisplayString(control<QLineEdit>(edit)->text());
}

int TForm1::itemIndex(std::string_view radioGroup) const
{
    return control<RadioGroup>(radioGroup)->itemIndex();
}

bool TForm1::isChecked(std::string_view checkBox) const
{
    return control<QCheckBox>(checkBox)->isChecked();
}

void TForm1::setTimerEnabled(Timer which, bool enabled)
{
    QTimer *timer = m_timers[slot(which)];
    if (enabled)
        timer->start();
    else
        timer->stop();
}

void TForm1::showMessageBox(std::string_view caption,
                            std::string_view text,
                            std::string_view details,
                            MessageIcon icon)
{
    const QString shownCaption = toDisplayString(caption);
    const QString shownText = messageText(text);
    const QString shownDetails = messageText(details);
    if (m_presentMessageBox) {
        m_presentMessageBox(shownCaption, shownText, shownDetails, icon);
        return;
    }
    const QMessageBox::Icon shownIcon
        = icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(shownIcon, shownCaption, shownText, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(shownDetails);
    box.exec();
}

void TForm1::runCommand(CommandId id)
{
    m_handlers.run(id, readInputs(commandRow(id).inputs, *this));
}

void TForm1::Button20Click()
{
    m_handlers.switchContinuousMode();
}

void TForm1::Timer1Timer()
{
    handlePendingInput();
    m_handlers.memoryPollTick();
}

void TForm1::Timer2Timer()
{
    handlePendingInput();
    const int64_t exchangesBefore = m_exchanges;
    m_handlers.continuousTick(readInputs(continuousAxesInputs(), *this));
    // Only a change: setting the interval restarts the timer, which would shift a fixed pace.
    const int nextTickMs = m_continuousPace.nextTickMs(m_exchanges != exchangesBefore);
    if (nextTickMs != m_timer2->interval())
        m_timer2->setInterval(nextTickMs);
}

// A tick that fell due while a handler blocked the thread would otherwise come before the
// clicks and key presses that waited as long: Qt's GLib event dispatcher activates its timers
// before the window system's events are read. The console's design has a tick delivered only
// when no input waits, so that "STOP" pressed during a wait stops before the next tick's work.
// Timers are left out here, so ticks do not nest.
void TForm1::handlePendingInput()
{
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers
                                    | QEventLoop::ExcludeSocketNotifiers);
}

} // namespace drova
