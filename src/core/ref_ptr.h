#pragma once
// CRefPtr: the program's shared pointer. One word pointing to a separately allocated control block
// {object, count}. Made from a raw pointer with count 1 (null gives an empty pointer and allocates
// nothing); copies share the block; the last release deletes the object and the block; every
// release leaves the pointer empty.
//
// The count is atomic: records travel between the user-interface thread and the workers inside
// requests and results, and a copy kept on one side may be released while the other side
// releases its own. Two threads must still not assign to the same CRefPtr variable at once.

#include <QtCore/qtypeinfo.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

template <class T>
class CRefPtr {
public:
    CRefPtr() = default;

    // Takes ownership of an object allocated with new.
    explicit CRefPtr(T* object)
    {
        if (object != nullptr) {
            block_ = new Block{object, 0};
            AddRef();
        }
    }

    CRefPtr(const CRefPtr& other) : block_(other.block_) { AddRef(); }

    CRefPtr(CRefPtr&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}

    ~CRefPtr() { Release(); }

    CRefPtr& operator=(const CRefPtr& other)
    {
        if (this != &other && block_ != other.block_) {
            Release();
            block_ = other.block_;
            AddRef();
        }
        return *this;
    }

    CRefPtr& operator=(CRefPtr&& other) noexcept
    {
        if (this != &other && block_ != other.block_) {
            Release();
            block_ = std::exchange(other.block_, nullptr);
        } else if (this != &other) {
            other.Release();  // both shared one block: drop the moved-from reference
        }
        return *this;
    }

    // Adds a reference to the shared block; a block whose object is gone is forgotten.
    void AddRef()
    {
        if (block_ == nullptr)
            return;
        if (block_->object == nullptr) {
            block_ = nullptr;
            return;
        }
        block_->count.fetch_add(1, std::memory_order_relaxed);
    }

    // Drops this pointer's reference; the last one deletes the object and the block.
    void Release()
    {
        Block* block = std::exchange(block_, nullptr);
        if (block == nullptr || block->object == nullptr)
            return;
        if (block->count.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) {
            delete block->object;
            block->object = nullptr;
            delete block;
        }
    }

    T* Get() const
    {
        if (block_ == nullptr || block_->count.load(std::memory_order_relaxed) <= 0)
            return nullptr;
        return block_->object;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    operator T*() const { return Get(); }

    bool IsNull() const
    {
        return block_ == nullptr || block_->count.load(std::memory_order_relaxed) <= 0 ||
               block_->object == nullptr;
    }

    // True only for a live pointer to an object other than `raw`; an empty pointer differs from nothing.
    friend bool operator!=(const CRefPtr& pointer, T* raw) { return pointer.DiffersFrom(raw); }
    friend bool operator!=(const CRefPtr& pointer, std::nullptr_t) { return pointer.DiffersFrom(nullptr); }

    // For tests and diagnostics: the number of pointers sharing the object (0 when empty).
    int32_t UseCount() const { return block_ == nullptr ? 0 : block_->count.load(std::memory_order_relaxed); }

private:
    bool DiffersFrom(const T* raw) const
    {
        return block_ != nullptr && block_->count.load(std::memory_order_relaxed) > 0 &&
               block_->object != raw;
    }

    struct Block {
        T* object;
        std::atomic<int32_t> count;
    };
    Block* block_ = nullptr;
};

// A CRefPtr is one pointer to its shared block, so Qt's lists may move it by copying its bytes:
// a list of hundreds of thousands of posts then grows without touching every post's count.
template <class T>
class QTypeInfo<CRefPtr<T>> {
public:
    enum {
        isPointer = false,
        isIntegral = false,
        isComplex = true,
        isRelocatable = true,
    };
};
