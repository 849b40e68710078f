#pragma once
// "Subject…" from the log's menu: the subject of the running session, chosen by code from the
// journal's subjects or made there and then, so that the operator need not open the sessions
// window between subjects. The operator form stays as it is.

#include <QDialog>
#include <QStringList>
#include <cstdint>

#include "journal/Journal.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;

namespace veltro {

class CSubjectEditor;

class CSubjectDialog final : public QDialog {
    Q_OBJECT
public:
    // journal: open for writing, for as long as the dialog.
    CSubjectDialog(CJournal& journal, std::int64_t sessionId, QWidget* parent = nullptr);

    // Writes the subject (made or changed as the form says) and the session's link to it;
    // false with the reason shown in the dialog.
    bool Apply();

    QComboBox* CodeBox() const { return m_code; }
    CSubjectEditor* Editor() const { return m_editor; }
    QLabel* Problem() const { return m_problem; }

    void accept() override;

private:
    void OnCodeChanged(const QString& code);

    CJournal& m_journal;
    std::int64_t m_sessionId;
    std::int64_t m_subjectId = 0;  // the subject of the code typed; 0: a new one
    QComboBox* m_code = nullptr;
    CSubjectEditor* m_editor = nullptr;
    QLabel* m_problem = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

}  // namespace veltro
