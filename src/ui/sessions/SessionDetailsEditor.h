#pragma once
// Subject id, operator, dominant hand and notes of one session; every change is reported at
// once, so the window can write it to the journal.

#include <QWidget>

#include "journal/JournalTypes.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace veltro {

class CSessionDetailsEditor final : public QWidget {
    Q_OBJECT
public:
    explicit CSessionDetailsEditor(QWidget* parent = nullptr);

    // Shows these details without reporting them as edited.
    void SetDetails(const SessionDetails& details);
    SessionDetails Details() const;

    QLineEdit* SubjectEdit() const { return m_subject; }
    QLineEdit* OperatorEdit() const { return m_operator; }
    QComboBox* DominantHandBox() const { return m_dominant; }
    QPlainTextEdit* NotesEdit() const { return m_notes; }

Q_SIGNALS:
    void DetailsEdited(const veltro::SessionDetails& details);

private:
    void ReportEdit();

    QLineEdit* m_subject = nullptr;
    QLineEdit* m_operator = nullptr;
    QComboBox* m_dominant = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    bool m_loading = false;
};

}  // namespace veltro
