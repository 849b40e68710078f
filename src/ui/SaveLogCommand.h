#pragma once
// The File Save command: asks for a file name and writes the log text to that file.

#include <QString>
#include <string>

class QWidget;

namespace veltro {

class CSaveLogCommand {
public:
    // Settings key holding the code page of saved files, for files that older Windows tools
    // must read (1252, for one). Absent: the system's default.
    static constexpr const char* kCodePageKey = "Save/CodePage";

    // The dialog opens over parent. logText is read when the file is written, after the dialog,
    // so records that came meanwhile are saved too. savePath is offered in the dialog and takes
    // the path written.
    CSaveLogCommand(QWidget* parent, const std::u16string& logText, QString& savePath);
    // false when nothing was chosen (cancelled, or the code page setting is not available).
    bool Run();

    // The file written for a chosen name: ".txt" is appended unless the name already ends in
    // it, in any letter case, so saving to the remembered path writes that same file again.
    static QString FileNameFor(const QString& chosen);

private:
    bool ReadCodePage(unsigned& codePage) const;
    bool AskFileName(QString& chosen) const;
    void Write(const QString& path, unsigned codePage) const;
    void Tell(const QString& text, const QString& details) const;

    QWidget* m_parent;
    const std::u16string& m_logText;
    QString& m_savePath;
};

}  // namespace veltro
