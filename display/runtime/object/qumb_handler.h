// The three forms a framework handler takes (event-source actions,
// notification handlers, serializer callbacks, queued work), recorded by a
// kind word: 0 a function object held by value, 1 a block (a
// reference-counted closure; the holder keeps one reference), 2 a function
// pointer with a context word passed last.
#pragma once
#include <stdint.h>

#include <functional>
#include <utility>

enum QumbHandlerKind : uint32_t {
    kQumbHandlerFunction = 0,
    kQumbHandlerBlock = 1,
    kQumbHandlerPointer = 2,
    kQumbHandlerNone = 3,
};

// A reference-counted closure.
template <class R, class... A>
class QumbBlock {
public:
    virtual ~QumbBlock() = default;
    virtual R invoke(A... arguments) = 0;
    QumbBlock* copy() {
        __atomic_add_fetch(&references_, 1, __ATOMIC_ACQ_REL);
        return this;
    }
    void release() {
        if (__atomic_sub_fetch(&references_, 1, __ATOMIC_ACQ_REL) == 0) delete this;
    }

private:
    int32_t references_ = 1;
};

template <class F, class R, class... A>
class QumbBlockOf final : public QumbBlock<R, A...> {
public:
    explicit QumbBlockOf(F f) : f_(std::move(f)) {}
    R invoke(A... arguments) override { return f_(arguments...); }

private:
    F f_;
};

// A new block holding f (one reference, the caller's).
template <class R, class... A, class F>
QumbBlock<R, A...>* qumb_make_block(F f) {
    return new QumbBlockOf<F, R, A...>(std::move(f));
}

template <class Signature>
class QumbHandler;

template <class R, class... A>
class QumbHandler<R(A...)> {
public:
    using Block = QumbBlock<R, A...>;
    using Pointer = R (*)(A..., void*);

    QumbHandler() = default;
    QumbHandler(const QumbHandler&) = delete;
    QumbHandler& operator=(const QumbHandler&) = delete;
    ~QumbHandler() { reset(); }

    void set_function(std::function<R(A...)> f) {
        reset();
        function_ = std::move(f);
        kind_ = kQumbHandlerFunction;
    }
    // Keeps its own copy (a reference) of the block.
    void set_block(Block* block) {
        reset();
        block_ = block ? block->copy() : nullptr;
        kind_ = kQumbHandlerBlock;
    }
    void set_pointer(Pointer pointer, void* context) {
        reset();
        pointer_ = pointer;
        context_ = context;
        kind_ = kQumbHandlerPointer;
    }
    void take(QumbHandler& other) {
        reset();
        kind_ = other.kind_;
        function_ = std::move(other.function_);
        block_ = other.block_;
        pointer_ = other.pointer_;
        context_ = other.context_;
        other.block_ = nullptr;
        other.kind_ = kQumbHandlerNone;
    }
    // Releases the block or destroys the function object.
    void reset() {
        if (kind_ == kQumbHandlerBlock && block_) block_->release();
        block_ = nullptr;
        function_ = nullptr;
        pointer_ = nullptr;
        context_ = nullptr;
        kind_ = kQumbHandlerNone;
    }

    uint32_t kind() const { return kind_; }
    void* context() const { return context_; }
    bool callable() const {
        switch (kind_) {
            case kQumbHandlerFunction: return static_cast<bool>(function_);
            case kQumbHandlerBlock: return block_ != nullptr;
            case kQumbHandlerPointer: return pointer_ != nullptr;
            default: return false;
        }
    }
    // Calls the handler; `fallback` when it has no callable form.
    R invoke_or(R fallback, A... arguments) {
        if (!callable()) return fallback;
        switch (kind_) {
            case kQumbHandlerFunction: return function_(arguments...);
            case kQumbHandlerBlock: return block_->invoke(arguments...);
            default: return pointer_(arguments..., context_);
        }
    }

private:
    uint32_t kind_ = kQumbHandlerNone;
    std::function<R(A...)> function_;
    Block* block_ = nullptr;
    Pointer pointer_ = nullptr;
    void* context_ = nullptr;
};
