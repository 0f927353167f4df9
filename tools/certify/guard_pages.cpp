// Guarded buffers and the crash lines of the certify child, on every system:
// what the system does for them is in guard_pages.h's first half.

#include "tools/certify/guard_pages.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "tools/certify/certify_platform.h"

namespace kiosk::certify {

namespace {

using pages::GuardPages;
using pages::GuardPattern;
using pages::pageSize;

// Links a live buffer to the lookup by fault address: openGuardPageAt() records touches here, and
// the buffer's rearm() collects them.
struct GuardSlot {
    std::atomic<char*> guard{nullptr};  // the first guard page; null: slot free
    std::atomic<int> opened{0};         // bit per guard page the driver touched
    // Offset from the guard's start of the first touch since the last rearm; it has meaning only
    // while opened is not 0.
    std::atomic<std::size_t> firstTouch{0};
};
constexpr int GuardSlots = 64;
GuardSlot guardSlots[GuardSlots];

// The thread number is the key to the line: 0 means the slot is free or its line is being
// rewritten.
struct CrashSlot {
    std::atomic<unsigned long> thread{0};
    char line[512] = {};
};
constexpr int CrashSlots = 32;
CrashSlot crashSlots[CrashSlots];
// Serialises the claiming of guard slots and crash slots. The two lookups below do without it and
// rely on the atomics.
std::mutex slotMutex;

}  // namespace

// Finds the buffer whose guard holds the address, notes the touch and opens that one page, so
// later pages still report their own first touch. With 4096-byte pages, an address 5000 bytes into
// the guard gives page 1 and sets bit value 2. False means the address is in no registered guard.
bool pages::openGuardPageAt(const char* address) {
    for (GuardSlot& slot : guardSlots) {
        char* guard = slot.guard.load();
        if (guard == nullptr || address < guard || address >= guard + GuardPages * pageSize()) {
            continue;
        }
        const std::size_t offset = static_cast<std::size_t>(address - guard);
        const int page = static_cast<int>(offset / pageSize());
        if (slot.opened.load() == 0) {
            slot.firstTouch.store(offset);
        }
        slot.opened.fetch_or(1 << page);
        openPages(guard + page * pageSize(), pageSize());
        return true;
    }
    return false;
}

const char* pages::crashLineOfThisThread() {
    const unsigned long self = threadNumber();
    for (const CrashSlot& slot : crashSlots) {
        if (slot.thread.load() == self) {
            return slot.line;
        }
    }
    return nullptr;
}

// clang's function sanitizer would call the mismatch of types below a
// fault; it is the point.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
std::uintptr_t
pages::callWithOneConvention(void* address, const std::vector<std::uintptr_t>& arguments) {
    // The contract's functions take pointers and integers only, each one
    // word, passed in registers and on the stack.
    using Any = std::uintptr_t (*)(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                   std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                   std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                   std::uintptr_t);
    static_assert(MaxArguments == 13, "Any takes MaxArguments words");
    // Words the caller did not supply are passed as 0. The function gets all thirteen whatever it
    // takes, which works only where the caller clears the stack.
    std::uintptr_t a[MaxArguments] = {};
    for (std::size_t i = 0; i < arguments.size() && i < MaxArguments; ++i) {
        a[i] = arguments[i];
    }
    const Any function = reinterpret_cast<Any>(address);
    return function(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                    a[12]);
}

std::size_t guardBytes() {
    return GuardPages * pageSize();
}

// The data is pushed up against the guard, so the first byte past the end already lands on a
// closed page. For 100 bytes and 4096-byte pages, one data page is reserved and data_ starts 3996
// bytes into it.
GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
    const std::size_t page = pageSize();
    const std::size_t dataPages = (size + page - 1) / page;
    mapped_ = (dataPages + GuardPages) * page;
    base_ = pages::reserve(mapped_);
    if (base_ == nullptr) {
        throw std::bad_alloc();
    }
    char* guard = base_ + dataPages * page;
    data_ = guard - size;
    // The pattern has to go in while the pages are still writable; rearm() compares against it
    // later.
    std::memset(guard, GuardPattern, GuardPages * page);
    pages::closePages(guard, GuardPages * page);
    std::lock_guard<std::mutex> lock(slotMutex);
    for (int i = 0; i < GuardSlots; ++i) {
        char* expected = nullptr;
        if (guardSlots[i].guard.compare_exchange_strong(expected, guard)) {
            slot_ = i;
            break;
        }
    }
    clear();
}

GuardedBuffer::~GuardedBuffer() {
    if (slot_ >= 0) {
        // The touch bits are cleared before the slot is freed, or the next buffer to claim it
        // could inherit them. The slot is freed before the memory, so no lookup matches a released
        // range.
        guardSlots[slot_].opened.store(0);
        guardSlots[slot_].guard.store(nullptr);
    }
    pages::release(base_, mapped_);
}

void GuardedBuffer::clear() {
    std::memset(data_, 0, size_);
}

// Reports the overrun since the last call and closes the touched pages again. Ten changed bytes
// past the end give 10 and true; a touch that left the pattern intact gives the first touched
// offset plus one, and false.
Overrun GuardedBuffer::rearm() {
    if (slot_ < 0) {
        return {};
    }
    GuardSlot& slot = guardSlots[slot_];
    const int opened = slot.opened.exchange(0);
    if (opened == 0) {
        return {};
    }
    const std::size_t page = pageSize();
    char* guard = data_ + size_;
    std::size_t farthest = 0;
    for (int p = 0; p < GuardPages; ++p) {
        if ((opened & (1 << p)) == 0) {
            continue;
        }
        const unsigned char* bytes = reinterpret_cast<unsigned char*>(guard + p * page);
        // Scans from the page's end, so the first mismatch is the farthest one. On page 1 a last
        // changed byte at index 2 gives 4096 + 3 = 4099.
        for (std::size_t i = page; i > 0; --i) {
            if (bytes[i - 1] != GuardPattern) {
                farthest = std::max(farthest, p * page + i);
                break;
            }
        }
        std::memset(guard + p * page, GuardPattern, page);
        pages::closePages(guard + p * page, page);
    }
    if (farthest > 0) {
        return {farthest, true};
    }
    return {slot.firstTouch.load() + 1, false};
}

void setCrashLine(const std::string& jsonPrefix) {
    const unsigned long self = pages::threadNumber();
    std::lock_guard<std::mutex> lock(slotMutex);
    CrashSlot* mine = nullptr;
    for (CrashSlot& slot : crashSlots) {
        if (slot.thread.load() == self) {
            mine = &slot;
            break;
        }
    }
    // Runs to effect only when the thread has no slot yet, so a thread keeps one slot however
    // often it sets its line.
    for (CrashSlot& slot : crashSlots) {
        if (mine == nullptr && slot.thread.load() == 0) {
            mine = &slot;
        }
    }
    if (mine == nullptr) {
        mine = &crashSlots[CrashSlots - 1];
    }
    // Written before the owner is set, so that the handler never reads a
    // half-written line of this thread.
    mine->thread.store(0);
    // Longer text is cut to 511 bytes, leaving room for the closing zero.
    const std::size_t size = std::min(jsonPrefix.size(), sizeof mine->line - 1);
    std::memcpy(mine->line, jsonPrefix.data(), size);
    mine->line[size] = 0;
    mine->thread.store(self);
}

}  // namespace kiosk::certify
