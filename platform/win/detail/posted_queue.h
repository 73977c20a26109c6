// A thread's posted messages, oldest first, in a ring of slots that doubles when it is full: once
// the queue has grown to its usual depth, a post and a taking allocate nothing (a deque allocates
// a block now and then as its ends walk). Holding WinLock, like the rest of the thread's queue.
#pragma once

#include "platform/win/input_queue.h"
#include "platform/win/winuser.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velor::platform::detail {

// A posted message; one from a keyboard device (QueueKeyboardInput) keeps the modifier state
// of its key beside it, for TranslateMessage.
struct PostedMessage : MSG {
    PostedMessage() = default;
    PostedMessage(const MSG& msg) : MSG(msg) {}
    bool fromKeyboard = false;
    KeyModifiers modifiers;
    // The window epoch (WindowEpoch) at which the message's window was last seen alive: while
    // the epoch has not moved, no window has left the table since, and the window needs no look.
    uint64_t windowEpoch = 0;
};

class PostedQueue {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    // The i-th message from the front.
    PostedMessage& operator[](size_t i) { return slots_[(head_ + i) & mask_]; }
    const PostedMessage& operator[](size_t i) const { return slots_[(head_ + i) & mask_]; }
    PostedMessage& front() { return slots_[head_]; }

    void push_back(const PostedMessage& msg) { emplace_back() = msg; }

    // A new message at the back, blank, for the caller to fill in place (a message made on the
    // stack and copied in at once makes the copy wait for the stores that made it).
    PostedMessage& emplace_back()
    {
        if (count_ == capacity_)
            Grow();
        PostedMessage& slot = slots_[(head_ + count_) & mask_];
        slot = PostedMessage{};
        ++count_;
        return slot;
    }

    void push_front(const PostedMessage& msg)
    {
        if (count_ == capacity_)
            Grow();
        head_ = (head_ - 1) & mask_;
        slots_[head_] = msg;
        ++count_;
    }

    void pop_front()
    {
        head_ = (head_ + 1) & mask_;
        if (--count_ == 0)
            Emptied();
    }

    // Puts msg in front of the i-th message (at the back when i is size()).
    void insert(size_t i, const PostedMessage& msg)
    {
        push_back(msg);
        for (size_t at = count_ - 1; at > i; --at)
            (*this)[at] = (*this)[at - 1];
        (*this)[i] = msg;
    }

    // Takes out the i-th message; those behind it move up.
    void erase(size_t i)
    {
        if (i == 0) {
            pop_front();
            return;
        }
        for (size_t at = i; at + 1 < count_; ++at)
            (*this)[at] = (*this)[at + 1];
        if (--count_ == 0)
            Emptied();
    }

    void clear()
    {
        count_ = 0;
        Emptied();
    }

private:
    static constexpr size_t kFirstCapacity = 16;
    // A burst far past the usual depth (thousands queued while a handler was busy) does not
    // keep its memory once the queue has drained.
    static constexpr size_t kKeptCapacity = 4096;

    void Grow()
    {
        const size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        auto slots = std::make_unique<PostedMessage[]>(capacity);
        for (size_t i = 0; i < count_; ++i)
            slots[i] = (*this)[i];
        slots_ = std::move(slots);
        capacity_ = capacity;
        mask_ = capacity - 1;
        head_ = 0;
    }

    void Emptied()
    {
        head_ = 0;
        if (capacity_ > kKeptCapacity) {
            slots_.reset();
            capacity_ = 0;
            mask_ = 0;
        }
    }

    std::unique_ptr<PostedMessage[]> slots_;
    size_t capacity_ = 0;  // a power of two, or 0 before the first post
    size_t mask_ = 0;
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace velor::platform::detail
