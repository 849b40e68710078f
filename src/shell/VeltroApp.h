#pragma once
// Start-up: settings, the port map, the document template and the main window.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "serial/PortMap.h"
#include "settings/VeltroSettings.h"
#include "shell/CommandLine.h"
#include "shell/VeltroDoc.h"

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

    // The window's port map: the settings' entries, then the command line's, which win.
    // Entries that cannot be read are named on stderr.
    static void BuildPortMap(const CommandLineInfo& command, const VeltroSettings& settings,
                             CPortMap& portMap);
    // The journal the window keeps: --journal, else the settings' Journal/Path, else the
    // default; with --demo (and no --journal) the demo journal beside that one.
    static std::string JournalPath(const CommandLineInfo& command, const VeltroSettings& settings);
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
