#pragma once
// What the main frame needs of the one view it holds: besides the widget and its initial
// update, what the connection tells the front end.

#include "connection/ConnectionObserver.h"

class QWidget;

namespace veltro {

class IFrameView : public IConnectionObserver {
public:
    virtual QWidget* Widget() = 0;
    // Runs once, after the frame and the view's controls exist.
    virtual void OnInitialUpdate() = 0;

protected:
    ~IFrameView() = default;
};

}  // namespace veltro
