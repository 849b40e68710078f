#pragma once
// The Subjects tab: the subjects found by code or name, one of them to create or edit, its
// sessions beside it and the history of its edits. It reads and writes the window's journal.

#include <QStandardItemModel>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "journal/Journal.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTextBrowser;

namespace veltro {

class CSubjectEditor;

class CSubjectsView final : public QWidget {
    Q_OBJECT
public:
    CSubjectsView(CJournal& journal, QWidget* parent = nullptr);

    // Reads the subjects again, keeping the one shown.
    void Reload();
    // false when there is no such subject.
    bool ShowSubject(std::int64_t subjectId);
    // An empty form; Save then creates the subject.
    void StartNewSubject();
    // Creates or updates the subject in the form; false with the reason shown.
    bool Save();

    std::optional<std::int64_t> CurrentSubjectId() const { return m_subjectId; }
    QLineEdit* Search() const { return m_search; }
    QTableView* List() const { return m_list; }
    CSubjectEditor* Editor() const { return m_editor; }
    QListWidget* Sessions() const { return m_sessions; }
    QTextBrowser* History() const { return m_history; }
    QLabel* Problem() const { return m_problem; }

Q_SIGNALS:
    void SubjectSaved(qint64 subjectId);
    void SessionActivated(qint64 sessionId);

private:
    void OnCurrentChanged();

    CJournal& m_journal;
    QStandardItemModel m_model;
    std::optional<std::int64_t> m_subjectId;
    QLineEdit* m_search = nullptr;
    QTableView* m_list = nullptr;
    CSubjectEditor* m_editor = nullptr;
    QPushButton* m_new = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_problem = nullptr;
    QListWidget* m_sessions = nullptr;
    QTextBrowser* m_history = nullptr;
};

}  // namespace veltro
