#include "ui/sessions/SubjectEditor.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace veltro {

CSubjectEditor::CSubjectEditor(QWidget* parent) : QWidget(parent) {
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("subjectCode"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("subjectName"));
    m_birthDate = new QLineEdit(this);
    m_birthDate->setObjectName(QStringLiteral("subjectBirthDate"));
    m_birthDate->setPlaceholderText(QStringLiteral("1950-03-14, or 1950"));
    m_sex = new QComboBox(this);
    m_sex->setObjectName(QStringLiteral("subjectSex"));
    m_sex->addItem(QStringLiteral("not recorded"), QString());
    m_sex->addItem(QStringLiteral("female"), QStringLiteral("female"));
    m_sex->addItem(QStringLiteral("male"), QStringLiteral("male"));
    m_hand = new QComboBox(this);
    m_hand->setObjectName(QStringLiteral("subjectHand"));
    m_hand->addItem(QStringLiteral("not set"), QString());
    m_hand->addItem(QStringLiteral("left"), QStringLiteral("left"));
    m_hand->addItem(QStringLiteral("right"), QStringLiteral("right"));
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("subjectNotes"));
    m_notes->setTabChangesFocus(true);
    m_notes->setMaximumHeight(m_notes->fontMetrics().lineSpacing() * 4 + 12);

    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    auto add = [&](const QString& label, QWidget* field) {
        auto* l = new QLabel(label, this);
        l->setBuddy(field);
        form->addRow(l, field);
    };
    add(QStringLiteral("Co&de:"), m_code);
    add(QStringLiteral("&Name:"), m_name);
    add(QStringLiteral("&Born:"), m_birthDate);
    add(QStringLiteral("Se&x:"), m_sex);
    add(QStringLiteral("Dominant h&and:"), m_hand);
    add(QStringLiteral("N&otes:"), m_notes);
}

void CSubjectEditor::SetDetails(const SubjectDetails& d) {
    m_code->setText(QString::fromStdString(d.code));
    m_name->setText(QString::fromStdString(d.name));
    m_birthDate->setText(QString::fromStdString(d.birthDate));
    m_sex->setCurrentIndex(std::max(0, m_sex->findData(QString::fromUtf8(SexText(d.sex).data()))));
    m_hand->setCurrentIndex(std::max(0, m_hand->findData(QString::fromStdString(d.dominantHand))));
    m_notes->setPlainText(QString::fromStdString(d.notes));
}

SubjectDetails CSubjectEditor::Details() const {
    SubjectDetails d;
    d.code = m_code->text().trimmed().toStdString();
    d.name = m_name->text().trimmed().toStdString();
    d.birthDate = m_birthDate->text().trimmed().toStdString();
    d.sex = SexFromText(m_sex->currentData().toString().toStdString()).value_or(Sex::NotRecorded);
    d.dominantHand = m_hand->currentData().toString().toStdString();
    d.notes = m_notes->toPlainText().toStdString();
    return d;
}

}  // namespace veltro
