// The lens test script under the fuzzing engine: an input's first byte
// chooses a load or an append, the rest is the script's text, laid in the
// host's shared window and loaded as the host's data file would be, then
// played to its end. Whatever the script holds, the load reads only its bytes,
// never adds more commands than it has lines, and a started script stops
// after one pass over its commands.
#include <string.h>

#include "camera/foundation/device/system_configurator.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/tests/camera_fuzz.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/vm.h"

namespace {

constexpr uint64_t kShared = 0x0E000000ull, kSharedBytes = 0x20000;

struct Rig {
    Rig() : drv("LensDrv0", nullptr, nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr}, 0, 1000, nullptr) {
        const uint64_t page = ZIV_mmu_page_for_address(kShared);
        if (ZIV_mmu_virt_to_phys(page) == ~0ull)
            ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kSharedBytes), ZIV_VM_ATTR_IMAGE_DATA);
        CSystemConfigurator::hostSharedBase = kShared;
        CSystemConfigurator::hostSharedSize = kSharedBytes;
    }
    void run_one(const uint8_t* data, size_t size) {
        if (size < 1) return;
        const bool append = data[0] & 1;
        const size_t n = size - 1 < kSharedBytes ? size - 1 : kSharedBytes;
        // The text at the window's end: a read past it leaves the window.
        const uint64_t at = kShared + kSharedBytes - n;
        memcpy(reinterpret_cast<void*>(at), data + 1, n);
        size_t lines = 1;
        for (size_t i = 1; i <= n; ++i) lines += data[i] == '\r' || data[i] == '\n' || data[i] == 0;
        const uint32_t before = drv.ScriptCount();
        const int r = drv.CmdAFTestScriptSet(0, n, static_cast<uint32_t>(at), append, false);
        if (r == 0 && drv.ScriptCount() > (append ? before : 0) + lines)
            ziv_fuzz::fail("more commands than the script has lines");
        drv.PropertyAccess(1840, 1, true);
        for (uint32_t k = 0; k < drv.ScriptCount(); ++k) drv.RunAFTestScript(nullptr);
        if (drv.PropertyAccess(1840, 0, false) != 0) ziv_fuzz::fail("the script still runs after one pass");
        if (drv.ScriptCount() > 4096) drv.PropertyAccess(1840, 0, true);  // freed: appends do not grow for ever
    }
    CLensCtrlDrv drv;
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzRigInOneRun<Rig>(inputs, 2000000000, "an input's script did not end within its time");
}
