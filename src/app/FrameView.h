#pragma once
// What the main frame needs of the one view it holds.

#include "protocol/ReportView.h"

class QWidget;

namespace veltro {

class IFrameView : public IReportView {
public:
    virtual QWidget* Widget() = 0;
    // Runs once, after the frame and the view's controls exist.
    virtual void OnInitialUpdate() = 0;

protected:
    ~IFrameView() = default;
};

}  // namespace veltro
