// The reader of sway's IPC replies: the values a reply holds, the lookups the window search makes, and
// each refusal with the byte it stopped at.
#include <gtest/gtest.h>

#include <string>

#include "platform/wayland/json_reader.h"

namespace {

vx::JsonValue Parse(const std::string& text) {
    vx::JsonValue v;
    std::string error;
    EXPECT_TRUE(vx::parseJson(text, &v, &error)) << text << ": " << error;
    return v;
}

TEST(JsonReader, ReadsATreeAsSwaySendsIt) {
    const vx::JsonValue tree = Parse(
        " {\"id\": 4, \"type\": \"con\", \"name\": \"client A\", \"pid\": 4242, \"focused\": true,\n"
        "  \"percent\": 0.5, \"marks\": [], \"app_id\": null,\n"
        "  \"rect\": {\"x\": -1280, \"y\": 23, \"width\": 640, \"height\": 697},\n"
        "  \"nodes\": [{\"id\": 5}, {\"id\": 6, \"visible\": false}]} ");
    ASSERT_EQ(tree.m_Kind, vx::JsonValue::kObject);
    EXPECT_EQ(tree.integer("id"), 4);
    EXPECT_EQ(tree.string("type"), "con");
    EXPECT_EQ(tree.string("name"), "client A");
    EXPECT_TRUE(tree.flag("focused"));
    EXPECT_EQ(tree.integer("percent"), 0);  // a fraction keeps its integral part
    ASSERT_NE(tree.get("rect"), nullptr);
    EXPECT_EQ(tree.get("rect")->integer("x"), -1280);
    EXPECT_EQ(tree.get("rect")->integer("height"), 697);
    EXPECT_EQ(tree.get("app_id")->m_Kind, vx::JsonValue::kNull);
    EXPECT_EQ(tree.get("marks")->m_Kind, vx::JsonValue::kArray);
    EXPECT_TRUE(tree.get("marks")->m_Items.empty());
    const vx::JsonValue& nodes = *tree.get("nodes");
    ASSERT_EQ(nodes.m_Items.size(), 2u);
    EXPECT_EQ(nodes.m_Items[1].integer("id"), 6);
    EXPECT_FALSE(nodes.m_Items[1].flag("visible", true));
    // Absent keys, keys of another kind and lookups on a non-object give the fallback.
    EXPECT_EQ(tree.integer("name", -1), -1);
    EXPECT_EQ(tree.string("id"), "");
    EXPECT_TRUE(tree.flag("pid", true));
    EXPECT_EQ(tree.get("nothing"), nullptr);
    EXPECT_EQ(nodes.get("id"), nullptr);
    EXPECT_EQ(nodes.integer("id", 9), 9);
}

TEST(JsonReader, DecodesEscapesAndKeepsOtherBytes) {
    const struct {
        const char* text;
        std::string want;
    } cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\n\t\r\b\f")", "\n\t\r\b\f"},
        {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},              // a surrogate pair
        {R"("\ud800x")", "\xEF\xBF\xBDx"},                      // a lone high surrogate: U+FFFD
        {R"("\udc00")", "\xEF\xBF\xBD"},                        // a lone low one
        {R"("\ud800\u0041")", "\xEF\xBF\xBD"},                  // a high one before no low one
        {"\"caf\xC3\xA9 \x01\"", "caf\xC3\xA9 \x01"},          // raw bytes as they stand
        {R"("\q")", "q"},                                       // an unknown escape: the character
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.text).m_Text, c.want) << c.text;
}

TEST(JsonReader, NumbersSaturateInsteadOfOverflowing) {
    const struct {
        const char* text;
        int64_t want;
    } cases[] = {
        {"0", 0},
        {"-17", -17},
        {"9223372036854775807", INT64_MAX},
        {"99999999999999999999999", INT64_MAX},
        {"-99999999999999999999999", INT64_MIN},
        {"12.75", 12},
        {"3e5", 3},
        {"-2E-3", -2},
    };
    for (const auto& c : cases) {
        const vx::JsonValue v = Parse(c.text);
        EXPECT_EQ(v.m_Kind, vx::JsonValue::kNumber) << c.text;
        EXPECT_EQ(v.m_Number, c.want) << c.text;
    }
}

TEST(JsonReader, RefusesWhatIsNotOneValueAndSaysWhere) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "the end of the text at byte 0"},
        {"   ", "the end of the text at byte 3"},
        {"{\"a\":1} x", "text after the value at byte 8"},
        {"[1,2", "an unterminated array at byte 4"},
        {"[1 2]", "a missing comma at byte 4"},
        {"[1,,2]", "an unexpected character at byte 3"},
        {"{\"a\" 1}", "a missing colon at byte 6"},
        {"{1:2}", "a missing key at byte 1"},
        {"{\"a\":1", "an unterminated object at byte 6"},
        {"\"abc", "an unterminated string at byte 4"},
        {"\"ab\\", "an unterminated string at byte 4"},
        {"\"\\u12\"", "a short \\u escape at byte 3"},
        {"\"\\u12g4\"", "a bad \\u escape at byte 6"},  // just past the bad digit
        {"tru", "an unknown word at byte 0"},
        {"nul", "an unknown word at byte 0"},
        {"-", "an unexpected character at byte 1"},
        {std::string(202, '[') + std::string(202, ']'), "nesting too deep at byte 201"},
    };
    for (const auto& c : cases) {
        vx::JsonValue v;
        v.m_Kind = vx::JsonValue::kArray;
        std::string error;
        EXPECT_FALSE(vx::parseJson(c.text, &v, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // The deepest nesting taken: 200 levels below the top one.
    const vx::JsonValue deep = Parse(std::string(201, '[') + std::string(201, ']'));
    EXPECT_EQ(deep.m_Kind, vx::JsonValue::kArray);
}

TEST(JsonReader, EachCallStartsFromAnEmptyValue) {
    // sway_windows.cpp reads every reply into one value: nothing of an earlier reply may stay.
    vx::JsonValue v;
    std::string error;
    ASSERT_TRUE(vx::parseJson("{\"id\": 5, \"nodes\": [1, 2]}", &v, &error));
    ASSERT_FALSE(vx::parseJson("{\"name\": \"x\", \"nodes\": [1", &v, &error));
    ASSERT_TRUE(vx::parseJson("{\"id\": 7}", &v, &error));
    EXPECT_EQ(v.integer("id"), 7);
    EXPECT_EQ(v.m_Members.size(), 1u);
    EXPECT_EQ(v.get("nodes"), nullptr);
}

}  // namespace
