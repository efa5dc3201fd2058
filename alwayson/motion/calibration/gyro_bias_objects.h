// The gyro bias registry objects: two estimations, one per temperature
// model (commands 4, 6 and the model's own, 10 or 22), and the reporter
// that sends the bias record to the host (packet 29, at most once a second)
// while command 21 asks for it.
#pragma once
#include <stdint.h>

#include "alwayson/motion/calibration/bias_estimation.h"
#include "alwayson/motion/core/registry.h"

template <typename Model, uint8_t LoadCode>
class MtqGyroBiasObject final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override { estimation.start(zma, service); }
    void command(const uint8_t* record) override {
        if (record[0] == 4) estimation.battery(record);
        else if (record[0] == 6) estimation.configure(record);
        else if (record[0] == LoadCode) {
            model.load(record);
            if (model.present) estimation.modelLoaded();
        }
    }

    Model model{&estimation.estimator};
    MtqEmbeddedBiasEstimation estimation{&model};
};
using MtqGyroBiasLinear = MtqGyroBiasObject<MtqLinearTemperatureModel, 10>;
using MtqGyroBiasTable = MtqGyroBiasObject<MtqTableTemperatureModel, 22>;

class MtqGyroBiasReporter final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;
    void command(const uint8_t* record) override;

private:
    static uint32_t onBias(void* self, RunLoopEventSource*);

    MtqQelService* service_ = nullptr;
    uint64_t lastSent_ = 0;
    uint8_t sentOnce_ = 0;
    MtqMailboxClient<kMtqBiasRecordBytes> client_{&mtq_channels::gyroBias};
};
