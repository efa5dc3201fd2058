// The image's main: the patch values (board id and chip revision among
// them), the platform start, the hello, then "main" gets out of the way for
// good. This chip's tables hold no board- or revision-dependent words and
// no alternative tables: boards change nothing, the revision only the
// domain callback's sequences.
#include "powermgmt/core/core_internal.h"
#include "powermgmt/core/zura.h"
#include "ziv/abort.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"

namespace {
constexpr uint32_t kLogLevel = 1;
constexpr uint32_t kStartedLine = 4465;
}  // namespace

void zura_main() {
    zura_patch_copy();
    zura_platform_init();
    zura_host_hello();
    _ziv_log(kLogLevel, "main", kStartedLine, "Zura started");
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
    ZIV_abort("Exit");
}
