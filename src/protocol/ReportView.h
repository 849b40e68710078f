#pragma once
// What the packet decoder and the send queue need of the operator's view: the log text,
// the unit flag, the watchdog counter and the view's data exchange.

#include <cstdint>
#include <string_view>

namespace veltro {

class IReportView {
public:
    // Appends to the log text. Callers follow every change with UpdateData(false).
    virtual void AppendLogText(std::u16string_view text) = 0;
    virtual int UnitFlag() const = 0;  // 1 = kg, 0 = lb
    virtual void SetUnitFlag(int unitFlag) = 0;
    virtual void SetWatchdogCounter(std::uint32_t count) = 0;
    // true: controls into members; false: members into controls.
    virtual void UpdateData(bool saveAndValidate) = 0;

protected:
    ~IReportView() = default;
};

}  // namespace veltro
