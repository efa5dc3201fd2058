// BrqAPToLyxService: the host brightness framework's property service. Its
// one property, "backlight-calibration-parameters", is read from the
// platform expert each time, where the brightness model publishes it; the
// host reaches it through the framework's plain endpoint client.
#pragma once
#include "display/runtime/service/qumb_service.h"

class BrqAPToLyxService : public QumbService {
    QUMB_DECLARE_CLASS(BrqAPToLyxService)
public:
    explicit BrqAPToLyxService(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    QumbObject* copyProperty(const QumbObject* key, QumbService* requester) override;
    using QumbService::copyProperty;
};
