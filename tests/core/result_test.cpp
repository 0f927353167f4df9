/*
 * Checks a result type that holds a value, an error or neither, once with a string error and once
 * with a struct error. Reading a side that is not held throws std::logic_error, except that a
 * missing string error comes back as the message text. logicErrorOf turns both outcomes into
 * strings, so the cases can compare them directly.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/result.h"

namespace {

using TextError = tavrel::Result<int, std::string>;

// An error with fields, as the device layer's errors have.
struct FieldError {
    int code = 0;
    std::string brief;
    std::string detail;
};
using TextResult = tavrel::Result<std::string, FieldError>;

template <class R>
std::string logicErrorOf(const R& result, bool value) {
    try {
        if (value) {
            (void)result.getValue();
        } else {
            (void)result.getError();
        }
    } catch (const std::logic_error& error) {
        return error.what();
    }
    // Reached when the getter returned normally; an exception that is not a std::logic_error
    // passes through and fails the test.
    return "no exception";
}

TEST(Result, HoldsOneSideAndCopiesIt) {
    const TextError value = TextError::ofValue(7);
    const TextError error = TextError::ofError("broken");
    const TextError copy = value;
    TextError moved = TextError::ofError("moved");
    // This assigns over an error already held, so "broken" must replace "moved". The source is
    // const and stays usable.
    moved = error;

    EXPECT_TRUE(value.hasValue());
    EXPECT_FALSE(value.hasError());
    EXPECT_EQ(value.getValue(), 7);
    EXPECT_EQ(copy.getValue(), 7);
    EXPECT_TRUE(error.hasError());
    EXPECT_FALSE(error.hasValue());
    EXPECT_EQ(error.getError(), "broken");
    EXPECT_EQ(moved.getError(), "broken");
}

TEST(Result, NeverInitialisedHoldsNeither) {
    const TextError empty;
    EXPECT_FALSE(empty.hasValue());
    EXPECT_FALSE(empty.hasError());
}

TEST(Result, WrongSideAccess) {
    const TextError textError = TextError::ofError("x");
    const TextError textValue = TextError::ofValue(1);
    const TextResult deviceValue = TextResult::ofValue("ok");
    const TextResult deviceError = TextResult::ofError({2, "openDevice", "fail"});

    EXPECT_EQ(logicErrorOf(textError, true), "Result.getValue logic error");
    EXPECT_EQ(logicErrorOf(deviceError, true), "Result.getValue logic error");
    EXPECT_EQ(logicErrorOf(deviceValue, false), "Result.getError logic error");
    // A text error reads as the message itself, without throwing.
    EXPECT_EQ(logicErrorOf(textValue, false), "no exception");
    EXPECT_EQ(textValue.getError(), "Result.getError logic error");
    // With neither side held, getValue throws the same message as it does on an error.
    EXPECT_EQ(logicErrorOf(TextError(), true), "Result.getValue logic error");
}

TEST(Result, StructErrorKeepsItsFields) {
    const TextResult result = TextResult::ofError({50, "getState", "fail fnGetPrinterStatus: x"});
    const FieldError error = result.getError();
    EXPECT_EQ(error.code, 50);
    EXPECT_EQ(error.brief, "getState");
    EXPECT_EQ(error.detail, "fail fnGetPrinterStatus: x");
}

}  // namespace
