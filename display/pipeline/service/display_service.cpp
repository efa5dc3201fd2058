/*
 * Brings up the display on its service-tree node, then passes it messages and boot-loader packets.
 * start_display records the service in g_service, registers the link's callees and runs
 * build_pipeline, which makes the workloop, pipe, pipeline, interfaces and scheduler in that
 * order; when it returns false, destroy_pipeline takes down what was made. Resource messages reach
 * the pipeline through its gate, while packets are copied and served later on the global queue, so
 * handleCommand returns without waiting for the answer. g_service and the notifier slots are
 * shared between threads through atomic operations.
 */
#include "display/pipeline/service/display_service.h"

#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/props/prop_mgr.h"
#include "display/framebuffer/relay/platform_function.h"
#include "display/pipeline/rpc/pipe_rpc.h"
#include "display/pipeline/service/display_interface.h"
#include "display/pipeline/service/power_manager.h"
#include "display/pipeline/service/velbo_interface.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/service/qumb_service.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "display/runtime/startup/patch_records.h"
#include "kernel/dev/intc.h"
#include "display/runtime/platform/pmgr_service.h"
#include "display/runtime/platform/qumb_smc_service.h"

QUMB_DEFINE_CLASS(CorvaneLyxDisplayService, QumbDTService)
QUMB_DEFINE_CLASS(CorvaneLyxDisplayServiceEPClient, QumbEndpointInterfaceClientBase)

namespace {
// Holds no reference: start_display sets it, and free clears it before the object goes.
CorvaneLyxDisplayService* g_service = nullptr;

// The host link's start-up, on the service's scheduler: it waits there
// until the host has acknowledged the link.
void link_start_job(uint64_t, uint64_t, uint64_t, uint64_t) {
    // A failure ends with this log line: build_pipeline has only queued the job and does not see
    // its status.
    uint32_t status = link_setup();
    if (status) QUMB_LOG(kQumbLogError, "ap_link", "ap_link: init failed with 0x%x\n", status);
}
}  // namespace

CorvaneLyxDisplayService* CorvaneLyxDisplayService::service() { return __atomic_load_n(&g_service, __ATOMIC_ACQUIRE); }

// The result of start_display is not passed on, so a node whose pipeline could not be built still
// starts. Callers have to test pipeline() for null rather than rely on a true result here.
bool CorvaneLyxDisplayService::start(QumbService* provider) {
    start_display(provider);
    return QumbDTService::start(provider);
}

// A publication of `record`'s class is kept in `*service`; the notifier
// goes once it has served, at once when the service was there already.
bool CorvaneLyxDisplayService::watch(QumbServiceNotification** slot, QumbService** service,
                                     const QumbClassRecord* record, const char* name) {
    GLB_LOG("GLB: addNotification( %s, Publish )\n", name);
    QumbServiceNotification* notifier = QumbService::addNotification(
        QumbServiceNotification::Publish,
        [slot, service, record, name](uint32_t, QumbService* published, QumbServiceNotification* n) {
            // A publication of another class changes nothing, so the watch stays in place for the
            // right one.
            if (!published || !published->castToClass(record)) return false;
            GLB_LOG("GLB: %s published\n", name);
            // The service is stored before the slot is emptied. The registering thread works the
            // other way round, slot first and then a second look at the service, and whichever
            // side gets the notifier out of the slot by exchange releases it.
            __atomic_store_n(service, published, __ATOMIC_RELEASE);
            n->remove();
            if (__atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL) == n) n->release();
            return true;
        });
    if (!notifier) return false;
    if (__atomic_load_n(service, __ATOMIC_ACQUIRE)) {
        notifier->release();  // served during registration
    } else {
        // The service can be published between the check above and this store. The handler then
        // found an empty slot and released nothing, so the second check takes the notifier back
        // out and releases it here. If the handler emptied the slot first, the exchange gives null
        // and there is no second release.
        __atomic_store_n(slot, notifier, __ATOMIC_RELEASE);
        if (__atomic_load_n(service, __ATOMIC_ACQUIRE) && __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL))
            notifier->release();
    }
    return true;
}

bool CorvaneLyxDisplayService::start_display(QumbService* provider) {
    // Set before anything is built, so service() can return an object whose pipeline() is still
    // null.
    __atomic_store_n(&g_service, this, __ATOMIC_RELEASE);
    started_ = 0;
    // The second watch is tried only when the first notifier could be made. Start-up goes on
    // either way, so both service pointers can stay null.
    if (watch(&pmgrNotifier_, &pmgr_, PMGRService::classTypeName(), "PMGRService"))
        watch(&smcNotifier_, &smc_, QumbSMCService::classTypeName(), "SMCService");
    provider_ = provider;
    GLB_LOG("GLB: Provider value %p\n", static_cast<void*>(provider));
    UPPipeLyx_Vardon::register_host_entries();
    GLB::LyxPowerManager::registerCallees();
    const bool built = build_pipeline();
    auto* unified = static_cast<GLB::UnifiedPipeline*>(pipeline_);
    // Made even after a failed build, because "A500" and "A501" abort when no power manager is
    // registered for the link's instance. The pipeline is passed only when the build succeeded,
    // since destroy_pipeline releases it just below; the instance ID is 0 when no pipeline object
    // exists at all.
    power_ = new GLB::LyxPowerManager();
    power_->init(unified ? unified->instanceId() : 0, built ? unified : nullptr);
    if (!built) {
        destroy_pipeline();
        link_register_power_callbacks();  // the link still follows power transitions
        return false;
    }
    return true;
}

// Returns false at the first step that fails and leaves what it made in the members for
// destroy_pipeline. The workloop is the exception: it is a local, so it is released here on both
// paths.
bool CorvaneLyxDisplayService::build_pipeline() {
    auto* workloop = new GLB::UPWorkloop();
    if (!workloop->init("glb_driver", nullptr, kDriverStack, kDriverPriority)) {
        workloop->release();
        GLB_LOG("%s: Could not allocate WorkLoop. Bailing out.\n", "start_display");
        return false;
    }
    GLB::registerFramebufferCallees();
    GLB::UnifiedPipeline::registerPipelineCallees();
    GLB::registerPipeRpcCallees();
    GLB::registerPropertyCallees();
    GLB::registerPlatformFunctionCallees();
    pipe_ = boot_pipe();
    auto* unified =
        GLB::UnifiedPipeline::withInstance(GLB::InstanceTracker::nextFramebufferId(), pipe_, &stream_, workloop);
    pipeline_ = unified;
    workloop->release();  // the pipeline holds it
    // attach takes the pipeline as an argument, so it can only follow withInstance. A failure is
    // logged and the build goes on.
    if (unified && pipe_ && !pipe_->attach(unified, &stream_, ZIV_dev_wrapper_icu))
        GLB_LOG("%s: the pipe's interrupts are not set up\n", "start_display");
    if (!unified || !unified->init_velbo()) {
        GLB_LOG("%s: Could not initialize UnifiedPipeline. Bailing out.\n", "start_display");
        return false;
    }
    // The release store pairs with the acquire load in started(): a thread that reads 1 also sees
    // pipeline_ and pipe_. velbo_ is assigned later and is not covered by it.
    __atomic_store_n(&started_, 1, __ATOMIC_RELEASE);
    display_ = new GLB::LyxDisplayInterface(unified);
    velbo_ = new GLB::LyxVelboInterface();
    if (!velbo_->init(display_)) {
        GLB_LOG("%s: Could not initialize LyxVelboInterface. Bailing out.\n", "start_display");
        return false;
    }
    scheduler_ = new GLB::UPAsynchronousScheduler();
    if (!scheduler_->init("glb_lyx_disp_serv", 0, kSchedulerStack, kSchedulerPriority)) {
        GLB_LOG("%s: Could not initialize AsyncScheduler. Bailing out.\n", "start_display");
        return false;
    }
    // The link's start-up is queued last, when the callees are registered and the power sources
    // set. If it cannot be queued, the build counts as failed and everything above is taken down
    // again.
    link_set_power_sources(pipeline_->local_power_source()->kernelEventSource(),
                           pipeline_->remote_power_source()->kernelEventSource());
    GLB::UPAsynchronousScheduler::ArgumentID id = 0;
    return scheduler_->createArgumentEntry(link_start_job, &id, 0, 0, 0, 0) == 0;
}

// The display register space, written directly: the pipe stays in its
// automatic mode, which the register-DMA engine does not take part in.
UPPipeLyx_Vardon* CorvaneLyxDisplayService::boot_pipe() {
    // registers_ and stream_ are members and not locals because the stream keeps a pointer to the
    // map and the pipeline is handed a pointer to the stream.
    registers_ = {kDisplayRegisters, kDisplayRegisterBytes};
    stream_.window = kDisplayRegisters;
    stream_.registerMap = &registers_;
    stream_.direct = 1;
    // One byte longer than the patch value and zero-filled, so the name is terminated even when
    // the value uses all its bytes.
    char target[sizeof _lyx_patch_dspT.value.b + 1] = {};
    for (size_t i = 0; i < sizeof _lyx_patch_dspT.value.b; ++i) target[i] = char(_lyx_patch_dspT.value.b[i]);
    UPPipeLyx_Vardon::Platform platform;
    platform.targetName = target;
    auto* pipe = new UPPipeLyx_Vardon();
    // The pipeline's start-up steps these are: their lines are its own.
    if (!pipe->init(platform)) GLB_LOG("%s: init failed\n", "init_velbo");
    else if (pipe->did_boot(&stream_)) return pipe;
    else GLB_LOG("%s did boot failed\n", "start_hardware_velbo_gated");
    GLB_LOG("%s: the pipe did not boot; the pipeline runs without it\n", "start_display");
    pipe->release();
    return nullptr;
}

// Can follow a build that stopped at any step, so each member may be null. Users go before what
// they use: velbo_ was given display_, display_ was given the pipeline, and the pipe is detached
// while the pipeline it was attached to still exists.
void CorvaneLyxDisplayService::destroy_pipeline() {
    if (scheduler_) scheduler_->release();
    scheduler_ = nullptr;
    delete velbo_;
    velbo_ = nullptr;
    delete display_;
    display_ = nullptr;
    if (pipe_) {
        pipe_->detach();
        pipe_->release();
    }
    pipe_ = nullptr;
    if (pipeline_) pipeline_->release();
    pipeline_ = nullptr;
}

namespace {
// Resources the pipeline loads by name.
constexpr const char* kResources[] = {
    "primary-calibration-matrix",
    "backlight-calibration-parameters",
    "display-backlight-compensation-v1",
    "gamma-calibration-lut",
    "twod-uc-compensation",
    "display-data-kqwt",
    "display-temp-compensation",
    "vcom-uniformity-compensation",
    "color-accuracy-index",
    "vbatt-current",
    "bics-param-set",
    "vemb-t0-data",
};
constexpr char kPanelParameterPrefix[] = "ovrel";
}  // namespace

// Needs a non-null pipeline_ and name, which message() checks. Names outside the table and the
// panel prefix are dropped without a log line.
void CorvaneLyxDisplayService::load_resource(const char* name) {
    auto* unified = static_cast<GLB::UnifiedPipeline*>(pipeline_);
    const bool announced = !strcmp(name, "bics-param-set") || !strcmp(name, "vemb-t0-data");
    // sizeof counts the terminator, so 6 - 1 = 5 characters are compared and any name that begins
    // with "ovrel" matches.
    const bool panelSet = strncmp(name, kPanelParameterPrefix, sizeof kPanelParameterPrefix - 1) == 0;
    bool known = panelSet;
    for (const char* r : kResources) known = known || !strcmp(r, name);
    if (!known) return;
    if (announced || panelSet) GLB_LOG("GLB: %s loading!\n", name);
    // The whole panel family shares one loader: "ovrel" with any ending loads "bics-param-set".
    const char* loader = panelSet ? "bics-param-set" : name;
    const bool loaded = unified->inGate([unified, loader] { return uint32_t(unified->load_resource(loader)); });
    if (loaded) return;
    if (panelSet) GLB_LOG("GLB: BICS BOE param reload failed!\n");
    else GLB_LOG("GLB: %s load failed!\n", name);
}

// What `argument` holds depends on the type: a string object for a published resource, a plain
// integer in the pointer for a headless request. Every message, handled here or not, goes on to
// the base class.
void CorvaneLyxDisplayService::message(uint32_t type, void* argument, QumbService* sender) {
    if (type == kResourcePublished && pipeline_) {
        auto* name = qumb_cast<QumbString>(static_cast<QumbObject*>(argument));
        if (name && name->getCStringNoCopy()) load_resource(name->getCStringNoCopy());
    } else if (type == kHeadless) {
        const unsigned long param = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(argument));
        // The provider's display-link byte: this board's provider has no
        // link configuration word, so it reads 0.
        const uint32_t link = 0;
        if (param && link && pipeline_) {
            GLB_LOG("GLB: CorvaneLyxDisplayService message: kLyxMessageTypeHeadless, param = %lu\n", param);
            GLB_LOG("GLB: Setting headless %d\n", 1);
            static_cast<GLB::UnifiedPipeline*>(pipeline_)->set_headless(true);
        } else {
            GLB_LOG("GLB: CorvaneLyxDisplayService ignored message: kLyxMessageTypeHeadless, param = %lu, mipi = %u\n",
                    param, link);
        }
    }
    QumbDTService::message(type, argument, sender);
}

void CorvaneLyxDisplayService::free() {
    // Cleared only if it still names this object, so a service started later keeps its place.
    if (service() == this) __atomic_store_n(&g_service, nullptr, __ATOMIC_RELEASE);
    // A watch still waiting must not reach a freed service.
    for (QumbServiceNotification** slot : {&pmgrNotifier_, &smcNotifier_}) {
        // Taking the notifier by exchange leaves the handler an empty slot, so the two cannot both
        // release it.
        if (QumbServiceNotification* n = __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL)) {
            n->remove();
            n->release();
        }
    }
    delete power_;
    power_ = nullptr;
    QumbDTService::free();
}

void CorvaneLyxDisplayServiceEPClient::handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command,
                                                     uint32_t type, uint64_t timestamp, const Qumb_iovec* vectors,
                                                     uint32_t count) {
    auto* display = qumb_cast<CorvaneLyxDisplayService>(getProvider());
    if (!display || !display->started()) return;  // no pipeline: no answer
    // Exactly one non-empty vector is accepted; a request split over several is refused.
    bool valid = type == kBootLoaderPacket && command && interface && count == 1 && vectors && vectors[0].base &&
                 vectors[0].length;
    if (valid && display->velbo()) {
        // A copy: the host's bytes may change under the request. Served
        // on the framework's global queue, answered there once.
        const uint32_t size = uint32_t(vectors[0].length);
        auto* copy = static_cast<uint8_t*>(malloc(size));
        if (!copy) {
            interface->completeCommand(command, GLB::LyxVelboInterface::kNoMemory, QumbAbsoluteTicks(), nullptr, 0);
            return;
        }
        memcpy(copy, vectors[0].base, size);
        GLB::LyxVelboInterface* velbo = display->velbo();
        // The interface must last until the queued block has answered; the block gives this
        // reference back.
        interface->retain();
        getGlobalQueue()->dispatchAsync([velbo, interface, command, copy, size] {
            velbo->dispatch(interface, command, copy, size);
            ::free(copy);
            interface->release();
            return true;
        });
        return;
    }
    if (type != kBootLoaderPacket) GLB_LOG("%s: Bad packet type %d\n", "validateInput", static_cast<int>(type));
    else GLB_LOG("%s: Bad pointers / sizes\n", "validateInput");
    GLB_LOG("%s: Bad packet!", "handleCommand");
    // A refused packet is left to the base class with its arguments unchanged.
    QumbEndpointInterfaceClientBase::handleCommand(interface, command, type, timestamp, vectors, count);
}
