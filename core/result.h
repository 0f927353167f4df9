#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavrel {

// The value-or-error outcome of every fallible operation. Reading the side a
// Result does not hold is a programming error and throws std::logic_error,
// except that a text error reads as the message itself (callers log it).
template <class T, class E>
class [[nodiscard]] Result {
  public:
    Result() = default;

    static Result ofValue(T value) {
        Result result;
        result.storage_.template emplace<1>(std::move(value));
        return result;
    }
    static Result ofError(E error) {
        Result result;
        result.storage_.template emplace<2>(std::move(error));
        return result;
    }

    bool hasValue() const { return storage_.index() == 1; }
    bool hasError() const { return storage_.index() == 2; }

    const T& getValue() const {
        if (!hasValue()) {
            throw std::logic_error("Result.getValue logic error");
        }
        return std::get<1>(storage_);
    }

    E getError() const {
        if (!hasError()) {
            if constexpr (std::is_same_v<E, std::string>) {
                return "Result.getError logic error";
            } else {
                throw std::logic_error("Result.getError logic error");
            }
        }
        return std::get<2>(storage_);
    }

  private:
    // monostate: never given a value or an error.
    std::variant<std::monostate, T, E> storage_;
};

// Outcomes with a text error: library loading (a list of messages) and
// configuration files.
using Messages = std::vector<std::string>;
using MessagesResult = Result<Messages, std::string>;

}  // namespace tavrel
