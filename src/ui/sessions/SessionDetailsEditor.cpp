#include "ui/sessions/SessionDetailsEditor.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringListModel>

namespace veltro {

CSessionDetailsEditor::CSessionDetailsEditor(QWidget* parent) : QWidget(parent) {
    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("subjectEdit"));
    m_codes = new QCompleter(this);
    m_codes->setModel(new QStringListModel(m_codes));
    m_codes->setCaseSensitivity(Qt::CaseInsensitive);
    m_codes->setFilterMode(Qt::MatchContains);
    m_subject->setCompleter(m_codes);
    m_operator = new QLineEdit(this);
    m_operator->setObjectName(QStringLiteral("operatorEdit"));
    m_dominant = new QComboBox(this);
    m_dominant->setObjectName(QStringLiteral("dominantHandBox"));
    m_dominant->addItem(QStringLiteral("not set"), QString());
    m_dominant->addItem(QStringLiteral("left"), QStringLiteral("left"));
    m_dominant->addItem(QStringLiteral("right"), QStringLiteral("right"));
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("notesEdit"));
    m_notes->setTabChangesFocus(true);
    m_notes->setMaximumHeight(m_notes->fontMetrics().lineSpacing() * 4 + 12);
    m_notes->installEventFilter(this);

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    auto add = [&](const QString& label, QWidget* field) {
        auto* l = new QLabel(label, this);
        l->setBuddy(field);
        form->addRow(l, field);
    };
    add(QStringLiteral("Su&bject:"), m_subject);
    add(QStringLiteral("O&perator:"), m_operator);
    add(QStringLiteral("Do&minant hand:"), m_dominant);
    add(QStringLiteral("&Notes:"), m_notes);

    connect(m_subject, &QLineEdit::editingFinished, this, &CSessionDetailsEditor::Commit);
    connect(m_operator, &QLineEdit::editingFinished, this, &CSessionDetailsEditor::Commit);
    connect(m_dominant, &QComboBox::currentIndexChanged, this, &CSessionDetailsEditor::Commit);
}

bool CSessionDetailsEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_notes && event->type() == QEvent::FocusOut) {
        Commit();
    }
    return QWidget::eventFilter(watched, event);
}

void CSessionDetailsEditor::SetDetails(const SessionDetails& details) {
    m_loading = true;
    m_subject->setText(QString::fromStdString(details.subjectId));
    m_operator->setText(QString::fromStdString(details.operatorName));
    const int hand = m_dominant->findData(QString::fromStdString(details.dominantHand));
    m_dominant->setCurrentIndex(hand >= 0 ? hand : 0);
    m_notes->setPlainText(QString::fromStdString(details.notes));
    m_shown = details;
    m_loading = false;
}

SessionDetails CSessionDetailsEditor::Details() const {
    SessionDetails d;
    d.subjectId = m_subject->text().trimmed().toStdString();
    d.operatorName = m_operator->text().trimmed().toStdString();
    d.dominantHand = m_dominant->currentData().toString().toStdString();
    d.notes = m_notes->toPlainText().toStdString();
    return d;
}

void CSessionDetailsEditor::SetSubjectCodes(const QStringList& codes) {
    static_cast<QStringListModel*>(m_codes->model())->setStringList(codes);
}

void CSessionDetailsEditor::Commit() {
    if (m_loading || !isEnabled()) {
        return;
    }
    const SessionDetails now = Details();
    if (now != m_shown) {
        m_shown = now;
        Q_EMIT DetailsEdited(now);
    }
}

}  // namespace veltro
