#include "display/pipeline/platform/platform_helpers.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/service/display_service.h"
#include "ziv/boot_info.h"
#include "ziv/thread.h"

namespace GLB {

namespace {
constexpr uint32_t kBootInfoVersion = 3;
constexpr unsigned kReadyWaits = 1000;
constexpr int64_t kReadyWaitUs = 1000;
}  // namespace

bool bootArgsAllowed() {
    const volatile _ziv_boot_info_t* info = ZIV_boot_info();
    for (unsigned i = 0; info->ready != 1; ++i) {
        if (i == kReadyWaits) {
            GLB_LOG("GLB %s: boot information never became ready\n", "bootArgsAllowed");
            return false;
        }
        ZIV_scheduler_pause(kReadyWaitUs);
    }
    return info->version >= kBootInfoVersion && (info->flags & ZIV_BOOT_INFO_ARGS_ALLOWED);
}

bool getPropertyU32Array(const char* name, uint32_t maxWords, uint32_t* words, uint32_t* count) {
    CorvaneLyxDisplayService* service = CorvaneLyxDisplayService::service();
    if (!service || !name || !words) return false;
    QumbObject* value = service->copyProperty(name);
    auto* data = qumb_cast<QumbData>(value);
    bool found = data && data->getLength() != 0;
    if (found) {
        uint32_t bytes = data->getLength() < 4 * maxWords ? data->getLength() : 4 * maxWords;
        memcpy(words, data->getBytesNoCopy(), bytes);
        if (count) *count = bytes / 4;
    }
    qumb_release(value);
    return found;
}

bool powerGateName(uint32_t stage, bool external, uint32_t displayIndex, char* out, size_t size) {
    static const char* const kStages[] = {"power-gates-disp", "power-gates-len-disp", "power-gates-stg2-disp"};
    if (stage >= 3) return false;
    size_t base = strlen(kStages[stage]);
    size_t length = base + (external ? 3 : 0) + 1;
    if (!out || size < length + 1) return false;
    memcpy(out, kStages[stage], base);
    if (external) memcpy(out + base, "ext", 3);
    out[length - 1] = char('0' + (displayIndex ? displayIndex - 1 : 0));
    out[length] = 0;
    return true;
}

}  // namespace GLB
