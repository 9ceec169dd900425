// SPDX-License-Identifier: GPL-3.0-or-later
// Settings of a test's own, never the operator's.
#pragma once

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace drova::test {

// The user's settings of QSettings in a directory that goes with the test.
class TemporarySettings
{
public:
    TemporarySettings()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_directory.path());
    }
    bool isValid() const { return m_directory.isValid(); }

private:
    QTemporaryDir m_directory;
};

} // namespace drova::test
