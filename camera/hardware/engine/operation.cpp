/*
 * Sends the register packets that a derived operation has built in PIO memory through the PIO-DMA
 * engine, and sets up or tears down what a user needs to run operations. A write points the
 * packets at the wanted bank, submits the list, waits for the completion callback and puts the
 * packets back as they were built for bank 0. Both write paths share the image memory and one
 * completion semaphore, so writes of the same operation must not overlap.
 */
#include "camera/hardware/engine/operation.h"

#include <string.h>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/logical_dma.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

namespace {
constexpr int64_t kListWaitUs = 200000;
constexpr uint32_t kBanks = 3;
}  // namespace

// The memory is cleared here, so a derived constructor may fill it only after this one has run.
// The header area exists only if 256 bytes remain behind the packets.
CIspOperationRidez::CIspOperationRidez(const char* name, CObject* parent, uint32_t* pio, uint32_t pioBytes,
                                       uint32_t packetBytes)
    : CIspHWRegConfigRidez(name, parent, 0, 0, true), mPio(pio), mPioBytes(pioBytes) {
    if (mPio) memset(mPio, 0, mPioBytes);
    mHeaderArea = mPio && packetBytes + kHeaderAreaBytes <= pioBytes ? mPio + packetBytes / 4 : nullptr;
}

void CIspOperationRidez::setSections(uint32_t source, const uint32_t* sections, uint32_t count) {
    mSource = source;
    mSectionCount = count < kSections ? count : kSections;
    for (uint32_t i = 0; i < mSectionCount; ++i) mSectionList[i] = sections[i];
}

bool CIspOperationRidez::WriteRegisterFromPIO(uint32_t bank) {
    if (bank >= kBanks) {
        RUZ_ERR(__FILE__, "%s: no bank %u\n", Name(), bank);
        return false;
    }
    return mGeneric ? WriteRegisterFromGenericPIO(bank) : WriteRegisterFromClassicPIO(bank);
}

bool CIspOperationRidez::WriteRegisterFromGenericPIO(uint32_t bank) {
    mLastBank = bank;
    // Counts attempts: a run that fails in the checks below is included.
    ++mRuns[bank];
    PIODMA_Generic_PacketHeader_u* h = Headers();
    const uint32_t n = mPacketCount < kMaxPackets ? mPacketCount : kMaxPackets;
    if (!h || !n || !CPIODMA::pInstance) return false;
    // The target base select sits in bits 21 to 23 of word0 and indexes the engine's base table,
    // so bank 1 sets 0x200000. Builders leave the field at 0, which is why bank 0 needs no patch.
    if (bank)
        for (uint32_t i = 0; i < n; ++i)
            h[i].word0 = (h[i].word0 & ~uint64_t{kTargetBarMask}) | uint64_t{bank} << kTargetBarShift;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    // Drops a signal left by an earlier list that finished after its wait had timed out; otherwise
    // this wait could end too soon.
    ZIV_semaphore_try(&mWriteDone);
    // A packet is two 64-bit words, or four list words, so five packets are submitted as 20.
    const bool started = CPIODMA::pInstance->UpdatePIO(h, n * 4, this, &PIOCompleteNotify, false) == 0;
    const bool done = started && ZIV_semaphore_wait_timeout(&mWriteDone, kListWaitUs) == ZIV_ST_OK;
    if (bank)
        for (uint32_t i = 0; i < n; ++i) h[i].word0 &= ~uint64_t{kTargetBarMask};
    if (!done) RUZ_ERR(__FILE__, "%s: its register list did not complete\n", Name());
    return done;
}

bool CIspOperationRidez::WriteRegisterFromClassicPIO(uint32_t bank) {
    if (!mClassicLength || !CPIODMA::pInstance) return false;
    auto* list = reinterpret_cast<PIODMA_PacketHeader_u*>(mPio);
    auto rebank = [&](uint32_t b) {
        // The step covers the header and its values: four values store countMinus1 as 3 and
        // advance by 5.
        for (uint32_t at = 0; at < mClassicLength; at += list[at].f.countMinus1 + 2)
            CPIODMA::PacketPIOUpdateBank(b, &list[at]);
    };
    if (bank) rebank(bank);
    ZIV_semaphore_try(&mWriteDone);
    const bool done = CPIODMA::pInstance->UpdatePIO(mPio, mClassicLength, this, &PIOCompleteNotify, true) == 0 &&
                      ZIV_semaphore_wait_timeout(&mWriteDone, kListWaitUs) == ZIV_ST_OK;
    if (bank) rebank(0);
    return done;
}

// ---- run-time resource

int CIspOperationRuntimeResourceRidez::Acquire(DoneFn callback) {
    // A second call keeps the first client and its callback; the new callback is ignored.
    if (client) return 0;
    client = new CIspEngineClientRidez("OpRidez", nullptr, 1);
    managerIndex = client->AllocateLogicalDMAManager(&manager);
    // The callback is registered before its source is unmasked, so the first interrupt already
    // finds it.
    keys[1] = client->InterruptRegister(eAispIntFrontEndSourceDone, callback, this);
    client->Unmask(eAispIntFrontEndSourceDone);
    keys[0] = client->InterruptRegister(eAispIntBackEndSourceDone, callback, this);
    client->Unmask(eAispIntBackEndSourceDone);
    requestIndex = client->AllocateReqIndex(&request);
    signalTaken = CSignalPool::instance && CSignalPool::instance->Acquire();
    done = ruzPooledSemaphoreTake();
    return 0;
}

int CIspOperationRuntimeResourceRidez::Release() {
    if (client) {
        if (requestIndex != CIspEngineClientRidez::kInvalid) client->ReturnReqIndex(requestIndex);
        if (manager) manager->ReleaseAll();
        if (managerIndex != CIspEngineClientRidez::kInvalid) client->ReturnLogicalDMAManager(managerIndex);
        client->InterruptUnregister(keys[1]);
        client->Mask(eAispIntFrontEndSourceDone);
        client->InterruptUnregister(keys[0]);
        client->Mask(eAispIntBackEndSourceDone);
        delete client;
        client = nullptr;
        manager = nullptr;
        request = nullptr;
        requestIndex = managerIndex = CIspEngineClientRidez::kInvalid;
    }
    // Only a signal that Acquire really obtained is returned to the pool.
    if (signalTaken && CSignalPool::instance) CSignalPool::instance->Return();
    signalTaken = false;
    ruzPooledSemaphoreGive(done);
    return 0;
}
