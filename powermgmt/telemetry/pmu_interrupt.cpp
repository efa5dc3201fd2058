// The PMU's sample interrupt. Its handler masks the line and signals the
// device's event source; the action, in thread context (an SPMI transfer
// may not run in an interrupt), reads and acknowledges the device's status,
// samples the rows it names and unmasks the line.
#include "kernel/dev/intc.h"
#include "powermgmt/telemetry/telemetry_internal.h"
#include "ziv/interrupts.h"

namespace {

struct pmu_line {
    _ziv_device* intc;  // null: the kernel's own controller
    uint32_t identifier;
    bool attached;
    _ziv_device* driver;
    _ziv_eventsource source;
};
pmu_line g_line;

void set_line(bool on) {
    if (!g_line.attached) return;
    if (g_line.intc) {
        ZIV_DEVICE_METHOD(g_line.intc, ZIV_INTC_ENABLE, ziv_intc_enable_t)(g_line.intc, g_line.identifier, on);
    } else if (on) {
        ZIV_interrupt_enable(g_line.identifier);
    } else {
        ZIV_interrupt_disable(g_line.identifier);
    }
}

// The level stays up until the action acknowledges it: masked till then.
void line_interrupt(void*) {
    set_line(false);
    ZIV_eventsource_signal(&g_line.source);
}

uint32_t device_action(void*) {
    pm_telemetry_rows_due(pm_pmu_irq_status(g_line.driver));
    set_line(true);
    return 0;
}

}  // namespace

void pm_pmu_interrupt_setup(_ziv_device* driver, _ziv_workloop* workloop) {
    g_line = pmu_line{};
    g_line.driver = driver;
    ZIV_eventsource_init(&g_line.source, device_action, nullptr);
    if (workloop) ZIV_workloop_add(workloop, &g_line.source);
}

uint32_t pm_pmu_attach_line(_ziv_device* intc, uint32_t identifier) {
    ziv_status_t status;
    if (intc) {
        status = ZIV_DEVICE_METHOD(intc, ZIV_INTC_ATTACH, ziv_intc_attach_t)(intc, identifier, line_interrupt, nullptr);
    } else {
        status = ZIV_interrupt_attach(identifier, line_interrupt, nullptr);
    }
    if (status != 0) return status;
    g_line.intc = intc;
    g_line.identifier = identifier;
    g_line.attached = true;
    set_line(true);
    return 0;
}
