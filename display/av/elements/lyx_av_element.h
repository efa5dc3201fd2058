// The element base: one mode offered to the host (a timing, a colour
// mode, an audio format or a channel layout) with its ID, score, virtual
// flag and dictionary form; and the array of timing elements.
#pragma once
#include <stdint.h>

#include "display/runtime/object/qumb_containers.h"

enum LyxAVElementType : uint32_t {
    kLyxAVElementVideoTiming = 0,
    kLyxAVElementVideoColor = 1,
    kLyxAVElementAudio = 2,
    kLyxAVElementAudioChannelLayout = 3,
};

class LyxAVElement : public QumbObject {
    QUMB_DECLARE_CLASS(LyxAVElement)
public:
    // A new dictionary; each class starts from the base keys.
    virtual QumbDictionary* copyDictionary() const;
    virtual bool isEqualToElement(const QumbObject* other, bool compareVirtual) const = 0;
    virtual bool hasScore() const { return !isVirtual_; }
    virtual bool isEquivalentTo(const QumbObject* other, bool* preferThis) const = 0;

    // Counts the instance once; an element released before any init is not counted down.
    bool init() override;
    void free() override;
    bool isEqualTo(const QumbObject* other) const override { return isEqualToElement(other, true); }
    bool serialize(QumbSerialize* serializer) const override;

    uint64_t getID() const { return id_; }
    void setID(uint64_t id) { id_ = id; }
    uint32_t getScore() const { return score_; }
    void setScore(uint32_t score) { score_ = score; }
    bool isVirtual() const { return isVirtual_; }
    void setVirtual(bool value) { isVirtual_ = value; }

protected:
    LyxAVElement() = default;
    uint64_t id_ = 0;
    uint32_t score_ = 0;
    bool isVirtual_ = false;
    bool counted_ = false;
};

class LyxAVVideoTimingElement;

// Timing elements; null members and members of other classes are skipped.
class LyxAVElementArray : public QumbArray {
    QUMB_DECLARE_CLASS(LyxAVElementArray)
public:
    static LyxAVElementArray* create();
    bool containsRefreshRate(const LyxAVVideoTimingElement* element) const;
    bool containsAspectRatio(const LyxAVVideoTimingElement* element) const;
    bool containsActiveSize(const LyxAVVideoTimingElement* element) const;
    bool containsResolutionClass(const LyxAVVideoTimingElement* element) const;
    bool containsLowerPixelRate(const LyxAVVideoTimingElement* element) const;

protected:
    LyxAVElementArray() = default;
    template <class T, class... A>
    friend T* qumb_create(const char*, A&&...);
    template <class Test>
    bool any(const LyxAVVideoTimingElement* element, Test test) const;
};

// The resolution class of an active size; 0 when the size has none.
uint32_t LyxAVResolutionClass(uint32_t hActive, uint32_t vActive);
