// Test support: a text file's content that the camera refuses, and where and why it should say it
// does (camera/text_refusal.h), for the tables of the settings file's and the options' tests.
#ifndef VCAM_TESTS_CAMERA_REFUSAL_CASE_H
#define VCAM_TESTS_CAMERA_REFUSAL_CASE_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "camera/text_refusal.h"

struct RefusalCase {
    std::string text;
    int line, column;
    const char* reason;  // a part of the reason
};

inline void ExpectRefusal(const TextRefusal& refusal, const RefusalCase& expected) {
    EXPECT_EQ(refusal.line, expected.line);
    EXPECT_EQ(refusal.column, expected.column);
    EXPECT_NE(refusal.reason.find(expected.reason), std::string::npos) << refusal.reason;
}

// Each case's text refused as it says. refusalOf gives a text's refusal, or nothing when it is taken.
template <std::size_t N, typename RefusalOf>
void ExpectEachRefused(const RefusalCase (&cases)[N], RefusalOf refusalOf) {
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<TextRefusal> refusal = refusalOf(std::string_view(c.text));
        ASSERT_TRUE(refusal.has_value()) << "taken";
        ExpectRefusal(*refusal, c);
    }
}

#endif
