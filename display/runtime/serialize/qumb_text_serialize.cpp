/*
 * Renders objects as text in the kernel log, either as one line or as an indented tree of services
 * with optional property tables. Members and child services call back into serialize, and mode_
 * decides which routine such a call reaches, so it has to be set before an object is handed out.
 * line_ collects the line being built, and walk_ the child lists still to print. Nothing is kept
 * for getBytes.
 */
#include "display/runtime/serialize/qumb_text_serialize.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr const char* kSource = "QumbSerialize";
constexpr uint32_t kIndentMax = 128;
// Widening adds 4 characters and stops from this length on. Lengths are even, so the longest
// indent is 122 + 4 = 126 and its terminator still fits indent_.
constexpr uint32_t kIndentWide = 124;
// Four arrays nested in one another print as (((( ... )))), because the fourth is opened at depth
// 3 and its contents are left out.
constexpr uint32_t kMaxDepth = 3;
constexpr uint32_t kDataChars = 254;

enum Mode : uint32_t { kLine = 0, kTreeStart = 1, kTree = 2, kProperties = 3 };

const char* string_or(const QumbObject* object, const char* fallback) {
    auto* s = qumb_cast<QumbString>(object);
    return s ? s->getCStringNoCopy() : fallback;
}

uint64_t number_or_zero(const QumbObject* object) {
    auto* n = qumb_cast<QumbNumber>(object);
    return n ? n->getValue() : 0;
}

class QumbTextSerialize final : public QumbSerialize {
public:
    explicit QumbTextSerialize(uint32_t options) : options_(options) {
        if (options & (kQumbTextSerializeTree | kQumbTextSerializeTreeWithProperties)) mode_ = kTreeStart;
        show_properties_ = (options & kQumbTextSerializeTreeWithProperties) != 0;
    }
    void free() override {
        qumb_release(line_);
        qumb_release(walk_);
        QumbSerialize::free();
    }
    uint64_t getLength() const override { return 0; }
    const void* getBytes() const override { return nullptr; }
    void reset() override {}

    bool serialize(const QumbObject* object) override {
        switch (mode_) {
            // A line already in progress means a member is calling back and adds to it; otherwise
            // the object starts a line of its own.
            case kLine: return line_ ? render(object) : render_line(object);
            case kTreeStart: return dump_tree(object);
            case kTree: return print_service(object);
            default: return property_table(object);
        }
    }

private:
    void log_line(const char* format, const char* a, const char* b = "") {
        qumb_log(level_, kSource, __LINE__, format, a, b);
    }

    bool fail() {
        qumb_check_failed(kSource, __LINE__);
        return false;
    }

    bool text(const char* s) { return line_->appendBytes(s, uint32_t(strlen(s))) || fail(); }

    // ---- one-line rendering ----

    bool render_line(const QumbObject* object) {
        QumbMutableData* _logData = QumbMutableData::create();
        QUMB_ASSERT(_logData, kSource);
        line_ = _logData;
        bool ok = render(object) && (line_->appendByte(0) || fail());
        if (ok) log_line("[Qumb]%s", static_cast<const char*>(line_->getBytesNoCopy()));
        qumb_release(line_);
        return ok;
    }

    bool member(const QumbObject* object) {
        if (!object) return render(nullptr);
        return object->serialize(this);
    }

    bool render_dictionary(const QumbDictionary* d) {
        if (!text("{")) return false;
        if (depth_ >= kMaxDepth) return text(" ... ") && text("}");
        ++depth_;
        bool ok = true;
        for (uint32_t i = 0; ok && i < d->getCount(); ++i) {
            // Two entries come out as {a = 1,b = Yes}; the first failed append ends the loop, and
            // depth_ is still restored below.
            ok = (i == 0 || text(",")) && member(d->entry(i).key) && text(" = ") && member(d->entry(i).value);
        }
        --depth_;
        return ok && text("}");
    }

    bool render_array(const QumbArray* a) {
        if (!text("(")) return false;
        if (depth_ >= kMaxDepth) return text(" ... ") && text(")");
        ++depth_;
        bool ok = true;
        for (uint32_t i = 0; ok && i < a->getCount(); ++i) ok = (i == 0 || text(",")) && member(a->getObject(i));
        --depth_;
        return ok && text(")");
    }

    bool render_data(const QumbData* data) {
        char* out = scratch_;
        size_t used = 0;
        out[used++] = '<';
        auto* bytes = static_cast<const uint8_t*>(data->getBytesNoCopy());
        // Two digits are added per byte while used + 2 is below 254, so at most 126 bytes are
        // shown and the rest are dropped without a sign. That leaves used at 253, with room for
        // '>' and the terminator in scratch_.
        for (uint32_t i = 0; i < data->getLength() && used + 2 < kDataChars; ++i) {
            snprintf(out + used, 3, "%02x", bytes[i]);
            used += 2;
        }
        out[used++] = '>';
        out[used] = 0;
        return text(out);
    }

    bool render(const QumbObject* object) {
        if (auto* d = qumb_cast<QumbDictionary>(object)) return render_dictionary(d);
        if (auto* a = qumb_cast<QumbArray>(object)) return render_array(a);
        if (object && object == QumbTrueValue()) return text("Yes");
        if (object && object == QumbFalseValue()) return text("No");
        if (auto* n = qumb_cast<QumbNumber>(object)) {
            // Printed as signed, so a value with all 64 bits set reads -1.
            snprintf(scratch_, sizeof scratch_, "%lld", static_cast<long long>(n->getValue()));
            return text(scratch_);
        }
        if (auto* s = qumb_cast<QumbString>(object)) return text(s->getCStringNoCopy());
        if (auto* data = qumb_cast<QumbData>(object)) return render_data(data);
        snprintf(scratch_, sizeof scratch_, "%s is not serializable", object ? object->className() : "Class");
        return text(scratch_);
    }

    // ---- tree dump ----

    void shorten_indent() {
        if (indent_length_ >= 2) indent_length_ -= 2;
        indent_[indent_length_] = 0;
    }

    // Adds the column for later siblings, then the one for children. Below a root with children
    // the indent is "  | "; a child first drops the last two characters, so its +-o stands in
    // place of that bar.
    void widen_indent(bool siblings_follow, bool has_children) {
        if (indent_length_ >= kIndentWide) return;
        indent_[indent_length_++] = siblings_follow ? '|' : ' ';
        indent_[indent_length_++] = ' ';
        indent_[indent_length_++] = has_children ? '|' : ' ';
        indent_[indent_length_++] = ' ';
        indent_[indent_length_] = 0;
    }

    QumbArray* innermost() const {
        uint32_t n = walk_ ? walk_->getCount() : 0;
        return n ? qumb_cast<QumbArray>(walk_->getObject(n - 1)) : nullptr;
    }

    // Walks the tree with a stack of child lists instead of recursion. Children are taken out of
    // the description's own lists as they are printed, so the dump uses the description up.
    bool dump_tree(const QumbObject* root) {
        if (!qumb_cast<QumbDictionary>(root)) return fail();
        walk_ = QumbArray::create();
        mode_ = kTree;
        if (!print_service(root)) return false;
        while (QumbArray* children = innermost()) {
            if (children->getCount() == 0) {
                walk_->removeObject(walk_->getCount() - 1);
                shorten_indent();
                continue;
            }
            // Held across the removal, since the list may have the last reference.
            QumbObject* child = children->getObject(0)->retain();
            children->removeObject(uint32_t(0));
            bool ok = child->serialize(this);
            child->release();
            if (!ok) return false;
        }
        qumb_release(walk_);
        return true;
    }

    bool print_service(const QumbObject* description) {
        auto* d = qumb_cast<QumbDictionary>(description);
        if (!d) return fail();
        auto* properties = qumb_cast<QumbDictionary>(d->getObject("properties"));
        auto* children = qumb_cast<QumbArray>(d->getObject("children"));
        bool has_children = children && children->getCount() > 0;
        // Read before this service's own children are pushed, so it is the list the service came
        // from, already without it; a count above 0 means siblings follow. The root has no such
        // list.
        QumbArray* enclosing = innermost();
        shorten_indent();
        qumb_log(level_, kSource, __LINE__, "[Qumb]%s+-o %s:%p '%s' <state:0x%x retain:%d>", indent_,
                 string_or(d->getObject("class"), "???"), reinterpret_cast<void*>(number_or_zero(d->getObject("id"))),
                 string_or(properties ? properties->getObject("name") : nullptr, "???"),
                 uint32_t(number_or_zero(d->getObject("state"))), int32_t(number_or_zero(d->getObject("retain"))));
        widen_indent(enclosing && enclosing->getCount() > 0, has_children);
        if (show_properties_ && properties) {
            // Sends the table's callback to property_table; kTree must be back before the next
            // child is serialized. A failed table is logged and the walk goes on.
            mode_ = kProperties;
            bool ok = properties->serialize(this);
            mode_ = kTree;
            if (!ok) log_line("[Qumb]%s{ Property Table Serialization Failed }", indent_);
        }
        // The widened indent stays for the children until their list is empty; a leaf gives back
        // one step at once.
        if (has_children) walk_->addObject(children);
        else shorten_indent();
        return true;
    }

    bool property_table(const QumbObject* object) {
        auto* d = qumb_cast<QumbDictionary>(object);
        if (!d) return fail();
        log_line("[Qumb]%s{", indent_);
        for (uint32_t i = 0; i < d->getCount(); ++i) {
            mode_ = kLine;
            // The table itself counts as one level, so a value shows two nested collections before
            // contents are left out. Mode, line and depth are put back for each entry even when it
            // fails.
            depth_ = 1;
            line_ = QumbMutableData::create();
            bool ok =
                member(d->entry(i).key) && text(" = ") && member(d->entry(i).value) && (line_->appendByte(0) || fail());
            if (ok) log_line("[Qumb]%s  %s", indent_, static_cast<const char*>(line_->getBytesNoCopy()));
            qumb_release(line_);
            depth_ = 0;
            mode_ = kProperties;
            if (!ok) return fail();
        }
        log_line("[Qumb]%s}", indent_);
        log_line("[Qumb]%s", indent_);
        return true;
    }

    uint32_t level_ = kQumbLogDump;
    uint32_t options_;
    QumbMutableData* line_ = nullptr;
    char indent_[kIndentMax + 1] = {};
    uint32_t indent_length_ = 0;
    // Shared by the renderings; text copies it into line_ before the next one writes here.
    char scratch_[256];
    uint32_t mode_ = kLine;
    uint32_t depth_ = 0;
    bool show_properties_ = false;
    QumbArray* walk_ = nullptr;
};

}  // namespace

QumbSerialize* QumbTextSerializeCreate(uint32_t options) { return qumb_create<QumbTextSerialize>(kSource, options); }
