#pragma once
// Modal message boxes for every layer, behind one replaceable presenter so that tests can
// record and dismiss them.

#include <QString>
#include <string>

#include "serial/MessageBox.h"

namespace veltro {

inline constexpr unsigned kMbIconMask = 0xF0;
inline constexpr unsigned kMbIconHand = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconAsterisk = 0x40;

// Shows a QMessageBox and returns once it is dismissed. GUI thread only.
class CQtMessageBox final : public IMessageBox {
public:
    void Show(const std::string& text, const std::string& caption, unsigned style,
              const std::string& details = {}) override;
};

// The boxes of every layer. Each box goes to the presenter in place when it is shown: the Qt one
// unless a test has put its own. Asked for on another thread, the box is shown on the GUI thread
// and the caller does not wait.
IMessageBox& MessageBoxes();

// Puts a presenter in place for its lifetime (GUI thread only).
class CScopedMessageBoxes {
public:
    explicit CScopedMessageBoxes(IMessageBox& presenter);
    ~CScopedMessageBoxes();
    CScopedMessageBoxes(const CScopedMessageBoxes&) = delete;
    CScopedMessageBoxes& operator=(const CScopedMessageBoxes&) = delete;

private:
    IMessageBox* m_previous;
};

// The application's box: its name as the caption, and the exclamation icon when the type
// names no icon, as the framework does for an OK box.
void AfxMessageBox(const QString& text, unsigned type = kMbOk, const QString& details = {});

// Caption of the application's boxes.
QString AppName();

}  // namespace veltro
