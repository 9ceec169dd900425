// SPDX-License-Identifier: GPL-3.0-or-later
// The application object of drova-befehle: its name, icon and German texts, an exception that
// escapes a handler shown to the operator, and the wire log attached to the window.
#include "application.h"

#include "befehle_command_line.h"
#include "main_window.h"
#include "wire_log.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>

#include <iostream>
#include <utility>

namespace drova {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // The name, not the display name: Qt would append a display name to the window's caption.
    setApplicationName(QString::fromLatin1(kApplicationTitle));
    setApplicationVersion(QStringLiteral(DROVA_VERSION));
    setWindowIcon(QIcon(QStringLiteral(":/drova-befehle.svg")));
    // The window speaks German whatever the system's language; without Qt's translations
    // (Debian's qt6-translations-l10n) the standard buttons stay English.
    if (m_qtTexts.load(QLocale(QLocale::German),
                       QStringLiteral("qtbase"),
                       QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&m_qtTexts);
    }
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &exception) {
        showException(exception);
        exit(kExitFailure);
    }
    return false;
}

void Application::showException(const std::exception &exception)
{
    m_failed = true;
    const QString message = QString::fromLocal8Bit(exception.what());
    std::cerr << kProgramName << ": " << exception.what() << std::endl;
    if (m_presentException) {
        m_presentException(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical,
                    applicationName(),
                    QStringLiteral("Ein unerwarteter Fehler beendet das Programm."),
                    QMessageBox::Ok);
    box.setDetailedText(message);
    box.exec();
}

void Application::setExceptionPresenter(ExceptionPresenter presenter)
{
    m_presentException = std::move(presenter);
}

void attachWireLog(WireLog &log, TForm1 &window)
{
    log.attach(window.console());
    QObject::connect(&log, &WireLog::failed, &window, [&window](const QString &reason) {
        std::cerr << kProgramName << ": --log: " << reason.toStdString()
                  << "; the console goes on without the log" << std::endl;
        window.console().window.setStatusPanelText(kLogFailurePanel, kLogFailureText);
        window.setWindowTitle(window.windowTitle() + QLatin1String(kLogFailureCaption));
    });
}

} // namespace drova
