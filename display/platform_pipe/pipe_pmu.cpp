// The power-management data the microcontroller accumulates lives across
// power cycles in the SMC's 'DCAL' key: read with each configuration of
// the microcontroller, written back as its records arrive (at most once a
// second, off the gate's caller) and when normal mode ends.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/service/display_service.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/platform/qumb_smc_service.h"

using namespace GLB;

QumbSMCService* UPPipeLyx_Vardon::smc_service() const {
    if (smc_) return smc_;
    CorvaneLyxDisplayService* service = CorvaneLyxDisplayService::service();
    return service ? qumb_cast<QumbSMCService>(service->smcService()) : nullptr;
}

uint32_t UPPipeLyx_Vardon::write_pmu_data_sync(const uint8_t* record, uint32_t length) {
    QumbSMCService* smc = smc_service();
    if (smc) return smc->writeKey(fourcc("DCAL"), record, length);
    GLB_LOG("GLB: SMC Service not matched - cannot enable gpio from Lyx!\n");
    return kSmcNotMatched;
}

// A reset is a known state: the zeros are saved even before any reading.
uint32_t UPPipeLyx_Vardon::reset_charge_state() {
    pmu_.value1 = pmu_.value2 = pmu_.stamp = 0;
    pmu_.value3 = 0;
    pmuKnown_ = true;
    return save_pmu_data(true);
}

uint32_t UPPipeLyx_Vardon::save_pmu_data(bool synchronous) {
    if (!pmuKnown_) return kNotNow;
    if (synchronous) {
        uint8_t record[kPmuRecordBytes] = {};
        const uint32_t stamp[2] = {uint32_t(pmu_.stamp >> 32), uint32_t(pmu_.stamp)};
        memcpy(record, &pmu_.value1, 8);
        memcpy(record + 8, &pmu_.value2, 8);
        memcpy(record + 16, stamp, 8);
        memcpy(record + 24, &pmu_.value3, 4);
        const uint32_t status = write_pmu_data_sync(record, sizeof record);
        if (status && status != kSmcNotMatched) {
            GLB_LOG("GLB save_pmu_data: pmu ram access write error (%x)\n", status);
            GLB_LOG("%s: save_pmu_data failed with 0x%x\n", "save_pmu_data", status);
        }
        return status;
    }
    UPAsynchronousScheduler* worker = owner_ ? owner_->low_scheduler() : nullptr;
    if (!worker) return kAbsent;
    // The pipeline holds its pipe: one reference keeps both.
    owner_->retain();
    auto save = [](uint64_t pipeline, uint64_t pipe, uint64_t, uint64_t) {
        auto* up = reinterpret_cast<UnifiedPipeline*>(uintptr_t(pipeline));
        auto* self = reinterpret_cast<UPPipeLyx_Vardon*>(uintptr_t(pipe));
        up->inGate([self] { return self->save_pmu_data(true); });
        up->release();
    };
    UPAsynchronousScheduler::ArgumentID id;
    const uint32_t status =
        worker->startThreadWithAction(save, &id, uint64_t(uintptr_t(owner_)), uint64_t(uintptr_t(this)));
    if (status) {
        GLB_LOG("%s: startThreadWithAction failed with 0x%x\n", "save_pmu_data", status);
        owner_->release();
    }
    return status;
}
