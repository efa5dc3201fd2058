/*
 * Sends register images into the live windows of the depth engine and the refinement block. Both
 * copies take the same path: turn away a null packet list or image, read the live-owned words back
 * into the image, build the packet list over it, hand the list to the second PIO-DMA engine and
 * block on the driver's semaphore. The engine's callback gets the driver pointer back and signals
 * that semaphore, which ends the wait. A driver has one packet list and one semaphore, so its
 * copies must run one after another.
 */
#include "camera/hardware/depth_engine/pde_copy.h"

#include <string.h>

#include <new>

#include "camera/hardware/depth_engine/regs_update.h"
#include "camera/hardware/depth_engine/regs_update_gdr.h"
#include "framework/environment/environment.h"
#include "camera/hardware/engine/hw_resource.h"

#include "camera/hardware/engine/reg_config.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/device.h"

using namespace zuriri;

namespace {

constexpr uint32_t kTagMisc = 0x4D495343;  // 'MISC'

PIODMA_Generic_PacketHeader_u* allocPackets(uint32_t count) {
    return static_cast<PIODMA_Generic_PacketHeader_u*>(
        CIspHWRegConfigRidez::SharedAlloc(count * sizeof(PIODMA_Generic_PacketHeader_u), kTagMisc));
}

void freePackets(PIODMA_Generic_PacketHeader_u* p) {
    if (p && CSharedMemory::instance) CSharedMemory::instance->Free(p);
}

// Reads words first to last, both included, from the live window into the image, so that the send
// writes back what the window held and not the image's stale values. With first 1 and last 2 it
// takes offset + 4 and offset + 8; with 0 and 0 just the word at offset. The image is changed in
// place.
void mergeWords(zuririRegs_t* source, uint64_t live, uint32_t offset, uint32_t first, uint32_t last) {
    for (uint32_t w = first; w <= last; ++w) source->at(offset + 4 * w) = ZIV_reg_read32(live + offset + 4 * w);
}

// A completion left over from a copy that timed out must not end the
// next copy's wait early.
void drain(_ziv_semaphore* done) {
    while (ZIV_semaphore_try(done) == ZIV_ST_OK) {}
}

int submitAndWait(const char* who, const PIODMA_Generic_PacketHeader_u* list, uint32_t words, void* driver,
                  CPIODMA::Callback callback, _ziv_semaphore* done) {
    CPIODMA* engine = CPIODMA::pInstance2;
    // Must come before the submit: draining afterwards could swallow this copy's own completion,
    // and the wait would then run into its timeout.
    drain(done);
    if (!engine || engine->UpdatePIO(list, words, driver, callback, true) != 0) {
        RUZ_ERR(__FILE__, "%s: the PIO-DMA engine refused the register list\n", who);
        return kCopyRefused;
    }
    if (ZIV_semaphore_wait_timeout(done, kCopyWaitUs) != ZIV_ST_OK) {
        RUZ_ERR(__FILE__, "%s: register list not complete within %lld us\n", who, static_cast<long long>(kCopyWaitUs));
        return kCopyTimedOut;
    }
    return 0;
}

}  // namespace

// Failed allocations do not stop construction; the null members are caught later, for instance by
// the copies, which return kCopyNoMemory. Without a resource service mResourceUser stays -1, which
// the destructor takes as nothing to unregister.
CPDEDrv::CPDEDrv(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase),
      mUpdate(new (std::nothrow) RegsUpdate),
      mPackets(allocPackets(kPcePackets)),
      mUser(new (std::nothrow) RUUserParams{}) {
    ZIV_semaphore_init(&mDone);
    Reset();
    if (auto* service = static_cast<CIspHwResourceServiceRidez*>(CIspHwResourceService::instance)) {
        CIspHwResourceServiceRidez::_sUserRegInfo record{};
        memcpy(&record.tag, "FEDP", 4);
        mResourceUser = service->RegisterOneUser(record);
    }
}

CPDEDrv::~CPDEDrv() {
    delete mUpdate;
    if (CIspHwResourceService::instance && mResourceUser >= 0)
        static_cast<CIspHwResourceServiceRidez*>(CIspHwResourceService::instance)->UnRegisterOneUser(mResourceUser);
    freePackets(mPackets);
    ZIV_semaphore_uninit(&mDone);
    delete mUser;
}

// A null register set for the stage is reported as kCopyNoMemory, the same code as a missing
// RegsUpdate, and the window stays untouched.
int CPDEDrv::CopyToRegsPIODMA(zuririRegs_t* live, int stage, bool fromCache) {
    if (!mUpdate) return kCopyNoMemory;
    zuririRegs_t* source = mUpdate->GetRegisters(static_cast<RUStage>(stage), fromCache);
    if (!source) return kCopyNoMemory;
    return CopyToRegsPIODMA(live, source);
}

int CPDEDrv::CopyToRegsPIODMA(zuririRegs_t* live, zuririRegs_t* source) {
    if (!mPackets || !source) return kCopyNoMemory;
    const uint64_t window = reinterpret_cast<uintptr_t>(live);
    // Only blocks marked as channels have live-owned words, their words 1 and 2. The merge
    // precedes BuildPacketList so that the list is built over the merged image.
    for (const sBlock& b : kPceBlocks)
        if (b.channel) mergeWords(source, window, b.offset, 1, 2);
    BuildPacketList(mPackets, source, kPceBlocks, kPcePackets);
    return submitAndWait(Name(), mPackets, kPceListWords, this, &PCEPIOCompleteCmd, &mDone);
}

void CPDEDrv::PCEPIOCompleteCmd(void* driver) { ZIV_semaphore_signal(&static_cast<CPDEDrv*>(driver)->mDone); }

uint32_t CPDEDrv::DumpPCEMem(uint32_t* out) const {
    const uint64_t window = reinterpret_cast<uintptr_t>(RegisterBaseGet());
    for (uint32_t i = 0; i < kDumpWords; ++i) out[i] = ZIV_reg_read32(window + 4ull * i);
    return kDumpBytes;
}

// Without an environment mBoard stays 0, for which UseCaseOf answers 3.
CGDRDrv::CGDRDrv(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase),
      mPackets(allocPackets(kGdrPackets)),
      mUpdate(new (std::nothrow) RegsUpdateGdr) {
    ZIV_semaphore_init(&mDone);
    Reset();
    if (CEnvironment::instance) {
        sRuzEnvironmentReport r{};
        CEnvironment::instance->ReportFill(&r);
        mBoard = r.platformId;
    }
}

CGDRDrv::~CGDRDrv() {
    delete mUpdate;
    freePackets(mPackets);
    ZIV_semaphore_uninit(&mDone);
}

int CGDRDrv::GDRCopyToRegsPIODMA(zuririRegs_t* live) {
    if (!mUpdate || !mUpdate->GetRegisters()) return kCopyNoMemory;
    return GDRCopyToRegsPIODMA(live, mUpdate->GetRegisters());
}

// Computes first and sends only on success, so the result is either the computation's code or the
// copy's.
int CGDRDrv::GDRPrepareCfgRidez(uint32_t type, unsigned width, unsigned height, bool extraInputs, bool altUseCase) {
    if (!mUpdate) return kCopyNoMemory;
    const int result = mUpdate->CreateRegistersList(GdrStageOf(type), width, height, extraInputs,
                                                    UseCaseOf(mBoard, altUseCase), false);
    if (result != 0) {
        RUZ_ERR(__FILE__, "GDRPrepareCfgRidez: type %u not computed (%d), nothing sent\n", type, result);
        return result;
    }
    return GDRCopyToRegsPIODMA(static_cast<zuririRegs_t*>(RegisterBaseGet()));
}

int CGDRDrv::GDRCopyToRegsPIODMA(zuririRegs_t* live, zuririRegs_t* source) {
    if (!mPackets || !source) return kCopyNoMemory;
    const uint64_t window = reinterpret_cast<uintptr_t>(live);
    // The control blocks give up just their word 0 to the live window; the GR and GW records below
    // give up words 1 and 2, like the depth engine's channel blocks.
    for (uint32_t i = 0; i < 3; ++i) mergeWords(source, window, kGdrCtl2 + kGdrCtlStride * i, 0, 0);
    mergeWords(source, window, kGdrCtl0, 0, 0);
    mergeWords(source, window, kGdrCtl1, 0, 0);
    for (uint32_t i = 0; i < kGRCount; ++i) mergeWords(source, window, kGR0 + kGRStride * i, 1, 2);
    for (uint32_t i = 0; i < kGWCount; ++i) mergeWords(source, window, kGW0 + kGWStride * i, 1, 2);
    BuildPacketList(mPackets, source, kGdrBlocks, kGdrPackets);
    return submitAndWait(Name(), mPackets, kGdrListWords, this, &GDRPIOCompleteCmd, &mDone);
}

void CGDRDrv::GDRPIOCompleteCmd(void* driver) { ZIV_semaphore_signal(&static_cast<CGDRDrv*>(driver)->mDone); }
