/*
 * Scores a DisplayPort device for the service classes that can drive it and creates an instance of
 * a given class. Two probes divide devices by the revision byte read from DPCD, while the third
 * compares branch properties, and each creator attaches a new service to the provider. The
 * adapter's class also adds a flag to the transport its device reports.
 */
#include "display/dp/service/lyx_dp_service_variants.h"

#include <string.h>

#include "display/dp/device/lyx_dp_device.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/object/qumb_values.h"

QUMB_DEFINE_CLASS(LyxDP13Service, LyxDPService)
QUMB_DEFINE_CLASS(LyxDPLegacyDualDVIService, LyxDPService)

namespace {

constexpr const char* kSource = "LyxDPService";

// DPCD_REV of a DisplayPort device, or -1.
int revision(QumbService* provider) {
    LyxDPDevice* device = qumb_cast<LyxDPDevice>(provider);
    uint8_t rev = 0;
    // A wrong provider type and a failed read both give -1, which lies outside the ranges of both
    // revision probes, so each scores 0.
    if (!device || device->readDPCD(0x000, &rev, 1, kLyxDPRetryBudgetMs)) return -1;
    QUMB_DEBUG(kSource, "[Qumb]version: %x", rev);
    return rev;
}

template <class T>
QumbService* create(QumbService* provider) {
    T* service = new T();
    QumbService* started = provider ? provider->attachClient(service, nullptr) : nullptr;
    // If attaching fails or there is no provider, the new service's reference is dropped here and
    // the caller gets null.
    if (!started) service->release();
    return started;
}

}  // namespace

uint32_t LyxDPServiceProbe(QumbService* provider, void*) {
    int rev = revision(provider);
    // Revision 0x13 scores 1 here and 0 in the 1.3 probe; 0x14 scores 0 here and 10 there.
    return rev >= 0 && rev < 0x14 ? 1 : 0;
}

uint32_t LyxDP13ServiceProbe(QumbService* provider, void*) { return revision(provider) >= 0x14 ? 10 : 0; }

uint32_t LyxDPLegacyDualDVIServiceProbe(QumbService* provider, void*) {
    if (!qumb_cast<LyxDPDevice>(provider)) return 0;
    QumbObject* id = provider->copyProperty("BranchDeviceID");
    QumbObject* oui = provider->copyProperty("BranchIEEEOUI");
    // The casts borrow the copied properties, so both are released only after the comparison. A
    // missing or wrongly typed property scores 0.
    QumbString* idString = qumb_cast<QumbString>(id);
    QumbNumber* ouiNumber = qumb_cast<QumbNumber>(oui);
    bool adapter = idString && strcmp(idString->getCStringNoCopy(), kLyxDPDualDVIAdapterID) == 0;
    uint32_t score = adapter && ouiNumber && ouiNumber->getValue() == kLyxDPAdapterOUI ? 100 : 0;
    qumb_release(id);
    qumb_release(oui);
    return score;
}

QumbService* LyxDPServiceCreate(QumbService* provider, void*) { return create<LyxDPService>(provider); }
QumbService* LyxDP13ServiceCreate(QumbService* provider, void*) { return create<LyxDP13Service>(provider); }
QumbService* LyxDPLegacyDualDVIServiceCreate(QumbService* provider, void*) {
    return create<LyxDPLegacyDualDVIService>(provider);
}

uint32_t LyxDPLegacyDualDVIService::getTransport(uint32_t location, uint32_t* flags) {
    uint32_t transport = dpDevice() ? dpDevice()->getTransport(location, flags) : 0;
    // Bit 0 is added to the flags the device filled in, keeping its other bits.
    if (flags && location == 2 && transport == 2) *flags |= 1;
    return transport;
}
