#pragma once
// The single-document template: the main frame with its one view, created together and
// brought up to the view's initial update.

#include <memory>

#include "connection/Connection.h"

namespace veltro {

class CMainFrame;
class CVeltroView;

std::unique_ptr<CMainFrame> CreateMainFrame(const CPortMap& portMap,
                                            ConnectionOptions options = {});

// The frame's active view as the operator form; nullptr when there is none.
CVeltroView* ActiveVeltroView(const CMainFrame& frame);

}  // namespace veltro
