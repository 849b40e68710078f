#include "ui/VeltroView.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <functional>
#include <optional>
#include <string>

#include "app/DialogUnits.h"
#include "app/MainFrame.h"
#include "app/MessageBoxes.h"
#include "protocol/Watchdog.h"
#include "ui/FormTemplate.h"
#include "ui/LogEdit.h"
#include "ui/PortNumber.h"
#include "ui/SaveLogCommand.h"

namespace veltro {

namespace {

constexpr char kCtrlId[] = "ctrlId";

QFont TemplateFont() {
    // The template's face is a Windows alias; fall back to metric-compatible faces here.
    QFont font;
    font.setFamilies({QString::fromLatin1(FormTemplate::kFontFace), QStringLiteral("Tahoma"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(FormTemplate::kFontPoints);
    return font;
}

// The port selector, which says when its list is about to open.
class CPortSelector final : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onPopup;

    void showPopup() override {
        if (onPopup) {
            onPopup();
        }
        QComboBox::showPopup();
    }
};

QWidget* CreateControl(const DialogControl& control, QWidget* form) {
    const QString text = control.text != nullptr ? QString::fromLatin1(control.text) : QString();
    QWidget* widget = nullptr;
    switch (control.cls) {
        case ControlClass::Button:
            if ((control.style & ws::kBsTypeMask) == ws::kBsGroupBox) {
                widget = new QGroupBox(text, form);
            } else {
                auto* button = new QPushButton(text, form);
                button->setAutoDefault(false);
                button->setDefault(false);
                widget = button;
            }
            break;
        case ControlClass::ComboBox: {
            auto* combo = new CPortSelector(form);
            combo->setEditable((control.style & ws::kCbsDropDown) != 0);
            combo->setInsertPolicy(QComboBox::NoInsert);
            widget = combo;
            break;
        }
        case ControlClass::Static:
            widget = new QLabel(text, form);
            break;
        case ControlClass::Edit: {
            // The log edit is always read-only and never wraps: the template asks for both.
            auto* edit = new CLogEdit(form);
            edit->setVerticalScrollBarPolicy((control.style & ws::kVScroll) != 0
                                                 ? Qt::ScrollBarAlwaysOn
                                                 : Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy((control.style & ws::kHScroll) != 0
                                                   ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
            widget = edit;
            break;
        }
    }
    widget->setProperty(kCtrlId, control.id);
    widget->setProperty("style", control.style);
    widget->setProperty("dlgRect", QRect(control.x, control.y, control.cx, control.cy));
    widget->setFocusPolicy((control.style & ws::kTabStop) != 0 ? Qt::StrongFocus : Qt::NoFocus);
    if (control.id != kIdcStatic) {
        widget->setObjectName(QStringLiteral("control%1").arg(control.id));
    }
    return widget;
}

}  // namespace

CVeltroView::CVeltroView(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("veltroView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    BuildForm();
}

CVeltroView::~CVeltroView() = default;

void CVeltroView::BuildForm() {
    m_form = new QWidget(this);  // setWidget moves it onto the viewport
    m_form->setObjectName(QStringLiteral("form%1").arg(FormTemplate::kId));
    m_form->setFont(TemplateFont());

    // The background is white wherever no control covers it.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    m_form->setPalette(white);
    m_form->setAutoFillBackground(true);
    viewport()->setPalette(white);
    viewport()->setAutoFillBackground(true);

    const CDialogUnits units(m_form->font());
    m_form->setFixedSize(units.Size(FormTemplate::kWidth, FormTemplate::kHeight));

    QWidget* previousTabStop = nullptr;
    for (const DialogControl& control : FormTemplate::kControls) {
        QWidget* widget = CreateControl(control, m_form);
        QRect rect = units.Rect(control.x, control.y, control.cx, control.cy);
        if (control.cls == ControlClass::ComboBox) {
            // The template's height includes the drop-down list; the closed box is one line.
            rect.setHeight(widget->sizeHint().height());
        }
        widget->setGeometry(rect);
        if ((control.style & ws::kTabStop) != 0) {
            if (previousTabStop != nullptr) {
                QWidget::setTabOrder(previousTabStop, widget);
            }
            previousTabStop = widget;
        }
    }
    setWidget(m_form);

    m_portSelector = qobject_cast<QComboBox*>(GetDlgItem(kIdcPortSelector));
    m_logEdit = qobject_cast<CLogEdit*>(GetDlgItem(kIdcLogEdit));
    for (const char* item : FormTemplate::kPortItems) {
        m_portSelector->addItem(QString::fromLatin1(item));
    }
    m_portSelector->setCurrentIndex(-1);
    if (auto* selector = dynamic_cast<CPortSelector*>(m_portSelector)) {
        selector->onPopup = [this] { ShowPortTooltips(); };
    }

    connect(qobject_cast<QPushButton*>(GetDlgItem(kIdcFileSave)), &QPushButton::clicked, this,
            &CVeltroView::OnBnClickedFileSave);
    connect(qobject_cast<QPushButton*>(GetDlgItem(kIdcConnect)), &QPushButton::clicked, this,
            &CVeltroView::OnBnClickedConnect);
    connect(qobject_cast<QPushButton*>(GetDlgItem(kIdcClear)), &QPushButton::clicked, this,
            &CVeltroView::OnBnClickedClear);
}

QWidget* CVeltroView::GetDlgItem(int id) const {
    if (id == kIdcStatic || m_form == nullptr) {
        return nullptr;
    }
    const auto children = m_form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->property(kCtrlId).toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

void CVeltroView::OnInitialUpdate() {
    UpdateData(false);
    CMainFrame* frame = CMainFrame::Of(this);
    if (frame == nullptr) {
        return;
    }
    frame->RecalcLayout();
    ResizeParentToFit();

    // The frame holds the one connection for its whole life; a second initial update finds it
    // as it is.
    ShowPortTooltips();

    // Made as the form has always made it, though nothing draws with it.
    m_formFont = QFont(QStringLiteral("Arial"));
    m_formFont.setStyleHint(QFont::SansSerif);
    m_formFont.setWeight(QFont::Normal);

    SetTimer(kWatchdogTimerId, kWatchdogPeriodMs);
}

void CVeltroView::ResizeParentToFit() {
    CMainFrame* frame = CMainFrame::Of(this);
    if (frame == nullptr) {
        return;
    }
    // The view's own geometry: a hidden viewport learns its size only when shown.
    const QSize client = contentsRect().size();
    const QSize form = m_form->size();
    QSize size = frame->size();
    if (client.width() > form.width()) {
        size.setWidth(size.width() - (client.width() - form.width()));
    }
    if (client.height() > form.height()) {
        size.setHeight(size.height() - (client.height() - form.height()));
    }
    // No sizing border: the operator cannot resize the window.
    frame->setFixedSize(size);
}

void CVeltroView::ShowPortTooltips() {
    const CMainFrame* frame = CMainFrame::Of(this);
    if (frame == nullptr) {
        return;
    }
    for (int i = 0; i < m_portSelector->count(); ++i) {
        const int port = PortNumberFromItemText(m_portSelector->itemText(i));
        const auto path = port > 0 ? frame->PortMap().ResolvePort(port) : std::nullopt;
        const QString tip = path ? QString::fromStdString(*path)
                                 : QStringLiteral("No device is mapped to this port");
        m_portSelector->setItemData(i, tip, Qt::ToolTipRole);
    }
}

void CVeltroView::AppendLogText(std::u16string_view text) {
    m_logText.append(text);
}

void CVeltroView::OnReportText(std::u16string_view text) {
    UpdateData(true);
    AppendLogText(text);
    UpdateData(false);
}

void CVeltroView::OnLinkChanged(bool up) {
    if (up) {
        SetTimer(kWatchdogTimerId, kWatchdogPeriodMs);
        UpdateData(false);
        SetConnectText(QStringLiteral("Disconnect"));
    } else {
        KillTimer(kWatchdogTimerId);
        SetConnectText(QStringLiteral("Connect"));
    }
}

std::uint32_t CVeltroView::WatchdogCounter() const {
    const CMainFrame* frame = CMainFrame::Of(this);
    return frame != nullptr ? frame->Connection().WatchdogCounter() : 0;
}

int CVeltroView::UnitFlag() const {
    const CMainFrame* frame = CMainFrame::Of(this);
    return frame != nullptr ? frame->Connection().UnitFlag() : 0;
}

void CVeltroView::SetLogText(std::u16string text) {
    m_logText = std::move(text);
    m_logReplaced = true;
}

void CVeltroView::UpdateData(bool saveAndValidate) {
    DoDataExchange(saveAndValidate);
}

void CVeltroView::DoDataExchange(bool saveAndValidate) {
    if (saveAndValidate) {
        // The log edit is read-only: it holds the log text we last gave it, so copying it
        // back would only cost a pass over the whole log per record.
        return;
    }
    // The log edit shows m_logText itself, without a copy.
    if (m_logReplaced || m_logText.size() < m_shownLength) {
        m_logEdit->ShowText(m_logText);
    } else if (m_logText.size() > m_shownLength) {
        m_logEdit->TextAppended();
    }
    m_shownLength = m_logText.size();
    m_logReplaced = false;
}

int CVeltroView::PortNumber() const {
    const int selection = m_portSelector->currentIndex();
    // No selection reads as an empty item text.
    const QString text = selection >= 0 ? m_portSelector->itemText(selection) : QString();
    return PortNumberFromItemText(text);
}

void CVeltroView::SetConnectText(const QString& text) {
    if (auto* button = qobject_cast<QPushButton*>(GetDlgItem(kIdcConnect))) {
        button->setText(text);
    }
}

void CVeltroView::OnBnClickedFileSave() {
    UpdateData(true);
    if (CSaveLogCommand(this, m_logText, m_savePath).Run()) {
        UpdateData(false);
    }
}

void CVeltroView::OnBnClickedConnect() {
    CMainFrame* frame = CMainFrame::Of(this);
    if (frame == nullptr) {
        return;
    }
    UpdateData(true);
    CConnection& connection = frame->Connection();
    if (connection.IsLinkUp()) {
        connection.Disconnect();
    } else {
        connection.Connect(PortNumber());
    }
    UpdateData(false);
}

void CVeltroView::OnTimer(int /*nIDEvent*/) {
    CMainFrame* frame = CMainFrame::Of(this);
    if (frame == nullptr) {
        return;
    }
    if (frame->Connection().Tick()) {
        UpdateData(false);
    }
}

void CVeltroView::OnBnClickedClear() {
    UpdateData(true);
    SetLogText({});
    UpdateData(false);
}

void CVeltroView::SetTimer(int id, int periodMs) {
    // The view runs one timer; starting it again restarts its period.
    if (id == kWatchdogTimerId) {
        m_watchdogTimer.start(periodMs);
    }
}

void CVeltroView::KillTimer(int id) {
    if (id == kWatchdogTimerId) {
        m_watchdogTimer.stop();
    }
}

void CVeltroView::MessageBox(const QString& text, const QString& caption, unsigned type) const {
    MessageBoxes().Show(text.toStdString(), (caption.isEmpty() ? AppName() : caption).toStdString(),
                        type);
}

}  // namespace veltro
