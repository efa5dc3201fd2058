// The build profile of the camera device-model bases: one source tree,
// built for the camera firmware and for the neural-engine firmware, which
// carries its own copy. What differs is held here, selected by RUZ_BUILD
// (the framework build the library is compiled against).
#pragma once
#include <stdint.h>

enum eDeviceProfile : uint32_t {
    eDeviceProfileCamera = 1,
    eDeviceProfileNeuralEngine = 3,
};

struct sDeviceProfile {
    eDeviceProfile profile;
    // The chip-identification register ChipIDGet reads: the camera reads the
    // ISP's, the neural engine its own (the engine's control block).
    uint64_t chipIdRegister;
    // Unit of IspTimestampFrequency: false Hz (camera), true MHz.
    bool frequencyInMHz;
    // Interrupt sources with handler records in CConfigDrv (the neural
    // engine accepts only source 0).
    uint32_t interruptSources;
};

inline constexpr sDeviceProfile kDeviceProfileCamera = {eDeviceProfileCamera, 0x22B800000ull, false, 99};
inline constexpr sDeviceProfile kDeviceProfileNeuralEngine = {eDeviceProfileNeuralEngine, 0x26B840000ull, true, 1};

inline constexpr const sDeviceProfile& deviceProfile(uint32_t build) {
    return build == 3 ? kDeviceProfileNeuralEngine : kDeviceProfileCamera;
}
#ifdef RUZ_BUILD
inline constexpr const sDeviceProfile& kDeviceProfile = deviceProfile(RUZ_BUILD);
#endif
