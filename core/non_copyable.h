#pragma once

namespace tavrel {

// Base for objects that own a resource or hand out addresses of their own
// members (bound INI fields, driver function slots): copying them would
// duplicate ownership or leave the copy pointing into the original.
class NonCopyable {
  protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

  public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

}  // namespace tavrel
