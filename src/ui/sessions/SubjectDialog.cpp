#include "ui/sessions/SubjectDialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/sessions/SubjectEditor.h"

namespace veltro {

CSubjectDialog::CSubjectDialog(CJournal& journal, std::int64_t sessionId, QWidget* parent)
    : QDialog(parent), m_journal(journal), m_sessionId(sessionId) {
    setObjectName(QStringLiteral("subjectDialog"));
    setWindowTitle(QStringLiteral("Subject of session %1").arg(sessionId));

    m_code = new QComboBox(this);
    m_code->setObjectName(QStringLiteral("subjectDialogCode"));
    m_code->setEditable(true);
    m_code->setInsertPolicy(QComboBox::NoInsert);
    for (const SubjectRow& s : m_journal.ListSubjects()) {
        m_code->addItem(QString::fromStdString(s.details.code));
    }
    m_code->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    m_code->completer()->setFilterMode(Qt::MatchContains);

    m_editor = new CSubjectEditor(this);
    // The code is chosen above; the form shows the rest of that subject, or a new one's.
    m_editor->CodeEdit()->setVisible(false);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("subjectDialogProblem"));
    m_problem->setWordWrap(true);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* codeRow = new QFormLayout();
    auto* codeLabel = new QLabel(QStringLiteral("Subject &code:"), this);
    codeLabel->setBuddy(m_code);
    codeRow->addRow(codeLabel, m_code);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(codeRow);
    layout->addWidget(m_editor);
    layout->addWidget(m_problem);
    layout->addWidget(m_buttons);

    connect(m_code, &QComboBox::currentTextChanged, this, &CSubjectDialog::OnCodeChanged);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CSubjectDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CSubjectDialog::reject);

    const std::optional<SessionRow> session = m_journal.Session(sessionId);
    const QString current =
        session ? QString::fromStdString(session->details.subjectId) : QString();
    m_code->setCurrentText(current);
    OnCodeChanged(current);
    m_code->lineEdit()->selectAll();
}

void CSubjectDialog::OnCodeChanged(const QString& code) {
    const std::string typed = code.trimmed().toStdString();
    const std::optional<SubjectRow> known =
        typed.empty() ? std::nullopt : m_journal.SubjectByCode(typed);
    m_subjectId = known ? known->id : 0;
    SubjectDetails details = known ? known->details : SubjectDetails{};
    details.code = typed;
    m_editor->SetDetails(details);
    if (typed.empty()) {
        m_problem->setText(QStringLiteral("Type the subject's code, or choose one."));
    } else {
        m_problem->setText(known ? QStringLiteral("A subject in the journal; changes are kept in "
                                                  "its history.")
                                 : QStringLiteral("A new subject: it is added to the journal."));
    }
}

bool CSubjectDialog::Apply() {
    SubjectDetails details = m_editor->Details();
    details.code = m_code->currentText().trimmed().toStdString();
    if (details.code.empty()) {
        m_problem->setText(QStringLiteral("Type the subject's code, or choose one."));
        return false;
    }
    bool ok = true;
    if (m_subjectId != 0) {
        ok = m_journal.UpdateSubject(m_subjectId, details);
    } else {
        m_subjectId = m_journal.CreateSubject(details);
        ok = m_subjectId != 0;
    }
    ok = ok && m_journal.SetSessionSubject(m_sessionId, details.code);
    if (!ok) {
        m_problem->setText(
            QStringLiteral("Not saved: %1").arg(QString::fromStdString(m_journal.LastError())));
    }
    return ok;
}

void CSubjectDialog::accept() {
    if (Apply()) {
        QDialog::accept();
    }
}

}  // namespace veltro
