// The two quoting readings agree on ASCII and part on C1 controls, other
// non-ASCII bytes and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/quote.hpp"

using namespace std::literals;

TEST(Quote, BytesAndCodePoints) {
    struct Case {
        std::string_view in, bytes, code_points;
    };
    const Case cases[] = {
        {"", "\"\"", "\"\""},
        {"a\tb\r\n\0"sv, "\"a\\tb\\r\\n\\0\"", "\"a\\tb\\r\\n\\0\""},
        {"\"\\", "\"\\\"\\\\\"", "\"\\\"\\\\\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\"", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC2\x85", "\"\xC2\x85\"", "\"\\u{85}\""},
        {"\x7f\xC2\x85", "\"\\u{7f}\xC2\x85\"", "\"\\u{7f}\\u{85}\""},
        {"\xC3\xA9\xFF" "A\xE2\x82", "\"\xC3\xA9\xFF" "A\xE2\x82\"", "\"\xC3\xA9\xEF\xBF\xBD" "A\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tavik::util::quoted_bytes(c.in), c.bytes) << c.in;
        EXPECT_EQ(tavik::util::quoted_code_points(c.in), c.code_points) << c.in;
    }
}
