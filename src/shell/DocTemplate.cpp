#include "shell/DocTemplate.h"

#include "app/MainFrame.h"
#include "ui/VeltroView.h"
#include "ui/ViewCommands.h"

namespace veltro {

std::unique_ptr<CMainFrame> CreateMainFrame(const CPortMap& portMap, ConnectionOptions options) {
    auto frame = std::make_unique<CMainFrame>(portMap, options);
    auto* view = new CVeltroView(frame.get());
    frame->SetActiveView(*view);
    view->OnInitialUpdate();
    CViewCommands::Install(*view);
    return frame;
}

CVeltroView* ActiveVeltroView(const CMainFrame& frame) {
    IFrameView* view = frame.GetActiveView();
    return view != nullptr ? dynamic_cast<CVeltroView*>(view) : nullptr;
}

}  // namespace veltro
