#pragma once
// The File Save command: asks for a file name and writes the log text to that file.

#include <QString>

namespace veltro {

class CVeltroView;

class CSaveLogCommand {
public:
    // Settings key holding the code page of saved files, for files that older Windows tools
    // must read (1252, for one). Absent: the system's default.
    static constexpr const char* kCodePageKey = "Save/CodePage";

    explicit CSaveLogCommand(CVeltroView& view);
    void Run();

    // The file written for a chosen name: ".txt" is appended unless the name already ends in
    // it, in any letter case, so saving to the remembered path writes that same file again.
    static QString FileNameFor(const QString& chosen);

private:
    bool ReadCodePage(unsigned& codePage) const;
    bool AskFileName(QString& chosen) const;
    void Write(const QString& path, unsigned codePage) const;
    void Tell(const QString& text, const QString& details = {}) const;

    CVeltroView& m_view;
};

}  // namespace veltro
