// An engine operation run through its run-time resource: its register
// image reaches the bank the engine chose by its own generic packets, the
// headers are back in their bank-0 form after a bank-1 run, its done
// callback ends the wait, and the resource's slots are reused and given
// back. The test operation runs back-end source 24 over section 27.
#include <string.h>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/operation.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

namespace camtest {
namespace {

constexpr uint32_t kSource = 24, kSection = 27;
constexpr uint32_t kFirst = 0x340000, kSecond = 0x350000, kWords = 8;
constexpr uint32_t kPacketBytes = 2 * 16 + 2 * kWords * 4;

class CTestOperation : public CIspOperationRidez {
public:
    CTestOperation(uint32_t* pio, uint32_t seed) : CIspOperationRidez("TestOp", nullptr, pio, kTotal, kPacketBytes) {
        const uint32_t sections[] = {kSection};
        setSections(kSource, sections, 1);
        uint32_t* image = pio + 8;  // after the two headers
        for (uint32_t i = 0; i < 2 * kWords; ++i) image[i] = seed + i;
        CPIODMA::GeneratebackGenericPIO(Headers(), true, true, false, true, address(image), kFirst, kWords * 4, 0);
        CPIODMA::GeneratebackGenericPIO(Headers() + 1, true, true, false, true, address(image + kWords), kSecond,
                                        kWords * 4, 0);
        mPacketCount = 2;
    }
    int PrepareDMANew(CISPLogicalDMAManagerRidez*, _sBufferInfo**, uint32_t, bool) override { return 0; }
    void ReadAllResultFromHW(uint32_t bank, void* context) override {
        if (context) *static_cast<uint32_t*>(context) = bank + 1;
    }
    static constexpr uint32_t kTotal = kPacketBytes + kHeaderAreaBytes;

private:
    static uint64_t address(const void* p) { return reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu; }
};

// Signals the semaphore the cookie names when the block's bit is set.
int onDone(void*, unsigned status, uint32_t, unsigned, unsigned long cookie) {
    if (status & 1u << (kSource - 24)) ruzPooledSemaphoreSignal(reinterpret_cast<volatile unsigned long*>(cookie));
    return 1;
}

bool run(CIspOperationRuntimeResourceRidez& r, CTestOperation& op, uint32_t* result) {
    r.client->StartAnOperatoin(&op, r.managerIndex, reinterpret_cast<unsigned long>(r.done),
                               reinterpret_cast<unsigned long>(result), 0, 2, false);
    return ZIV_semaphore_wait_timeout(ruzSemaphore(r.done), 100000) == ZIV_ST_OK;
}

TEST(EngineOperation, ItsImageReachesTheChosenBankAndItsHeadersStayInBankZeroForm) {
    Engine e;
    bool done0 = false, done1 = false, headersClean = false, sameSlots = false, early = true;
    uint32_t bank0 = 0, bank1 = 0, result0 = 0, result1 = 0, runs0 = 0, runs1 = 0;
    int released = -1, bare = -1;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(2);
            auto* pio = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(CTestOperation::kTotal, 0x4353494D));
            {
                CTestOperation op(pio, 0x1000);
                uint64_t headers[4];
                memcpy(headers, op.Headers(), sizeof headers);
                CIspOperationRuntimeResourceRidez r;
                r.Acquire(&onDone);
                const uint32_t manager = r.managerIndex, slot = r.requestIndex;
                onDone(nullptr, 2, 62, 0, reinterpret_cast<unsigned long>(r.done));  // another block's bit
                early = ZIV_semaphore_wait_timeout(ruzSemaphore(r.done), 10) == ZIV_ST_OK;
                done0 = run(r, op, &result0);
                bank0 = e.board.isp().reg(kFirst + 4);
                // A client request holds bank 0 of the section: the next run goes to bank 1.
                CIspEngineClientRidez client("IspEngClient", nullptr, 1);
                e.board.sources().set_hold(kSource, true);
                client.SourceGo(kSource, client.AllocateReqIndex(), CIspEngineClientRidez::kInvalid, 9, 0, 1, false);
                ZIV_scheduler_pause(100);
                r.client->StartAnOperatoin(&op, r.managerIndex, reinterpret_cast<unsigned long>(r.done),
                                           reinterpret_cast<unsigned long>(&result1), 0, 2, false);
                ZIV_scheduler_pause(500);
                e.board.sources().set_hold(kSource, false);
                done1 = ZIV_semaphore_wait_timeout(ruzSemaphore(r.done), 100000) == ZIV_ST_OK;
                bank1 = e.board.isp().reg(kSecond + 0x8000 + 4);
                headersClean = memcmp(headers, op.Headers(), sizeof headers) == 0;
                runs0 = op.Runs(0);
                runs1 = op.Runs(1);
                released = r.Release();
                r.Acquire(&onDone);
                sameSlots = r.managerIndex == manager && r.requestIndex == slot;
                r.Release();
                CIspOperationRuntimeResourceRidez none;
                bare = none.Release();
                ZIV_scheduler_pause(1000);
            }
            CIspEngineClientRidez::DestroyShared();
        },
        6, 2);
    ASSERT_TRUE(e.ready);
    EXPECT_FALSE(early);
    EXPECT_TRUE(done0);
    EXPECT_EQ(bank0, 0x1001u);
    EXPECT_EQ(result0, 1u);  // read back from bank 0
    EXPECT_TRUE(done1);
    EXPECT_EQ(bank1, 0x1000u + kWords + 1);
    EXPECT_EQ(result1, 2u);
    EXPECT_TRUE(headersClean);
    EXPECT_EQ(runs0, 1u);
    EXPECT_EQ(runs1, 1u);
    EXPECT_EQ(released, 0);
    EXPECT_TRUE(sameSlots);
    EXPECT_EQ(bare, 0);
}

}  // namespace
}  // namespace camtest
