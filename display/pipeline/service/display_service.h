// CorvaneLyxDisplayService: the service-tree node that hosts framebuffer 0.
// Its start builds the driver workloop "glb_driver", the pipeline object
// and the scheduler "glb_lyx_disp_serv", on which the host link's start-up
// waits for the host. Its endpoint client takes the boot loader's display
// requests once the pipeline has started.
#pragma once
#include <stdint.h>

#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/regstream/register_stream.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/runtime/endpoint/qumb_endpoint.h"
#include "display/runtime/system/qumb_system_service.h"

class UPPipeLyx_Vardon;
namespace GLB {
class LyxDisplayInterface;
class LyxPowerManager;
class LyxVelboInterface;
}  // namespace GLB

class CorvaneLyxDisplayService : public QumbDTService {
    QUMB_DECLARE_CLASS(CorvaneLyxDisplayService)
public:
    static constexpr uint32_t kDriverStack = 16384, kDriverPriority = 16;
    static constexpr uint32_t kSchedulerStack = 4096, kSchedulerPriority = 16;
    // This board's display register space.
    static constexpr uint64_t kDisplayRegisters = 0x230000000ull, kDisplayRegisterBytes = 0x3000000;

    explicit CorvaneLyxDisplayService(QumbDictionary* properties) : QumbDTService(properties) {}
    bool start(QumbService* provider) override;
    void free() override;
    static constexpr uint32_t kResourcePublished = 0x40004001, kHeadless = 0x40004000;
    // A resource the host published (its name as the argument) goes to the
    // pipeline's loader; a headless request (its parameter as the
    // argument) is taken only where the display link allows it.
    void message(uint32_t type, void* argument, QumbService* sender) override;

    // The running service (null before its start).
    static CorvaneLyxDisplayService* service();
    bool started() const { return __atomic_load_n(&started_, __ATOMIC_ACQUIRE); }
    // The node the service was started on: its properties are the
    // firmware's own device-tree properties of the display.
    QumbService* provider() const { return provider_; }
    GLB::Glassboard* pipeline() const { return pipeline_; }
    QumbService* powerManager() const { return pmgr_; }
    QumbService* smcService() const { return smc_; }
    GLB::LyxVelboInterface* velbo() const { return velbo_; }
    GLB::LyxPowerManager* displayPowerManager() const { return power_; }

private:
    bool start_display(QumbService* provider);
    void load_resource(const char* name);
    bool build_pipeline();
    // The platform pipe booted on the display registers; null (logged)
    // when it does not boot: the pipeline then runs without one.
    UPPipeLyx_Vardon* boot_pipe();
    void destroy_pipeline();
    // False when no notifier could be made.
    bool watch(QumbServiceNotification** slot, QumbService** service, const QumbClassRecord* record, const char* name);

    uint8_t started_ = 0;
    QumbService* provider_ = nullptr;
    QumbService* pmgr_ = nullptr;
    QumbService* smc_ = nullptr;
    QumbServiceNotification* pmgrNotifier_ = nullptr;
    QumbServiceNotification* smcNotifier_ = nullptr;
    GLB::Glassboard* pipeline_ = nullptr;
    UPPipeLyx_Vardon* pipe_ = nullptr;
    GLB::RegisterMap registers_ = {};
    CorvaneRegisterStream stream_;
    GLB::UPAsynchronousScheduler* scheduler_ = nullptr;
    GLB::LyxDisplayInterface* display_ = nullptr;
    GLB::LyxVelboInterface* velbo_ = nullptr;
    GLB::LyxPowerManager* power_ = nullptr;
};

// The display service's endpoint client: boot-loader packets (type 0xC0)
// reach it once the pipeline has started.
class CorvaneLyxDisplayServiceEPClient : public QumbEndpointInterfaceClientBase {
    QUMB_DECLARE_CLASS(CorvaneLyxDisplayServiceEPClient)
public:
    static constexpr uint32_t kBootLoaderPacket = 0xC0;
    explicit CorvaneLyxDisplayServiceEPClient(QumbDictionary* properties)
        : QumbEndpointInterfaceClientBase(properties) {}
    void handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                       uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) override;
};
