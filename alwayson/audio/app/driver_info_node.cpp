#include "alwayson/audio/app/driver_info_node.h"

#include <stdio.h>
#include <string.h>

namespace af {

DriverInfoNode::DriverInfoNode() : Node(&mStore) {
    setIdentity(fourcc("dvif"), fourcc("dvif"), 0);
    snprintf(mPackage, sizeof mPackage, "RadezAudioDrivers v4.2 (built %s %s)", __DATE__, __TIME__);
    strncpy(mChip, "Z5540", sizeof mChip - 1);
    defineExternal(kPackageProperty, mPackage, sizeof mPackage, kReadOnly);
    defineExternal(kChipProperty, mChip, sizeof mChip, kReadOnly);
}

}  // namespace af
