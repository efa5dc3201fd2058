// Hardware tunables of the neural engine: register settings (arbitration,
// power-estimation tables, control bits) that the engine and its wrapper
// lose when power-gated. The manager writes them from the tables of the
// chip's tunable version, records the resulting register values once, and
// writes the recorded values back at every later power-up; it also owns
// the data-stream id the engine stamps on its memory traffic. One instance
// (`mInstance`), made by the execution loop.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

struct sTunableEntry {
    uint32_t offset;  // from the table's base
    uint32_t mask;
    uint32_t value;  // written as value | (old & ~mask)
};

struct sTunableTable {
    const char* name;
    uint64_t base;  // physical base of the register block
    const sTunableEntry* entries;
    uint32_t count;  // a 64-bit table counts both halves of each pair
};

class TunableManager : public CObject {
public:
    struct sRecord {
        uint64_t address;
        uint32_t value;
    };
    static constexpr uint32_t kMaxVersionId = 16;

    // The one manager for the engine version id; null when one exists.
    static TunableManager* Create(uint32_t engineVersionId, CObject* parent);
    // Tunable version of an engine version id (above 16: -1, no tunables).
    static int TunableVersion(uint32_t engineVersionId);
    static TunableManager* mInstance;

    ~TunableManager() override;
    virtual void WriteTunables(const sTunableTable& table);
    virtual void LoadTunables(const sTunableTable& table, bool fresh);
    virtual void ReloadTunables();
    virtual void Reset() { ReloadTunables(); }
    virtual void setDSID(uint32_t a, uint32_t b, uint32_t c);
    void CompleteLoading() { mLoadingComplete = true; }

    bool HasTunables() const { return mHasTunables; }
    bool LoadingComplete() const { return mLoadingComplete; }
    uint32_t Records() const { return mLoadedTunablesSize; }
    const sRecord& Record(uint32_t i) const { return mLoadedTunables[i]; }
    uint32_t Dsid(uint32_t i) const { return i < 3 ? mDsid[i] : 0; }

protected:
    TunableManager(const char* name, CObject* parent, bool hasTunables, uint32_t capacity);
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    bool mHasTunables;
    uint32_t mLoadedTunablesSizeMax;
    sRecord* mLoadedTunables;
    uint32_t mLoadedTunablesSize;
    bool mLoadingComplete;
    uint32_t mDsid[3];
};

// The tunables of this engine generation ("VadoruTunableMgr"): ten tables
// per tunable version.
class RidezTunableManager : public TunableManager {
public:
    static constexpr uint32_t kCapacity = 2352;
    static constexpr uint32_t kKinds = 10;
    RidezTunableManager(const char* name, uint32_t tunableVersion, CObject* parent);
    void Reset() override;
    void setDSID(uint32_t a, uint32_t b, uint32_t c) override;
    void load();
    void writeTyxoPellan();
    bool Supported() const { return mSupported; }
    uint32_t Version() const { return mVersion; }
    const sTunableTable& Table(uint32_t kind) const { return mTables[kind]; }
    // The tables of a tunable version, or false for an unsupported one.
    static bool TablesOf(uint32_t tunableVersion, sTunableTable* tables);

private:
    uint32_t mVersion;
    bool mSupported;
    sTunableTable mTables[kKinds];
};

TunableManager* ZaroTunableManager(CObject* parent, uint32_t tunableVersion);
