#pragma once
// Settings of this test process in a folder of its own, so that window layouts saved by one
// test program never reach another running beside it.

#include <QSettings>
#include <QTemporaryDir>

namespace veltro::test {

class CScratchSettings {
public:
    // Before the first QSettings object of the process.
    CScratchSettings() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    bool IsValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

}  // namespace veltro::test
