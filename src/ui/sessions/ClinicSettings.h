#pragma once
// The clinic's choices, kept in the settings file so that every station of the clinic can be
// given the same: [Clinic] Protocol=mean3|best and CutOff=EWGSOP2|AWGS2019|FNIH.

#include "analysis/GripCutOffs.h"
#include "analysis/GripProtocol.h"

namespace veltro {

struct ClinicChoices {
    GripProtocol protocol = GripProtocol::MeanOfThree;
    const GripCutOff* cutOff = &DefaultGripCutOff();
};

// The defaults for a key that is missing or holds something else.
ClinicChoices ReadClinicChoices();
void SaveClinicChoices(const ClinicChoices& choices);

}  // namespace veltro
