#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "core/scope_guard.h"

namespace {

// A guard whose action throws, armed between two that record what they do:
// the exception stays in its guard, the host is not ended through
// std::terminate, and the other cleanups of the scope still run, in the
// reverse order of arming.
TEST(ScopeGuard, ThrowingActionStaysInItsGuardAndTheOthersStillRun) {
    struct Case {
        const char* name;
        void (*fail)();
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"a string's length error", [] { (void)std::string().at(1); }},
        {"not a std::exception", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> done;
        bool reachedTheEnd = false;
        {
            const tavrel::ScopeGuard first([&done] { done.push_back("first"); });
            const tavrel::ScopeGuard failing([&done, &c] {
                done.push_back("failing");
                c.fail();
            });
            const tavrel::ScopeGuard last([&done] { done.push_back("last"); });
            reachedTheEnd = true;
        }
        EXPECT_TRUE(reachedTheEnd);
        EXPECT_EQ(done, (std::vector<std::string>{"last", "failing", "first"}));
    }
}

// While an exception unwinds the scope, a guard that throws again must not
// end the process either; the first exception reaches its handler.
TEST(ScopeGuard, ThrowingActionDuringUnwinding) {
    std::vector<std::string> done;
    bool caught = false;
    try {
        const tavrel::ScopeGuard first([&done] { done.push_back("first"); });
        const tavrel::ScopeGuard failing([] { throw std::bad_alloc(); });
        throw std::string("the scope's own failure");
    } catch (const std::string& error) {
        caught = error == "the scope's own failure";
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(done, std::vector<std::string>{"first"});
}

}  // namespace
