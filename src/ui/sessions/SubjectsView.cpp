#include "ui/sessions/SubjectsView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/sessions/AssessmentHtml.h"
#include "ui/sessions/SessionListModel.h"
#include "ui/sessions/SubjectEditor.h"

namespace veltro {
namespace {

constexpr int kIdRole = Qt::UserRole + 1;

QString Dash(const std::string& text) {
    return text.empty() ? QStringLiteral("—") : QString::fromStdString(text);
}

}  // namespace

CSubjectsView::CSubjectsView(CJournal& journal, QWidget* parent)
    : QWidget(parent), m_journal(journal) {
    setObjectName(QStringLiteral("subjectsView"));
    m_model.setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Name"),
                                       QStringLiteral("Born"), QStringLiteral("Sex"),
                                       QStringLiteral("Sessions")});

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(left);
    m_search->setObjectName(QStringLiteral("subjectSearch"));
    m_search->setPlaceholderText(QStringLiteral("code or name"));
    m_search->setClearButtonEnabled(true);
    auto* searchLabel = new QLabel(QStringLiteral("F&ind:"), left);
    searchLabel->setBuddy(m_search);
    auto* searchRow = new QHBoxLayout();
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(m_search, 1);
    leftLayout->addLayout(searchRow);
    m_list = new QTableView(left);
    m_list->setObjectName(QStringLiteral("subjectList"));
    m_list->setModel(&m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->setVisible(false);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setTabKeyNavigation(false);
    leftLayout->addWidget(m_list);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_editor = new CSubjectEditor(right);
    rightLayout->addWidget(m_editor);
    auto* buttons = new QHBoxLayout();
    m_new = new QPushButton(QStringLiteral("Ne&w subject"), right);
    m_new->setObjectName(QStringLiteral("newSubject"));
    m_save = new QPushButton(QStringLiteral("Save s&ubject"), right);
    m_save->setObjectName(QStringLiteral("saveSubject"));
    buttons->addWidget(m_new);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    rightLayout->addLayout(buttons);
    m_problem = new QLabel(right);
    m_problem->setObjectName(QStringLiteral("subjectProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #a00000"));
    rightLayout->addWidget(m_problem);
    rightLayout->addWidget(new QLabel(QStringLiteral("Sessions (double-click to open):"), right));
    m_sessions = new QListWidget(right);
    m_sessions->setObjectName(QStringLiteral("subjectSessions"));
    rightLayout->addWidget(m_sessions, 1);
    rightLayout->addWidget(new QLabel(QStringLiteral("History of this subject's edits:"), right));
    m_history = new QTextBrowser(right);
    m_history->setObjectName(QStringLiteral("subjectHistory"));
    rightLayout->addWidget(m_history, 1);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    connect(m_search, &QLineEdit::textChanged, this, &CSubjectsView::Reload);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CSubjectsView::OnCurrentChanged);
    connect(m_new, &QPushButton::clicked, this, &CSubjectsView::StartNewSubject);
    connect(m_save, &QPushButton::clicked, this, &CSubjectsView::Save);
    connect(m_sessions, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        Q_EMIT SessionActivated(item->data(kIdRole).toLongLong());
    });
}

void CSubjectsView::Reload() {
    const std::optional<std::int64_t> shown = m_subjectId;
    m_model.removeRows(0, m_model.rowCount());
    for (const SubjectRow& s : m_journal.ListSubjects(m_search->text().trimmed().toStdString())) {
        QList<QStandardItem*> row = {new QStandardItem(QString::fromStdString(s.details.code)),
                                     new QStandardItem(Dash(s.details.name)),
                                     new QStandardItem(Dash(s.details.birthDate)),
                                     new QStandardItem(SexName(s.details.sex)),
                                     new QStandardItem(QString::number(s.sessionCount))};
        row[0]->setData(QVariant::fromValue<qint64>(s.id), kIdRole);
        m_model.appendRow(row);
    }
    m_list->resizeColumnsToContents();
    if (shown) {
        for (int r = 0; r < m_model.rowCount(); ++r) {
            if (m_model.item(r, 0)->data(kIdRole).toLongLong() == *shown) {
                m_list->selectionModel()->setCurrentIndex(
                    m_model.index(r, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            }
        }
    }
}

void CSubjectsView::OnCurrentChanged() {
    const QModelIndex index = m_list->currentIndex();
    if (index.isValid()) {
        ShowSubject(m_model.item(index.row(), 0)->data(kIdRole).toLongLong());
    }
}

bool CSubjectsView::ShowSubject(std::int64_t subjectId) {
    const std::optional<SubjectRow> subject = m_journal.Subject(subjectId);
    if (!subject) {
        return false;
    }
    m_subjectId = subjectId;
    m_problem->clear();
    m_editor->SetDetails(subject->details);
    m_sessions->clear();
    for (const SessionRow& s : m_journal.SessionsOfSubject(subject->details.code)) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1 — session %2, %3, %4")
                .arg(LocalTimeOf(s.startedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                .arg(s.id)
                .arg(s.trialCount == 1 ? QStringLiteral("1 trial")
                                       : QStringLiteral("%1 trials").arg(s.trialCount))
                .arg(s.details.operatorName.empty()
                         ? QStringLiteral("no operator")
                         : QString::fromStdString(s.details.operatorName)),
            m_sessions);
        item->setData(kIdRole, QVariant::fromValue<qint64>(s.id));
    }
    m_history->setHtml(HistoryHtml(m_journal.History(HistoryEntity::Subject, subjectId)));
    return true;
}

void CSubjectsView::StartNewSubject() {
    m_subjectId.reset();
    m_list->clearSelection();
    m_editor->SetDetails({});
    m_sessions->clear();
    m_history->clear();
    m_problem->setText(QStringLiteral("A new subject: fill in at least its code, then Save."));
    m_editor->CodeEdit()->setFocus(Qt::OtherFocusReason);
}

bool CSubjectsView::Save() {
    const SubjectDetails details = m_editor->Details();
    std::int64_t id = m_subjectId.value_or(0);
    const bool ok = id != 0 ? m_journal.UpdateSubject(id, details)
                            : (id = m_journal.CreateSubject(details)) != 0;
    if (!ok) {
        m_problem->setText(
            QStringLiteral("Not saved: %1").arg(QString::fromStdString(m_journal.LastError())));
        return false;
    }
    m_subjectId = id;
    Reload();
    ShowSubject(id);
    m_problem->setText(QStringLiteral("Saved to the journal."));
    Q_EMIT SubjectSaved(id);
    return true;
}

}  // namespace veltro
