#include "ui/SaveLogCommand.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <filesystem>

#include "app/MessageBoxes.h"
#include "app/WaitCursor.h"
#include "connection/LogFile.h"
#include "settings/VeltroSettings.h"
#include "textfile/MultiByteConversion.h"

namespace veltro {

namespace {

const QString kTextSuffix = QStringLiteral(".txt");

// While the operator is asked something the wait cursor would say the program is busy.
class CArrowCursor {
public:
    CArrowCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); }
    ~CArrowCursor() { QGuiApplication::restoreOverrideCursor(); }
    CArrowCursor(const CArrowCursor&) = delete;
    CArrowCursor& operator=(const CArrowCursor&) = delete;
};

// The save flow's boxes, with the arrow while the operator reads them.
class CArrowCursorBoxes final : public IMessageBox {
public:
    void Show(const std::string& text, const std::string& caption, unsigned style,
              const std::string& details) override {
        const CArrowCursor arrow;
        MessageBoxes().Show(text, caption, style, details);
    }
};

// Qt's own overwrite question would be about the name typed, which is not always the file
// written; this one asks about the file written, and a No leaves the dialog open as Qt's does.
class CSaveFileDialog final : public QFileDialog {
public:
    explicit CSaveFileDialog(QWidget* parent) : QFileDialog(parent) {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // A native dialog would answer the question itself, before the name is completed.
        setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
        const QStringList filters = {QStringLiteral("Text Files (*.txt)"),
                                     QStringLiteral("All Files (*.*)")};
        setNameFilters(filters);
        selectNameFilter(filters.first());
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1 && !QFileInfo(files.first()).isDir()) {
            const QFileInfo target(CSaveLogCommand::FileNameFor(files.first()));
            if (target.exists() && !target.isDir() && !ConfirmReplace(target)) {
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool ConfirmReplace(const QFileInfo& target) {
        const QString question = QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                                     .arg(target.fileName());
        return QMessageBox::warning(this, windowTitle(), question,
                                    QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    }
};

}  // namespace

CSaveLogCommand::CSaveLogCommand(QWidget* parent, const std::u16string& logText, QString& savePath)
    : m_parent(parent), m_logText(logText), m_savePath(savePath) {}

QString CSaveLogCommand::FileNameFor(const QString& chosen) {
    return chosen.endsWith(kTextSuffix, Qt::CaseInsensitive) ? chosen : chosen + kTextSuffix;
}

bool CSaveLogCommand::Run() {
    const CWaitCursor wait;
    unsigned codePage = 0;
    if (!ReadCodePage(codePage)) {
        return false;
    }
    QString chosen;
    if (!AskFileName(chosen)) {
        return false;  // cancelled: nothing written, the save path stays
    }
    m_savePath = FileNameFor(chosen);
    Write(m_savePath, codePage);
    return true;
}

bool CSaveLogCommand::ReadCodePage(unsigned& codePage) const {
    // Read at each save, so that a change to the file counts at once.
    const VeltroSettings settings = ReadVeltroSettings();
    const QString value = QString::fromStdString(settings.codePage);
    if (value.isEmpty()) {
        codePage = 0;
        return true;
    }
    bool isNumber = false;
    codePage = value.trimmed().toUInt(&isNumber);
    if (isNumber && IsCodePageSupported(codePage)) {
        return true;
    }
    // Checked before anything is chosen or truncated.
    Tell(QStringLiteral("Code page \"%1\", set for saved files under %2, is not available. "
                        "Nothing was saved.")
             .arg(value, QLatin1String(kCodePageKey)),
         QString::fromStdString(settings.file.string()));
    return false;
}

bool CSaveLogCommand::AskFileName(QString& chosen) const {
    const CArrowCursor arrow;
    CSaveFileDialog dialog(m_parent);
    dialog.selectFile(m_savePath);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) {
        return false;
    }
    chosen = files.first();
    return true;
}

void CSaveLogCommand::Write(const QString& path, unsigned codePage) const {
    TextFileSettings settings;
    settings.codePage = codePage;
    // A failure leaves the file as it was and the log in the window.
    CArrowCursorBoxes boxes;
    SaveLogFile(boxes, std::filesystem::path(QFile::encodeName(path).toStdString()), m_logText,
                settings);
}

void CSaveLogCommand::Tell(const QString& text, const QString& details) const {
    const CArrowCursor arrow;
    MessageBoxes().Show(text.toStdString(), AppName().toStdString(), kMbIconExclamation,
                        details.toStdString());
}

}  // namespace veltro
