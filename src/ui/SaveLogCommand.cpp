#include "SaveLogCommand.h"

#include "VeltroView.h"

namespace veltro {

CSaveLogCommand::CSaveLogCommand(CVeltroView& view) : m_view(view) {}

void CSaveLogCommand::Run() {
    // Saving arrives with the text file writer.
    (void)m_view;
}

}  // namespace veltro
