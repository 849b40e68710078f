#include "ui/sessions/ClinicSettings.h"

#include <QSettings>

namespace veltro {
namespace {

const QString kSettingsName = QStringLiteral("veltro");
const QString kProtocolKey = QStringLiteral("Clinic/Protocol");
const QString kCutOffKey = QStringLiteral("Clinic/CutOff");

}  // namespace

ClinicChoices ReadClinicChoices() {
    const QSettings settings(kSettingsName, kSettingsName);
    ClinicChoices choices;
    const std::string protocol = settings.value(kProtocolKey).toString().toStdString();
    choices.protocol = GripProtocolFromKey(protocol).value_or(GripProtocol::MeanOfThree);
    const std::string cutOff = settings.value(kCutOffKey).toString().toStdString();
    if (const GripCutOff* known = GripCutOffByKey(cutOff)) {
        choices.cutOff = known;
    }
    return choices;
}

void SaveClinicChoices(const ClinicChoices& choices) {
    QSettings settings(kSettingsName, kSettingsName);
    settings.setValue(kProtocolKey, QString::fromUtf8(GripProtocolKey(choices.protocol).data()));
    settings.setValue(kCutOffKey,
                      QString::fromUtf8(choices.cutOff->key.data(),
                                        static_cast<qsizetype>(choices.cutOff->key.size())));
}

}  // namespace veltro
