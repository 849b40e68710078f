#pragma once
// Subject code, operator, dominant hand and notes of one session. A field's edit is reported
// once it is finished (Enter, or the focus moves on; the hand at once), so that the journal's
// history holds the edit and not every key on the way to it.

#include <QStringList>
#include <QWidget>

#include "journal/JournalTypes.h"

class QComboBox;
class QCompleter;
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
    // The codes the subject field offers as it is typed.
    void SetSubjectCodes(const QStringList& codes);
    // Reports what was typed but not yet finished, before another session is shown.
    void Commit();

    QLineEdit* SubjectEdit() const { return m_subject; }
    QLineEdit* OperatorEdit() const { return m_operator; }
    QComboBox* DominantHandBox() const { return m_dominant; }
    QPlainTextEdit* NotesEdit() const { return m_notes; }

Q_SIGNALS:
    void DetailsEdited(const veltro::SessionDetails& details);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_subject = nullptr;
    QCompleter* m_codes = nullptr;
    QLineEdit* m_operator = nullptr;
    QComboBox* m_dominant = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    SessionDetails m_shown;  // as last set or reported
    bool m_loading = false;
};

}  // namespace veltro
