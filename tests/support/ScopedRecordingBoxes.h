#pragma once
// Message boxes of every layer recorded for as long as this object lives (GUI thread only).

#include "app/MessageBoxes.h"
#include "support/RecordingMessageBox.h"

namespace veltro::test {

class CScopedRecordingBoxes final : public CRecordingMessageBox {
public:
    CScopedRecordingBoxes() : m_scope(*this) {}

private:
    CScopedMessageBoxes m_scope;
};

}  // namespace veltro::test
