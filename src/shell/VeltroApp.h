#pragma once
// Start-up: settings, the port map, the document template and the main window.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "serial/PortMap.h"
#include "shell/CommandLine.h"
#include "shell/VeltroDoc.h"

class QSettings;

namespace veltro {

class CAutomationHook;
class CDemoDevice;
class CMainFrame;

class CVeltroApp {
public:
    CVeltroApp();
    ~CVeltroApp();
    CVeltroApp(const CVeltroApp&) = delete;
    CVeltroApp& operator=(const CVeltroApp&) = delete;

    // The settings' organisation; with the application name it names the settings file.
    static QString RegistryKey();
    // Organisation, application name and version, for QSettings and the command line.
    static void NameApplication();

    // Needs a QApplication. false: the process ends with ExitCode().
    bool InitInstance(const QStringList& arguments);
    // The command line as parsed before the application object was made.
    bool InitInstance(const CommandLineInfo& command);
    // Help, version and command-line errors, told on the terminal: the exit code. nullopt when
    // the window is to come up. Needs no display.
    static std::optional<int> AnswerWithoutWindow(const CommandLineInfo& command);
    int ExitCode() const { return m_exitCode; }

    CMainFrame* GetMainWnd() const { return m_mainFrame.get(); }
    const CPortMap& PortMap() const { return m_portMap; }

    // The about command; nothing in the window issues it.
    void OnAppAbout();

    // The settings' Journal/Path, else $XDG_DATA_HOME/veltro/journal.sqlite3.
    static QString JournalPathSetting(const QSettings& settings);
    // The settings' Connection/Reconnect: wait for a lost device and connect again. On for
    // true, yes, on or 1; off otherwise and when absent.
    static bool ReconnectSetting(const QSettings& settings);

    // Adds the settings' "PortMap/COMn" entries; returns the ones it could not read.
    static QStringList LoadPortMap(QSettings& settings, CPortMap& portMap);
    // The window's port map: the settings' entries, then the command line's, which win.
    // Entries that cannot be read are named on stderr. Needs the application's names.
    static void BuildPortMap(const CommandLineInfo& command, CPortMap& portMap);
    // --list-ports: the ports of that map, on stdout; the exit code. Needs no display.
    static int ListPorts(const CommandLineInfo& command);

private:
    CVeltroDoc m_doc;
    CPortMap m_portMap;
    std::unique_ptr<CDemoDevice> m_demo;
    std::unique_ptr<CAutomationHook> m_automation;  // only for measuring tools
    // Declared last: the frame ends its connection before the port map and the device go.
    std::unique_ptr<CMainFrame> m_mainFrame;
    int m_exitCode = 0;
};

}  // namespace veltro
