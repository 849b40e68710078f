#pragma once
// Dialog 100: the program's name and version.

#include <QDialog>

namespace veltro {

class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kId = 100;
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace veltro
