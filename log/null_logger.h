#pragma once

#include <iostream>

#include "core/non_copyable.h"
#include "log/logger.h"

namespace tavrel::log {

// A logger that writes nothing: it is muted, so callers that follow the line
// protocol never reach its stream.
class NullLogger : public Logger, private NonCopyable {
  public:
    NullLogger() { muted = true; }

    std::int32_t kind() const override { return 0; }
    std::ostream& rawStream() override { return out; }
    std::ostream& tstStream() override { return out; }
    std::ostream& usrStream() override { return out; }
    std::ostream& msgStream() override { return out; }
    std::ostream& tagStream(const char*) override { return out; }
    std::ostream& wrnStream() override { return out; }
    std::ostream& errStream() override { return out; }

    std::ostream& out = std::cout;
};

}  // namespace tavrel::log
