// The peripheral I/O image: its main is Vorio's start-up, which never
// returns (see peripheral_io/core/service_loop.h).
#include <stdint.h>

#include "peripheral_io/core/service_loop.h"
#include "ziv/ktr.h"

namespace {

// Vorio binds the ktr recorder weakly (peripheral_io/core/ktr_calls.h), and
// a weak reference alone does not take the recorder out of the kernel's
// archive: this image carries it, so it names it here.
void linkKtrRecorder() {
    static const void* volatile linked[4];
    linked[0] = reinterpret_cast<const void*>(&ZIV_ktr_init);
    linked[1] = reinterpret_cast<const void*>(&ZIV_ktr_set_time_type);
    linked[2] = reinterpret_cast<const void*>(&_ziv_ktr_record);
    linked[3] = &ZIV_dev_ktr_mbi;
}

}  // namespace

int main() {
    linkKtrRecorder();
    vorio::vorioMain();
}

// Start-up's zero-fill pass needs no platform step of its own here.
extern "C" uint32_t ZIV_platform_clear_zerofill(void) { return 0; }
