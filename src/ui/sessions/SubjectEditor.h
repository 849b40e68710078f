#pragma once
// A subject's details as a form: code, name, birth date (or year), sex, dominant hand and
// notes. It only shows and collects them; whoever owns it saves them.

#include <QWidget>

#include "journal/JournalTypes.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace veltro {

class CSubjectEditor final : public QWidget {
    Q_OBJECT
public:
    explicit CSubjectEditor(QWidget* parent = nullptr);

    void SetDetails(const SubjectDetails& details);
    SubjectDetails Details() const;

    QLineEdit* CodeEdit() const { return m_code; }
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* BirthDateEdit() const { return m_birthDate; }
    QComboBox* SexBox() const { return m_sex; }
    QComboBox* DominantHandBox() const { return m_hand; }
    QPlainTextEdit* NotesEdit() const { return m_notes; }

private:
    QLineEdit* m_code = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_birthDate = nullptr;
    QComboBox* m_sex = nullptr;
    QComboBox* m_hand = nullptr;
    QPlainTextEdit* m_notes = nullptr;
};

}  // namespace veltro
