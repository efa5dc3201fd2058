// 'dvif': the driver package's identity for the host, two read-only
// texts: the package name with its version and build time (200) and the
// chip it drives (201).
#pragma once
#include "alwayson/audio/framework/node.h"
#include "alwayson/audio/framework/property_table.h"

namespace af {

class DriverInfoNode : public Node {
public:
    static constexpr uint32_t kPackageProperty = 200, kChipProperty = 201;
    DriverInfoNode();

private:
    PropertyStore<9> mStore;
    char mPackage[60] = {};
    char mChip[10] = {};
};

}  // namespace af
