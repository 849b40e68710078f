#include "app/AboutDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/DialogUnits.h"

namespace veltro {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("dialog%1").arg(kId));
    setWindowTitle(QStringLiteral("Veltro 정보"));
    QFont font;
    font.setFamilies({QStringLiteral("MS Shell Dlg"), QStringLiteral("Tahoma"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(9);
    setFont(font);
    const CDialogUnits units(font);
    setFixedSize(units.Size(170, 62));

    auto* icon = new QLabel(this);
    icon->setGeometry(units.Rect(14, 14, 21, 20));
    const QIcon appIcon = QApplication::windowIcon().isNull()
                              ? style()->standardIcon(QStyle::SP_ComputerIcon)
                              : QApplication::windowIcon();
    icon->setPixmap(appIcon.pixmap(icon->size()));

    auto* name = new QLabel(QStringLiteral("Veltro, Version 1.0"), this);
    name->setGeometry(units.Rect(42, 14, 114, 8));
    auto* second = new QLabel(QStringLiteral("Grip-strength monitor"), this);
    second->setGeometry(units.Rect(42, 26, 114, 8));

    auto* ok = new QPushButton(QStringLiteral("확인"), this);
    ok->setGeometry(units.Rect(113, 41, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace veltro
