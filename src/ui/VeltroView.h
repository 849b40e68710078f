#pragma once
// The operator form: port selector, Connect, Clear and File Save buttons, and the log edit.
// It owns the log text and the watchdog's timer; the frame's connection does the rest.

#include <QFont>
#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <string>

#include "app/FrameView.h"
#include "app/WakeSharingTimer.h"
#include "protocol/Watchdog.h"
#include "serial/MessageBox.h"

class QComboBox;

namespace veltro {

class CLogEdit;
class CMainFrame;

class CVeltroView final : public QScrollArea, public IFrameView {
    Q_OBJECT
public:
    explicit CVeltroView(QWidget* parent = nullptr);
    ~CVeltroView() override;

    // IFrameView
    QWidget* Widget() override { return this; }
    void OnInitialUpdate() override;

    // IConnectionObserver
    void OnLinkChanged(bool up) override;
    void OnReportText(std::u16string_view text) override;
    // While the connection waits for a lost device, Disconnect stops the waiting.
    void OnWaitingChanged() override;

    void AppendLogText(std::u16string_view text);
    // true: controls into members; false: members into controls.
    void UpdateData(bool saveAndValidate);

    // Handlers.
    void OnBnClickedFileSave();
    void OnBnClickedConnect();
    void OnBnClickedClear();
    void OnTimer(int nIDEvent);

    // The control with this identifier on the form; nullptr for none.
    QWidget* GetDlgItem(int id) const;
    QWidget* Form() const { return m_form; }

    // The log, UTF-16, each line ending in "\r\n" as it is saved.
    const std::u16string& LogText() const { return m_logText; }
    void SetLogText(std::u16string text);

    const QString& SavePath() const { return m_savePath; }
    void SetSavePath(QString path) { m_savePath = std::move(path); }

    // The connection's, while the view is in a frame; 0 otherwise.
    std::uint32_t WatchdogCounter() const;
    int UnitFlag() const;
    bool IsWatchdogRunning() const { return m_watchdogTimer.isActive(); }
    const QFont& FormFont() const { return m_formFont; }

    // The selected item's port number; 0 with no selection.
    int PortNumber() const;

    // A modal box on the view, the application's name as caption unless one is given.
    void MessageBox(const QString& text, const QString& caption = {}, unsigned type = kMbOk) const;

private:
    void DoDataExchange(bool saveAndValidate);
    void BuildForm();
    void SetTimer(int id, int periodMs);
    void KillTimer(int id);
    void ResizeParentToFit();
    void SetConnectText(const QString& text);
    // Each item's tooltip names the device it opens now; adapters come and go.
    void ShowPortTooltips();

    // All GUI thread.
    QString m_savePath;
    std::u16string m_logText;
    QComboBox* m_portSelector = nullptr;
    CLogEdit* m_logEdit = nullptr;
    QFont m_formFont;

    QWidget* m_form = nullptr;
    // Shares its wake-ups with the keep-alives, so an idle connected window wakes once a second;
    // ticks move only while keep-alives keep the count down.
    CWakeSharingTimer m_watchdogTimer{[this] { OnTimer(kWatchdogTimerId); },
                                      [this] { return WatchdogCounter() <= 1; }};
    // What the log edit shows: the first m_shownLength characters of the log text, unless
    // the text was replaced since, which makes the next refresh a full one.
    std::size_t m_shownLength = 0;
    bool m_logReplaced = true;
};

}  // namespace veltro
