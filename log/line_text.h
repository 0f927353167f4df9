#pragma once

#include <charconv>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace tavrel::log {

// The items of one line, put together before the logger's lock is taken,
// exactly as stream insertion with the default format would write them:
// texts as they are, integers in decimal. Short lines stay in the object's
// own buffer, with room before them for the line's prefix, so that the
// logger writes the whole line from where it was put together; a longer one
// moves to the heap.
class LineText {
  public:
    // Room before the text for the prefix (date, time, thread id, tag).
    static constexpr std::size_t FrontRoom = 96;

    LineText() = default;
    LineText(const LineText&) = delete;
    LineText& operator=(const LineText&) = delete;

    const char* data() const { return spilled_ ? heap_.data() : inline_ + FrontRoom; }
    std::size_t size() const { return spilled_ ? heap_.size() : size_; }

    void append(const char* text, std::size_t length) {
        if (!spilled_ && size_ + length <= TextRoom) {
            std::memcpy(inline_ + FrontRoom + size_, text, length);
            size_ += length;
            return;
        }
        if (!spilled_) {
            heap_.assign(inline_ + FrontRoom, size_);
            spilled_ = true;
        }
        heap_.append(text, length);
    }

    // Makes the text the whole line as the file stores it: prefix before
    // it, the line end after it, each "\n" in it stored as the platform's
    // text line end. lineData() and lineSize() then give the line; the text
    // is no longer to be appended to.
    void makeLine(const char* prefix, std::size_t length) {
        static const char* const lineEnd = platform::textLineEnd();
        static const std::size_t endLength = std::strlen(lineEnd);
        const bool widens = endLength != 1;
        if (!spilled_ && length <= FrontRoom && size_ + endLength <= TextRoom &&
            !(widens && std::memchr(inline_ + FrontRoom, '\n', size_) != nullptr)) {
            char* const start = inline_ + FrontRoom - length;
            std::memcpy(start, prefix, length);
            std::memcpy(inline_ + FrontRoom + size_, lineEnd, endLength);
            line_ = start;
            lineSize_ = length + size_ + endLength;
            return;
        }
        std::string whole;
        whole.append(prefix, length);
        platform::appendText(whole, data(), size());
        whole.append(lineEnd, endLength);
        heap_ = std::move(whole);
        spilled_ = true;
        line_ = heap_.data();
        lineSize_ = heap_.size();
    }
    const char* lineData() const { return line_; }
    std::size_t lineSize() const { return lineSize_; }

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
    static constexpr std::size_t TextRoom = 480;
    char inline_[FrontRoom + TextRoom];
    std::size_t size_ = 0;
    std::string heap_;
    bool spilled_ = false;
    const char* line_ = nullptr;
    std::size_t lineSize_ = 0;
};

}  // namespace tavrel::log
