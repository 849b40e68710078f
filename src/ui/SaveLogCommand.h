#pragma once
// Saves the log text to a file the operator picks.

namespace veltro {

class CVeltroView;

class CSaveLogCommand {
public:
    explicit CSaveLogCommand(CVeltroView& view);
    void Run();

private:
    CVeltroView& m_view;
};

}  // namespace veltro
