// SPDX-License-Identifier: GPL-3.0-or-later
// The application object of drova-befehle: its name, icon and German texts, an exception that
// escapes a handler shown to the operator, and the wire log attached to the window.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

#include <exception>
#include <functional>

namespace drova {

class TForm1;
class WireLog;

// The title of the application, apart from the window's caption.
inline constexpr char kApplicationTitle[] = "dROVA-Befehle";

// The application object. It is the outermost level of the program: an exception that escapes
// a handler is shown to the operator, and the application then ends with kExitFailure.
class Application : public QApplication
{
    Q_OBJECT

public:
    using ExceptionPresenter = std::function<void(const QString &message)>;

    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Shows the exception's message in a modal message box (captioned with the title, error
    // icon), or hands it to the presenter set here.
    void showException(const std::exception &exception);
    void setExceptionPresenter(ExceptionPresenter presenter);
    // An exception has reached the outermost level; the program ends with kExitFailure.
    bool hasFailed() const { return m_failed; }

private:
    ExceptionPresenter m_presentException;
    bool m_failed = false;
    // Qt's own texts (the standard buttons, the file dialog) in the window's language.
    QTranslator m_qtTexts;
};

// Logs the window's console to `log`. A log that fails is reported on stderr and in the status
// bar, and the console goes on without it.
void attachWireLog(WireLog &log, TForm1 &window);

} // namespace drova
