// The framework controller as its nodes see it so far: the provider that
// finds nodes by identifier in its sorted node table (identifier -> node).
// Without a table every lookup fails.
#pragma once
#include <stdint.h>

#include "alwayson/audio/framework/key_table.h"

namespace af {

class Node;

class FrameworkController {
public:
    explicit FrameworkController(KeyTable* nodes = nullptr) : mNodeTable(nodes) {}
    virtual ~FrameworkController() = default;
    FrameworkController(const FrameworkController&) = delete;
    FrameworkController& operator=(const FrameworkController&) = delete;

    Node* findNode(uint32_t id) const {
        if (!mNodeTable) return nullptr;
        uint64_t at = mNodeTable->find(id);
        return at < mNodeTable->size() ? static_cast<Node*>(mNodeTable->valueAt(at)) : nullptr;
    }

protected:
    KeyTable* mNodeTable;
};

}  // namespace af
