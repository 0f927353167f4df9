#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

namespace tavrel::log {

// The items of one line, put together before the logger's lock is taken,
// exactly as stream insertion with the default format would write them:
// texts as they are, integers in decimal. Short lines stay in the object's
// own buffer; a longer one moves to the heap.
class LineText {
  public:
    LineText() = default;
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;

    const char* data() const { return spilled_ ? heap_.data() : inline_; }
    std::size_t size() const { return spilled_ ? heap_.size() : size_; }

    void append(const char* text, std::size_t length) {
        if (!spilled_ && size_ + length <= sizeof inline_) {
            std::memcpy(inline_ + size_, text, length);
            size_ += length;
            return;
        }
        if (!spilled_) {
            heap_.assign(inline_, size_);
            spilled_ = true;
        }
        heap_.append(text, length);
    }

    // Insertion of a null text writes nothing (and fails the stream); the
    // call frame never passes one.
    void add(const char* text) {
        if (text != nullptr) {
            append(text, std::strlen(text));
        }
    }
    void add(const std::string& text) { append(text.data(), text.size()); }
    void add(char c) { append(&c, 1); }

    template <class Item>
    void add(const Item& item) {
        if constexpr (std::is_integral_v<Item> && !std::is_same_v<Item, bool> &&
                      !std::is_same_v<Item, char> && !std::is_same_v<Item, signed char> &&
                      !std::is_same_v<Item, unsigned char>) {
            char digits[24];
            const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, item);
            append(digits, static_cast<std::size_t>(end.ptr - digits));
        } else if constexpr (std::is_array_v<Item>) {
            add(static_cast<const char*>(item));
        } else {
            // Anything else (a pointer, a bool, a signed char) as the stream
            // writes it.
            std::ostringstream stream;
            stream << item;
            add(stream.str());
        }
    }

  private:
    char inline_[480];
    std::size_t size_ = 0;
    std::string heap_;
    bool spilled_ = false;
};

}  // namespace tavrel::log
