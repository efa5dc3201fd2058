#include "camera/hardware/engine/engine_client.h"

#include <stdio.h>
#include <string.h>

#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/operation.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/debug/bundle.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

uint32_t CIspEngineClientRidez::nbrOfReq = 0;
CIspHWRegConfigRidez** CIspEngineClientRidez::ppReqList = nullptr;
CPoolSecured* CIspEngineClientRidez::pReqIndexPool = nullptr;
uint8_t CIspEngineClientRidez::staticInit = 0;
uint8_t* CIspEngineClientRidez::sSectionTables = nullptr;

namespace {
constexpr uint32_t kRowBytes = CIspEngineClientRidez::kSections;
constexpr uint32_t kTableBytes = CIspEngineClientRidez::kDataSources * kRowBytes;
constexpr uint32_t kKindSourceGo = 1;
constexpr uint32_t kOperationIndex = 0xFFFFFFFFu;
}  // namespace

// ---- the interrupt fan-out

CIspEngineClient::CIspEngineClient(const char* name, CObject* parent) : CObject(name, parent) {
    ruzMutexInit(&mLock);
    mFanOut = static_cast<sFanOut*>(_ruzCalloc(kSources, sizeof(sFanOut)));
    for (uint32_t s = 0; mFanOut && s < kSources; ++s) {
        sFanOut& f = mFanOut[s];
        for (uint32_t k = 0; k < kNodes; ++k) {
            f.nodes[k].key = s << 8 | (k + 1);
            f.nodes[k].next = k + 1 < kNodes ? &f.nodes[k + 1] : nullptr;
        }
        f.free = &f.nodes[0];
    }
}

CIspEngineClient::~CIspEngineClient() { _ruzFree(mFanOut); }

uint32_t CIspEngineClient::InterruptRegister(uint32_t source, Callback callback, void* user) {
    if (source >= kSources || !mFanOut || !mFanOut[source].free) return 0;
    sFanOut& f = mFanOut[source];
    sNode* n = f.free;
    f.free = n->next;
    n->callback = callback;
    n->user = user;
    n->next = f.active;
    f.active = n;
    ++f.count;
    return n->key;
}

void CIspEngineClient::InterruptUnregister(uint32_t key) {
    const uint32_t source = key >> 8 & 0xFF;
    if (source >= kSources || !mFanOut) return;
    sFanOut& f = mFanOut[source];
    for (sNode** at = &f.active; *at; at = &(*at)->next) {
        if ((*at)->key != key) continue;
        sNode* n = *at;
        *at = n->next;
        n->next = f.free;
        f.free = n;
        --f.count;
        return;
    }
}

void CIspEngineClient::Unmask(uint32_t source) {
    if (source < kSources) ++mEnable[source];
}

// Never below zero: a counter of -1 would read as enabled.
void CIspEngineClient::Mask(uint32_t source) {
    if (source < kSources && mEnable[source] > 0) --mEnable[source];
}

bool CIspEngineClient::ISRCallbackWithSource(void* client, uint32_t source, unsigned status, unsigned requestIndex,
                                             unsigned long cookie) {
    auto* self = static_cast<CIspEngineClient*>(client);
    if (!self || source >= kSources || !self->mFanOut || self->mEnable[source] == 0) return true;
    for (sNode* n = self->mFanOut[source].active; n; n = n->next)
        if (n->callback) n->callback(n->user, status, source, requestIndex, cookie);
    return true;
}

// ---- shared request slots

bool CIspEngineClientRidez::InitShared(uint32_t slots) {
    if (staticInit) return true;
    nbrOfReq = slots;
    ppReqList = static_cast<CIspHWRegConfigRidez**>(_ruzCalloc(slots ? slots : 1, sizeof *ppReqList));
    sSectionTables = static_cast<uint8_t*>(_ruzCalloc(slots ? slots : 1, kTableBytes));
    pReqIndexPool = new CPoolSecured(slots, 4, 4);
    if (!ppReqList || !sSectionTables) {
        RUZ_ERR(__FILE__, "engine clients: no memory for %u request slots\n", slots);
        staticInit = 1;
        DestroyShared();
        return false;
    }
    for (uint32_t i = 0; i < slots; ++i) {
        char name[24];
        snprintf(name, sizeof name, "IEC_Reg%u", i);
        ppReqList[i] = new CIspHWRegConfigRidez(name, nullptr, 0, 0);
        for (uint32_t s = 0; s < kDataSources; ++s) setDefaults(i, s);
    }
    staticInit = 1;
    return true;
}

void CIspEngineClientRidez::DestroyShared() {
    if (!staticInit) return;
    for (uint32_t i = 0; ppReqList && i < nbrOfReq; ++i) delete ppReqList[i];
    _ruzFree(ppReqList);
    _ruzFree(sSectionTables);
    delete pReqIndexPool;
    ppReqList = nullptr;
    sSectionTables = nullptr;
    pReqIndexPool = nullptr;
    nbrOfReq = 0;
    staticInit = 0;
}

const uint8_t* CIspEngineClientRidez::SectionRow(uint32_t slot, uint32_t source) {
    if (!sSectionTables || slot >= nbrOfReq || source >= kDataSources) return nullptr;
    return sSectionTables + slot * kTableBytes + source * kRowBytes;
}

void CIspEngineClientRidez::setDefaults(uint32_t slot, uint32_t source) {
    uint8_t* row = sSectionTables + slot * kTableBytes + source * kRowBytes;
    memset(row, 0, kRowBytes);
    const ispengine::sSectionList& d = ispengine::DefaultSectionsOfSource(source);
    for (uint32_t i = 0; i < d.count; ++i) row[d.section[i]] = 1;
}

// ---- a client

CIspEngineClientRidez::CIspEngineClientRidez(const char* name, CObject* parent, uint32_t count)
    : CIspEngineClient(name, parent), mServer(CIspEngineServerRidez::instance) {
    mManagerCount = count + kExtraManagers;
    mManagers = static_cast<CISPLogicalDMAManagerRidez**>(_ruzCalloc(mManagerCount, sizeof *mManagers));
    mManagerPool = new CPoolSecured(mManagerCount, 4, 4);
    for (uint32_t i = 0; mManagers && i < mManagerCount; ++i) {
        char n[48];
        snprintf(n, sizeof n, "%s_Reg%u", Name(), i);
        mManagers[i] = new CISPLogicalDMAManagerRidez(n, this, -1, false);
    }
    mOwnConfig = new CIspHWRegConfigRidez(Name(), this, 0, 0);
    if (mServer) mConnection = mServer->CreateUserConnection(this, nullptr, &ISRCallbackWithSource);
    if (mConnection < 0) RUZ_ERR(__FILE__, "%s: no engine connection\n", Name());
}

CIspEngineClientRidez::~CIspEngineClientRidez() {
    if (mServer && mServer == CIspEngineServerRidez::instance && mConnection >= 0)
        mServer->DeleteUserConnection(mConnection);
    mConnection = -1;
    delete mManagerPool;
    for (uint32_t i = 0; mManagers && i < mManagerCount; ++i) delete mManagers[i];
    _ruzFree(mManagers);
    delete mOwnConfig;
    delete mDumpBundle;
}

uint32_t CIspEngineClientRidez::AllocateReqIndex(CIspHWRegConfigRidez** out) {
    CScopedLock hold(&mLock);
    void* e = pReqIndexPool ? pReqIndexPool->Get() : nullptr;
    const uint32_t slot = e ? static_cast<uint32_t>(pReqIndexPool->Index(e)) : kInvalid;
    if (out) *out = slot == kInvalid ? nullptr : ppReqList[slot];
    return slot;
}

int CIspEngineClientRidez::ReturnReqIndex(uint32_t slot) {
    CScopedLock hold(&mLock);
    if (!pReqIndexPool || slot >= nbrOfReq || pReqIndexPool->Return(pReqIndexPool->Element(slot)) != 0) {
        RUZ_ERR(__FILE__, "%s: request slot %u is not out\n", Name(), slot);
        return -1;
    }
    return 0;
}

uint32_t CIspEngineClientRidez::AllocateLogicalDMAManager(CISPLogicalDMAManagerRidez** out) {
    CScopedLock hold(&mLock);
    void* e = mManagerPool->Get();
    const uint32_t index = e ? static_cast<uint32_t>(mManagerPool->Index(e)) : kInvalid;
    if (out) *out = index == kInvalid ? nullptr : mManagers[index];
    return index;
}

int CIspEngineClientRidez::ReturnLogicalDMAManager(uint32_t index) {
    CScopedLock hold(&mLock);
    if (index >= mManagerCount || mManagerPool->Return(mManagerPool->Element(index)) != 0) return -1;
    return 0;
}

CISPLogicalDMAManagerRidez* CIspEngineClientRidez::Manager(uint32_t index) const {
    return index < mManagerCount && mManagers ? mManagers[index] : nullptr;
}

// Every free manager is taken and given back in turn, so the pool's order
// is what it was.
void CIspEngineClientRidez::PrepareManagers(uint32_t count) {
    CScopedLock hold(&mLock);
    const unsigned long free = mManagerPool->Count();
    for (unsigned long i = 0; i < free; ++i) {
        void* e = mManagerPool->Get();
        const int index = e ? mManagerPool->Index(e) : -1;
        if (index < 0) break;
        if (i < count && mManagers[index]) mManagers[index]->CreateChannels();
        mManagerPool->Return(e);
    }
}

// ---- requests

bool CIspEngineClientRidez::convert(Request& r, uint32_t manager) {
    if (manager == kInvalid) return true;
    CISPLogicalDMAManagerRidez* m = Manager(manager);
    if (!m) {
        RUZ_ERR(__FILE__, "%s: no DMA manager %u\n", Name(), manager);
        return false;
    }
    r.manager = m;
    bool ok = true;
    for (uint32_t i = 0; i < r.sectionCount; ++i) ok &= m->Convert2HWActionForSection(r.sections[i]);
    if (!ok && m->Action()) m->Action()->Discard();  // a refused request leaves nothing for the next
    return ok;
}

bool CIspEngineClientRidez::fill(Request& r, uint32_t source, uint32_t slot, uint32_t manager) {
    const uint8_t* row = SectionRow(slot, source);
    if (!row) {
        RUZ_ERR(__FILE__, "%s: source %u of slot %u refused\n", Name(), source, slot);
        return false;
    }
    r.requestIndex = slot;
    r.config = ppReqList[slot];
    r.kind = kKindSourceGo;
    r.source = source;
    for (uint32_t s = 0; s < kSections; ++s)
        if (row[s]) r.sections[r.sectionCount++] = static_cast<uint8_t>(s);
    return convert(r, manager);
}

int CIspEngineClientRidez::SourceGo(uint32_t source, uint32_t slot, uint32_t manager, unsigned long cookie,
                                    uint32_t pipe, uint32_t queue, bool dump) {
    return SourceGo(source, CIspEngineServerRidez::kNoGroup, slot, manager, cookie, pipe, queue, dump);
}

int CIspEngineClientRidez::SourceGo(uint32_t source, uint32_t groupId, uint32_t slot, uint32_t manager,
                                    unsigned long cookie, uint32_t pipe, uint32_t queue, bool dumpIt) {
    if (!mServer || mConnection < 0) {
        RUZ_ERR(__FILE__, "%s: no engine connection: source %u not started\n", Name(), source);
        return -1;
    }
    Request r = {};
    r.connection = mConnection;
    r.cookie = cookie;
    r.queue = queue;
    r.pipe = pipe;
    r.groupId = groupId;
    if (!fill(r, source, slot, manager)) return -1;
    if (dumpIt) dump(r);
    return send(r);
}

// The bundle of one request: "RidezDma" with the DMA buffers of its
// sections, the action and the configuration; "RidezSource" with the
// source and sections as text and as words (the source, then the bit
// numbers of the sections' destinations).
void CIspEngineClientRidez::dump(const Request& r) {
    constexpr uint32_t kDirs = 6, kFiles = 500, kExtraBytes = 0x100000, kFirstDestination = 535;
    delete mDumpBundle;
    mDumpBundle = nullptr;
    CISPLogicalDMAManagerRidez* m = r.manager;
    if (!m) return;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < r.sectionCount; ++i) sum += m->GetWholeDMASizeBySection(r.sections[i]);
    if (sum + kExtraBytes > UINT32_MAX) {
        CLogger::Print("%s: a dump of %llu DMA bytes does not fit a bundle\n", Name(),
                       static_cast<unsigned long long>(sum));
        return;
    }
    mDumpBundle = new CBundle(kDirs, kFiles, static_cast<unsigned>(sum + kExtraBytes), "PipeDump", 8);
    CBundle& b = *mDumpBundle;
    const int dma = b.CreateDir("RidezDma", 8, 0);
    if (dma >= 0) {
        for (uint32_t i = 0; i < r.sectionCount; ++i) m->DumpDMABySection(r.sections[i], b, static_cast<unsigned>(dma));
        m->DumpAction(b, static_cast<unsigned>(dma));
    }
    if (r.config) r.config->DumpConfig(mDumpBundle);
    int at = snprintf(mDumpText, sizeof mDumpText, "source = %d\ndst = [", static_cast<int>(r.source));
    uint32_t mask = 0;
    for (uint32_t i = 0; i < r.sectionCount; ++i) {
        if (at >= 0 && static_cast<size_t>(at) < sizeof mDumpText)
            at += snprintf(mDumpText + at, sizeof mDumpText - at, "%d, ", static_cast<int>(r.sections[i]));
        const uint32_t d = ispengine::DestinationOfSection(r.sections[i]);
        mask |= 1u << ((d - kFirstDestination) & 31);
    }
    if (at >= 0 && static_cast<size_t>(at) < sizeof mDumpText) snprintf(mDumpText + at, sizeof mDumpText - at, "]\n");
    const int src = b.CreateDir("RidezSource", 11, 0);
    if (src >= 0) {
        const unsigned textBytes = static_cast<unsigned>(strlen(mDumpText));
        const int py = b.CreateFile("SourceGo.py", 11, textBytes, static_cast<unsigned>(src), 0);
        if (py >= 0) b.WriteFile(static_cast<unsigned>(py), textBytes, mDumpText, 0, 0);
        uint32_t words[33] = {r.source};
        uint32_t n = 1;
        for (uint32_t bit = 0; bit < 32; ++bit)
            if (mask >> bit & 1) words[n++] = bit;
        const int bin = b.CreateFile("SourceGo.bin", 12, n * 4, static_cast<unsigned>(src), 0);
        if (bin >= 0) b.WriteFile(static_cast<unsigned>(bin), n * 4, reinterpret_cast<const char*>(words), 0, 0);
    }
    b.FlushAll();
}

int CIspEngineClientRidez::send(Request& r) {
    const int result = mServer->SendUserRequest(r);
    if (result != 0 && r.manager && r.manager->Action()) r.manager->Action()->Discard();
    return result;
}

int CIspEngineClientRidez::SourceGoGroup(const uint32_t* sources, const uint32_t* slots, const uint32_t* managers,
                                         const unsigned long* cookies, uint32_t count, uint32_t pipe) {
    if (!mServer || !count) return -1;
    uint32_t group = mServer->AllocateGroupId(count, 0);
    if (group == CIspEngineServerRidez::kNoGroup) {
        // A group without a number would never be freed or started together.
        RUZ_ERR(__FILE__, "%s: no group number: group of %u refused\n", Name(), count);
        return -1;
    }
    CIspEngineServerRidez::lockCmpnReq();
    int result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        result |= SourceGo(sources[i], group, slots[i], managers[i], cookies[i], pipe, 1, false);
        group = (group & ~0xFFu) | ((group + 1) & 0xFF);
    }
    CIspEngineServerRidez::unlockCmpnReq();
    return result;
}

int CIspEngineClientRidez::StartAnOperatoin(CIspOperationRidez* op, uint32_t manager, unsigned long cookie,
                                            unsigned long operationArg, uint32_t pipe, uint32_t queue, bool) {
    if (!mServer || mConnection < 0 || !op) return -1;
    Request r = {};
    r.connection = mConnection;
    r.requestIndex = kOperationIndex;
    r.cookie = cookie;
    r.queue = queue;
    r.pipe = pipe;
    r.groupId = CIspEngineServerRidez::kNoGroup;
    r.config = op;
    r.operationArg = operationArg;
    r.kind = kKindSourceGo;
    r.source = op->DataSource();
    r.sectionCount = op->SectionCount() < kSections ? op->SectionCount() : kSections;
    for (uint32_t i = 0; i < r.sectionCount; ++i) r.sections[i] = static_cast<uint8_t>(op->Section(i));
    if (!convert(r, manager)) return -1;
    return send(r);
}

int CIspEngineClientRidez::DataDestinationConfig(uint32_t source, uint32_t destination, uint32_t slot) {
    if (!SectionRow(slot, source) || destination > eDataDestinationLast) return -1;
    if (destination == eDataDestinationNone) {
        setDefaults(slot, source);
        return 0;
    }
    uint8_t* row = sSectionTables + slot * kTableBytes + source * kRowBytes;
    const ispengine::sSectionList& l = ispengine::SectionsOfDestination(destination);
    for (uint32_t i = 0; i < l.count; ++i) row[l.section[i]] = 1;
    return 0;
}
