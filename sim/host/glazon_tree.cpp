/*
 * Judges a decoded service registry against what the host expects. glazon_check_tree() compares
 * names and providers with a fixed table and then checks phandles; glazon_check_descriptions()
 * checks the shape of the services' entries and that client ids resolve;
 * glazon_check_display_target() decodes a blob held in a property and compares its timing. The
 * three share no state and can run in any order. Each stops at its first failure, and on success
 * leaves a short summary in why.
 */
#include "sim/host/glazon_tree.h"

#include <map>
#include <vector>

#include "sim/host/host_link.h"

namespace sim {

namespace {

// Both hand back pointers into the tree they are given, valid as long as that tree is, and null
// when nothing matches.
const QumbValue* find_node(const QumbValue& node, const std::string& wanted);
const QumbValue* path(const QumbValue* v, std::initializer_list<const char*> keys);

// (node, provider) in table order; "" is the root.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"lyxexpert-service", ""},
    {"qumbsmc-role-manager", "lyxexpert-service"},
    {"qumbsmc-service-ep", "qumbsmc-role-manager"},
    {"qumbsmc-service", "qumbsmc-service-ep"},
    {"system", "lyxexpert-service"},
    {"system-opux", "system"},
    {"lyxdsb", "lyxexpert-service"},
    {"lyxdsb-opux", "lyxdsb"},
    {"test-service", "lyxexpert-service"},
    {"test-opux", "test-service"},
    {"display-clock-manager", "lyxexpert-service"},
    {"pmgr-service", "lyxexpert-service"},
    {"disp0-service", "lyxexpert-service"},
    {"disp0-opux", "disp0-service"},
    {"brightness-service", "lyxexpert-service"},
    {"transport-spmi", "lyxexpert-service"},
    {"controller-pmu", "lyxexpert-service"},
    {"transport-i2c", "lyxexpert-service"},
    {"controller-lp8549", "lyxexpert-service"},
    {"transport-spi", "lyxexpert-service"},
    {"controller-rt4541", "lyxexpert-service"},
    {"transport-dwspi", "lyxexpert-service"},
    {"brq-ap-to-lyx-service", "lyxexpert-service"},
    {"brq-ap-to-lyx-service-opux", "brq-ap-to-lyx-service"},
    {"lyxav-edp-root-nub", "lyxexpert-service"},
    {"lyxav-edp-root-service", "lyxav-edp-root-nub"},
    {"lyxav-edp-core0-nub", "lyxav-edp-root-service"},
    {"lyxav-edp-port0-nub", "lyxav-edp-root-service"},
    {"lyxav-edp-controller-opux", "lyxav-edp-root-service"},
    {"lyxav-sac-controller", "lyxav-edp-root-nub"},
    {"lyxav-dpext-root-nub", "lyxexpert-service"},
    {"lyxav-dpext-root-service", "lyxav-dpext-root-nub"},
    {"lyxav-dpext-core0-nub", "lyxav-dpext-root-service"},
    {"lyxav-dpext-port0-nub", "lyxav-dpext-root-service"},
    {"lyxav-dpext-core1-nub", "lyxav-dpext-root-service"},
    {"lyxav-dpext-port1-nub", "lyxav-dpext-root-service"},
    {"lyxexpert-opux", "lyxexpert-service"},
    {"endpoints", ""},
    {"ap-route", "endpoints"},
    {"management-ep", "ap-route"},
    {"crashlog-ep", "ap-route"},
    {"syslog-ep", "ap-route"},
    {"ktr-ep", "ap-route"},
    {"report-ep", "ap-route"},
    {"glb-link", "ap-route"},
    {"system-ep", "ap-route"},
    {"powerlog-service", "system-ep"},
    {"powerlog-opux", "powerlog-service"},
    {"test-ep", "ap-route"},
    {"lyxexpert-ep", "ap-route"},
    {"disp0-ep", "ap-route"},
    {"lyxav-controller-ep", "ap-route"},
    {"lyxav-power-ep", "ap-route"},
    {"lyxav-sac-ep", "ap-route"},
    {"lyxav-device-ep", "ap-route"},
    {"lyxav-service-ep", "ap-route"},
    {"lyxav-interface-ep", "ap-route"},
    {"lyxdptx-port-ep", "ap-route"},
    {"brq-ap-to-lyx-service-ep", "ap-route"},
    {"allocator-ep", "ap-route"},
    {"remote-allocator", "allocator-ep"},
};

// A missing properties dictionary, a missing name or one that is not a string gives "", which the
// walks below treat as an unnamed node.
std::string name_of(const QumbValue& node) {
    const QumbValue* props = node.find("properties");
    const QumbValue* name = props ? props->find("name") : nullptr;
    return name && name->kind == QumbValue::kString ? name->text : "";
}

// Every named node: its provider's name, once per appearance.
void collect(const QumbValue& node, const std::string& provider, std::multimap<std::string, std::string>* seen) {
    // Records a child before going down into it. The root call passes the marker "#root", so the
    // root's children get "" as their provider, as in the table; one level down, "system" is
    // recorded with "lyxexpert-service". A multimap is needed because a name attached twice must
    // show up twice.
    std::string name = name_of(node);
    const QumbValue* children = node.find("children");
    if (!children) return;
    for (const QumbValue& child : children->members) {
        std::string child_name = name_of(child);
        if (!child_name.empty()) seen->insert({child_name, provider == "#root" ? "" : name});
        collect(child, child_name, seen);
    }
}

// Tests the node itself, then its subtrees in order, and returns the first match. It cannot reveal
// duplicates, which is why glazon_check_tree() counts with collect() first.
const QumbValue* find_node(const QumbValue& node, const std::string& wanted) {
    if (name_of(node) == wanted) return &node;
    if (const QumbValue* children = node.find("children"))
        for (const QumbValue& c : children->members)
            if (const QumbValue* found = find_node(c, wanted)) return found;
    return nullptr;
}

// Once a key is missing, v stays null through the remaining keys, so a caller need test just the
// final result.
const QumbValue* path(const QumbValue* v, std::initializer_list<const char*> keys) {
    for (const char* k : keys) v = v ? v->find(k) : nullptr;
    return v;
}

}  // namespace

// Nodes of parts that serve other boards than the host's "DispTargetK45":
// they refuse to start, so nothing attaches them.
bool serves_other_boards(const std::string& name) {
    return name == "transport-dwspi" || name == "transport-spi" || name == "controller-rt4541" ||
           name == "transport-spmi" || name == "controller-pmu";
}

// The table's controller client sits on the wrap device, which is no AV
// controller: the client refuses that provider and is never attached (the
// transmitter controllers publish their own).
static bool refuses_its_provider(const std::string& name) { return name == "lyxav-edp-controller-opux"; }

// The table's rows are what is checked: a name in the registry that the table lacks is not
// reported. The first loop settles that a row's node is present once or rightly absent, and the
// phandle loop builds on that.
bool glazon_check_tree(const QumbValue& registry, std::string* why) {
    std::multimap<std::string, std::string> seen;
    collect(registry, "#root", &seen);
    for (const auto& [name, provider] : kTree) {
        auto [first, last] = seen.equal_range(name);
        size_t count = size_t(std::distance(first, last));
        if (serves_other_boards(name)) {
            // Absent is the wanted result here; without the continue, the count-of-one test below
            // would refuse it.
            if (count == 0) continue;
            *why = host_format("'%s' attached on a board it does not serve", name.c_str());
            return false;
        }
        if (refuses_its_provider(name)) {
            if (count == 0) continue;
            *why = host_format("'%s' attached to a provider it cannot serve", name.c_str());
            return false;
        }
        // This also guards the next test: with count 0, first would be another node's entry or the
        // end, and must not be read for a provider.
        if (count != 1) {
            *why = host_format("'%s' attached %zu times", name.c_str(), count);
            return false;
        }
        if (first->second != provider) {
            *why = host_format("'%s' under '%s', not '%s'", name.c_str(), first->second.c_str(), provider.c_str());
            return false;
        }
    }
    // Phandles: the first node's is the boolean true, every other a number
    // of its own.
    std::map<uint64_t, std::string> phandles;
    for (const auto& entry : kTree) {
        if (serves_other_boards(entry.first) || refuses_its_provider(entry.first)) continue;
        const QumbValue* node = find_node(registry, entry.first);
        const QumbValue* phandle = node ? path(node, {"properties", "CRVN,phandle"}) : nullptr;
        bool first = entry.first == "lyxexpert-service";
        QumbValue::Kind kind = first ? QumbValue::kBoolean : QumbValue::kNumber;
        // A true boolean holds 1 in number, so the first node needs both the boolean kind and that
        // value.
        if (!phandle || phandle->kind != kind || (first && phandle->number != 1)) {
            *why = host_format("'%s' has no %s phandle", entry.first.c_str(), first ? "boolean" : "numeric");
            return false;
        }
        // insert() fails when the number is taken, and the map then still names the earlier holder
        // for the message. The first node's boolean is never put in the map, so another node may
        // carry phandle 1.
        if (!first && !phandles.insert({phandle->number, entry.first}).second) {
            *why = host_format("'%s' and '%s' share phandle %llu", entry.first.c_str(),
                               phandles[phandle->number].c_str(), (unsigned long long)phandle->number);
            return false;
        }
    }
    *why = host_format("%zu nodes", kTree.size());
    return true;
}

namespace {

// Gathers the whole tree's ids before the checks, because a client may be a node that comes later
// in the walk. An id seen twice keeps its first name. The id's kind is not tested here;
// check_description() does that.
void collect_ids(const QumbValue& node, std::map<uint64_t, std::string>* ids) {
    if (const QumbValue* id = node.find("id")) ids->insert({id->number, name_of(node)});
    if (const QumbValue* children = node.find("children"))
        for (const QumbValue& c : children->members) collect_ids(c, ids);
}

// Checks one node, then its children, and gives up at the first failure, so clients holds a full
// count only when the result is true. The root is held to the same rules as the rest.
bool check_description(const QumbValue& node, const std::map<uint64_t, std::string>& ids, size_t* clients,
                       std::string* why) {
    std::string name = name_of(node);
    auto kind_is = [&](const char* key, QumbValue::Kind kind) {
        const QumbValue* v = node.find(key);
        return v && v->kind == kind;
    };
    if (node.kind != QumbValue::kDictionary || !kind_is("properties", QumbValue::kDictionary) ||
        !kind_is("class", QumbValue::kString) || !kind_is("id", QumbValue::kNumber) ||
        !kind_is("state", QumbValue::kNumber) || !kind_is("retain", QumbValue::kNumber)) {
        *why = host_format("'%s' lacks one of properties, class, id, state, retain", name.c_str());
        return false;
    }
    // Neither lookup can be null here, since the test above has returned for a node without these
    // keys.
    if (node.find("id")->number == 0 || node.find("retain")->number == 0) {
        *why = host_format("'%s' with id 0 or retain 0", name.c_str());
        return false;
    }
    // The set of keys is closed: a further entry in a service's dictionary fails here until its
    // name is added to kKeys.
    for (const auto& [key, value] : node.entries) {
        static const char* const kKeys[] = {"properties", "class", "id", "state", "retain", "children", "clients"};
        bool known = false;
        for (const char* k : kKeys) known = known || key.text == k;
        if (!known) {
            *why = host_format("'%s' has an entry \"%s\"", name.c_str(), key.text.c_str());
            return false;
        }
    }
    // Either list may be left out, but when present it must be an array with at least one member:
    // a service without clients omits the key and does not send an empty list.
    for (const char* list : {"children", "clients"}) {
        const QumbValue* v = node.find(list);
        if (v && (v->kind != QumbValue::kArray || v->members.empty())) {
            *why = host_format("'%s' has an empty or malformed \"%s\"", name.c_str(), list);
            return false;
        }
    }
    if (const QumbValue* list = node.find("clients")) {
        for (const QumbValue& c : list->members) {
            if (c.kind != QumbValue::kNumber || !ids.count(c.number)) {
                *why = host_format("'%s' names a client that is not in the tree", name.c_str());
                return false;
            }
            // Counts links, not different clients: two services that name the same id add 2.
            ++*clients;
        }
    }
    if (const QumbValue* children = node.find("children"))
        for (const QumbValue& c : children->members)
            if (!check_description(c, ids, clients, why)) return false;
    return true;
}

}  // namespace

// collect_ids() must run first, as check_description() looks client ids up in its map. The
// summary's service count is the number of different ids.
bool glazon_check_descriptions(const QumbValue& registry, std::string* why) {
    std::map<uint64_t, std::string> ids;
    collect_ids(registry, &ids);
    size_t clients = 0;
    if (!check_description(registry, ids, &clients, why)) return false;
    // Every endpoint of the tree has its interface client.
    if (clients == 0) {
        *why = "no service lists a client";
        return false;
    }
    *why = host_format("%zu services, %zu client links", ids.size(), clients);
    return true;
}

bool glazon_check_display_target(const QumbValue& registry, std::string* why) {
    const QumbValue* expert = find_node(registry, "lyxexpert-service");
    const QumbValue* targets = expert ? path(expert, {"properties", "DisplayTargets"}) : nullptr;
    const QumbValue* k45 = targets ? targets->find("DispTargetK45") : nullptr;
    const QumbValue* k46 = targets ? targets->find("DispTargetK46") : nullptr;
    if (!k45 || k45->kind != QumbValue::kData || !k46) {
        *why = "no DispTargetK45 blob";
        return false;
    }
    QumbValue timing;
    // The blob is itself an encoded tree. The pointers taken below lead into the local timing, so
    // they must not outlive this call.
    if (!qumb_decode(k45->data.data(), k45->data.size(), &timing, why)) return false;
    // Values that are missing stay null, so the summary prints 0 or an empty text for them and the
    // comparison at the end fails.
    const QumbValue* h = path(&timing, {"vid-link-data", "timing", "axis-0", "active"});
    const QumbValue* v = path(&timing, {"vid-link-data", "timing", "axis-1", "active"});
    const QumbValue* rate = path(&timing, {"vid-link-data", "timing", "pixelRate"});
    const QumbValue* v_rate = path(&timing, {"vid-link-data", "timing", "axis-1", "syncRate"});
    const QumbValue* pipe = path(&timing, {"vid-link-data", "timing", "vid-clk-config", "pipe-idx"});
    const QumbValue* agile = timing.find("agile-clocking-data");
    const QumbValue* lcd = path(&timing, {"lcd-enable", "key"});
    *why = host_format("%llu x %llu, pixel rate %llu, %zu agile entries, lcd-enable '%s', %zu bytes",
                       (unsigned long long)(h ? h->number : 0), (unsigned long long)(v ? v->number : 0),
                       (unsigned long long)(rate ? rate->number : 0), agile ? agile->members.size() : 0,
                       lcd ? lcd->text.c_str() : "", k45->data.size());
    // The order of the terms matters: a pointer is tested before its field is read. The values
    // must match exactly, for example 2560 by 1600 with eight agile entries, and the K46 blob must
    // equal the K45 blob byte for byte. why was filled beforehand, so it holds the summary of the
    // values read on a mismatch too.
    return h && h->number == 2560 && v && v->number == 1600 && rate && rate->number == 266630000 && v_rate &&
           v_rate->number == 3932160 && pipe && pipe->number == 0 && agile && agile->members.size() == 8 && lcd &&
           lcd->text == "gP0a" && k46->data == k45->data;
}

}  // namespace sim
