// The on-body detector as a motion registry object on "zma": command 12's
// parameters, the features of every 100 Hz analysis window of the motion
// state's views, and after each window the decision, published on the
// on-body channel ("zma" sends it as packet 13).
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/on_body.h"
#include "alwayson/motion/core/channels.h"
#include "alwayson/motion/core/registry.h"

class MtqOnBodyObject final : public MtqRegistryEntry {
public:
    void start(RunLoop* zma, MtqQelService* service) override;

    MtqOnBodyDetector detector;

private:
    // The features, then the decision on "zma" through the window channel.
    struct Listener final : MtqSpectrumListener {
        MtqOnBodyObject* owner = nullptr;
        bool acceptsRate(uint32_t rate) override { return owner->detector.acceptsRate(rate); }
        bool wantsWindowed(uint32_t rate) override { return owner->detector.wantsWindowed(rate); }
        void onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z,
                       const float* sum) override;
    };
    static uint32_t onParameters(void* self, RunLoopEventSource*);
    static uint32_t onWindow(void* self, RunLoopEventSource*);

    MtqQelService* service_ = nullptr;
    bool linked_ = false;
    Listener listener_;
    MtqDispatcher window_;
    MtqNotifyClient trigger_{&window_};
    MtqMailboxClient<kMtqOnBodyParamBytes> parameters_{nullptr};  // bound to "zma"'s channel at start
};
