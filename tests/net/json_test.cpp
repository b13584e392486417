/*
 * Pins down what callers can observe of Json: which texts parse, how errors are worded, how values
 * print, and how they behave when queried, changed, copied and moved. Two tables drive the syntax
 * error and layout tests, and the remaining tests build their own values, so they share no mutable
 * state and can run in any order. Many checks compare the whole ToString() result, so a change to
 * spacing, key order or number format fails tests that are mainly about something else.
 */
#include "net/json.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct SyntaxErrorCase {
    const char* text;
    // Null marks a text that has to parse without an exception.
    const char* message;
};

// Each malformed text and the exact message, which names the byte and position that
// the parser's steps stop on.
const SyntaxErrorCase kSyntaxErrors[] = {
    {"", "SyntaxError: Unexpected end of input"},
    {" \t\r\n ", "SyntaxError: Unexpected end of input"},
    {"1 x", "SyntaxError: Unexpected token x at pos 2"},
    {"01", "SyntaxError: Unexpected token 1 at pos 1"},
    {"-01", "SyntaxError: Unexpected token 1 at pos 2"},
    {"1.", "SyntaxError: Unexpected end of input"},
    {"1.x", "SyntaxError: Unexpected token x at pos 2"},
    {".5", "SyntaxError: Unexpected token . at pos 0"},
    {"1e", "SyntaxError: Unexpected end of input"},
    {"1e+", "SyntaxError: Unexpected end of input"},
    {"1ex", "SyntaxError: Unexpected token x at pos 2"},
    {"+1", "SyntaxError: Unexpected token + at pos 0"},
    {"-", "SyntaxError: Unexpected end of input"},
    {"-x", "SyntaxError: Unexpected token x at pos 1"},
    {"\"\\x\"", "SyntaxError: Unexpected token x at pos 2"},
    {"\"\\u12G4\"", "SyntaxError: Unexpected token G at pos 5"},
    {"\"\\u12\"", "SyntaxError: Unexpected token \" at pos 5"},
    {"\"a\tb\"", "SyntaxError: Unexpected token 9(ASCII) at pos 2"},
    {"\"a\x1f\"", "SyntaxError: Unexpected token 31(ASCII) at pos 2"},
    {"\"abc", "SyntaxError: Unexpected end of input"},
    {"tru", "SyntaxError: Unexpected end of input"},
    {"nul1", "SyntaxError: Unexpected token 1 at pos 3"},
    {"fals", "SyntaxError: Unexpected end of input"},
    {"fAlse", "SyntaxError: Unexpected token A at pos 1"},
    {"trUe", "SyntaxError: Unexpected token U at pos 2"},
    {"yes", "SyntaxError: Unexpected token y at pos 0"},
    {"\xe4\xb8\xad", "SyntaxError: Unexpected token -28(ASCII) at pos 0"},
    {"[1,]", "SyntaxError: Unexpected token ] at pos 3"},
    {"[1 2]", "SyntaxError: Unexpected token 2 at pos 3"},
    {"[1", "SyntaxError: Unexpected end of input"},
    {"[,1]", "SyntaxError: Unexpected token , at pos 1"},
    {"{\"a\" 1}", "SyntaxError: Unexpected token 1 at pos 5"},
    {"{\"a\":1,}", "SyntaxError: Unexpected token } at pos 7"},
    {"{\"a\":1 \"b\":2}", "SyntaxError: Unexpected token \" at pos 7"},
    {"{a:1}", "SyntaxError: Unexpected token a at pos 1"},
    {"{\"a\":}", "SyntaxError: Unexpected token } at pos 5"},
    {"{} {}", "SyntaxError: Unexpected token { at pos 3"},
    {"[] x", "SyntaxError: Unexpected token x at pos 3"},
    {"true false", "SyntaxError: Unexpected token f at pos 5"},
    {"1 ", nullptr}, // trailing whitespace is allowed
};

// Positions are byte offsets from 0, so in "1 x" the x is at 2. Control bytes and bytes outside
// ASCII are printed as signed numbers: a tab gives 9, and 0xe4 gives 228 - 256 = -28.
TEST(JsonParse, SyntaxErrorsNameTheByteAndPosition) {
    for (const auto& c : kSyntaxErrors) {
        SCOPED_TRACE(testing::Message() << "input: " << c.text);
        if (c.message == nullptr) {
            EXPECT_NO_THROW(Json::Parse(c.text));
            continue;
        }
        try {
            Json::Parse(c.text);
            // ADD_FAILURE records the failure and lets the loop go on to the next case, where FAIL
            // would leave the test.
            ADD_FAILURE() << "parsed";
        } catch (const Json::UnexpectedTokenException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Counting from the bracket at 0, the tab is byte 3, the string takes 4 to 6 and the space is 7,
// which puts x at 8.
TEST(JsonParse, ExceptionCarriesTokenAndPosition) {
    try {
        Json::Parse("[1,\t\"a\" x]");
        FAIL() << "parsed";
    } catch (const Json::UnexpectedTokenException& e) {
        EXPECT_EQ(e.token, 'x');
        EXPECT_EQ(e.position, 8);
    }
    try {
        Json::Parse("[true");
        FAIL() << "parsed";
    } catch (const Json::UnexpectedTokenException& e) {
        // Input that ends too early has no offending byte, so the token is zero.
        EXPECT_EQ(e.token, '\0');
    }
}

struct RoundTripCase {
    const char* text;
    const char* serialised;
};

// Numbers print with six significant digits: 999999 stays whole, while 1234567 becomes 1.23457e+06
// and an overflowing 1e999 becomes inf. Keys come out in byte order whatever their order in the
// text, so "B" precedes "a" and UTF-8 keys follow ASCII ones. Empty containers keep both inner
// spaces.
const RoundTripCase kRoundTrips[] = {
    {"-0", "-0"},
    {"0", "0"},
    {"0.5", "0.5"},
    {"12", "12"},
    {"1e5", "100000"},
    {"1E+5", "100000"},
    {"-12.5e-3", "-0.0125"},
    {"1234567", "1.23457e+06"},
    {"999999", "999999"},
    {"-999999", "-999999"},
    {"1000000", "1e+06"},
    {"-5", "-5"},
    {"5.0", "5"},
    {"3.14159265", "3.14159"},
    {"1e999", "inf"},
    {"  true ", "true"},
    {"false", "false"},
    {"null", "null"},
    {"\"a\\nb\"", "\"a\\nb\""},
    {"\"\\u4e2d\\\"\\/\\\\\\b\\f\\r\\t\"", "\"\\u4e2d\\\"\\/\\\\\\b\\f\\r\\t\""},
    {"\"\xe4\xb8\xad\xe6\x96\x87\"", "\"\xe4\xb8\xad\xe6\x96\x87\""},
    {"\"a\x7f"
     "b\"",
     "\"a\x7f"
     "b\""}, // DEL is an ordinary character to JSON
    {"{}", "{  }"},
    {" [ ] ", "[  ]"},
    {"{\"b\":[1,2],\"a\":\"x\"}", "{ \"a\": \"x\", \"b\": [ 1, 2 ] }"},
    {"{\"b\":1,\"a\":2}", "{ \"a\": 2, \"b\": 1 }"},
    {"{\"k\":1,\"k\":2}", "{ \"k\": 1 }"},
    {"{\"B\":1,\"a\":2,\"\xe4\xb8\xad\":3}", "{ \"B\": 1, \"a\": 2, \"\xe4\xb8\xad\": 3 }"},
    {"[[[]],{\"x\":{\"y\":null}}]", "[ [ [  ] ], { \"x\": { \"y\": null } } ]"},
    {"\r\n{ \"a\" :\t[ true , false ] }\n", "{ \"a\": [ true, false ] }"},
};

TEST(JsonParse, ValuesSerialiseInTheFixedLayout) {
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(testing::Message() << "input: " << c.text);
        EXPECT_EQ(Json::Parse(c.text).ToString(), c.serialised);
    }
}

TEST(JsonParse, StringsKeepTheirEscapesAsBytes) {
    EXPECT_EQ(Json::Parse("\"a\\nb\"").AsString(), std::string("a\\nb"));
    EXPECT_EQ(Json::Parse("\"\\u4e2d\"").AsString().size(), 6u);
}

// The second value is a nested object, so the parser has to read past all of it and still keep the
// first.
TEST(JsonParse, FirstOfTwoEqualKeysWins) {
    Json doc = Json::Parse("{\"k\":1,\"k\":{\"deep\":[1,2,3]}}");
    EXPECT_EQ(doc["k"].AsInt(), 1);
    EXPECT_EQ(doc.Keys().size(), 1u);
}

// Exactly kMaxDepth open arrays are accepted. The bracket after them sits at offset kMaxDepth,
// because offsets start at 0, and is reported as the unexpected token.
TEST(JsonParse, NestingBeyondTheLimitIsASyntaxErrorNotACrash) {
    std::string ok(Json::kMaxDepth, '[');
    ok += std::string(Json::kMaxDepth, ']');
    EXPECT_NO_THROW(Json::Parse(ok));

    std::string deep(200000, '[');
    try {
        Json::Parse(deep);
        FAIL() << "parsed";
    } catch (const Json::UnexpectedTokenException& e) {
        EXPECT_EQ(e.token, '[');
        EXPECT_EQ(e.position, Json::kMaxDepth);
    }
    std::string objects;
    // The inclusive bound opens kMaxDepth + 1 objects, one more than the limit.
    for (int i = 0; i <= Json::kMaxDepth; ++i)
        objects += "{\"a\":";
    EXPECT_THROW(Json::Parse(objects), Json::UnexpectedTokenException);
}

TEST(JsonValue, QueriesByKind) {
    Json object = Json::Parse("{\"a\":1,\"b\":2,\"c\":3}");
    EXPECT_TRUE(object.IsObject());
    // Size() counts array elements only; an object is one value, however many members it has.
    EXPECT_EQ(object.Size(), 1);
    EXPECT_FALSE(object.IsEmpty());
    EXPECT_TRUE(Json::Parse("{}").IsEmpty());
    EXPECT_TRUE(Json::Parse("[]").IsEmpty());
    EXPECT_EQ(Json::Parse("[1,2,3]").Size(), 3);
    // Null, numbers and strings count as one non-empty value, even the empty string. Contains and
    // Keys answer false and empty for them, where operator[] with a key would throw.
    for (const Json& v : {Json(), Json(0), Json("")}) {
        EXPECT_FALSE(v.IsEmpty());
        EXPECT_EQ(v.Size(), 1);
        EXPECT_FALSE(v.Contains("a"));
        EXPECT_TRUE(v.Keys().empty());
    }
    EXPECT_TRUE(object.Contains("b"));
    EXPECT_FALSE(object.Contains("B"));
    // The extra parentheses stop the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(object.Keys(), (std::vector<std::string>{"a", "b", "c"}));
}

// AsInt drops the fraction towards zero and clamps to the limits of int, so 1e300 and infinity
// both give 2147483647. No accessor converts between kinds: the string "12" is not a number.
TEST(JsonValue, TypedAccessorsThrowOnOtherKinds) {
    EXPECT_EQ(Json(2.9).AsInt(), 2);
    EXPECT_EQ(Json(-2.9).AsInt(), -2);
    EXPECT_EQ(Json(1e300).AsInt(), 2147483647);
    // The smallest int is written as a subtraction because 2147483648 itself does not fit in an
    // int.
    EXPECT_EQ(Json(-1e300).AsInt(), -2147483647 - 1);
    EXPECT_EQ(Json::Parse("1e999").AsInt(), 2147483647);
    EXPECT_DOUBLE_EQ(Json(7).AsDouble(), 7.0);
    EXPECT_TRUE(Json(true).AsBool());
    EXPECT_EQ(Json("x").AsString(), "x");

    // One value of each kind, so each accessor meets all the kinds it has to refuse. Null is
    // refused too: indexing it does not turn it into an object or array.
    const Json values[] = {Json(),  Json("12"),         Json(true),
                           Json(1), Json::MakeObject(), Json::MakeArray()};
    for (const Json& v : values) {
        SCOPED_TRACE(v.ToString());
        if (!v.IsNumber()) {
            EXPECT_THROW(v.AsInt(), Json::BadConversionException);
            EXPECT_THROW(v.AsDouble(), Json::BadConversionException);
        }
        if (!v.IsBool()) {
            EXPECT_THROW(v.AsBool(), Json::BadConversionException);
        }
        if (!v.IsString()) {
            EXPECT_THROW(v.AsString(), Json::BadConversionException);
        }
        if (!v.IsArray()) {
            EXPECT_THROW(v[0], Json::BadConversionException);
        }
        if (!v.IsObject()) {
            EXPECT_THROW(v["a"], Json::BadConversionException);
        }
    }
    try {
        Json().AsInt();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "a bad conversion");
    }
}

// On a non-const object, looking up a missing key adds it with a null value, so code that only
// wants to look should use Contains or a const reference.
TEST(JsonValue, MemberAccessInsertsNull) {
    Json object = Json::MakeObject();
    EXPECT_TRUE(object["missing"].IsNull());
    EXPECT_TRUE(object.Contains("missing"));
    EXPECT_EQ(object.Keys(), std::vector<std::string>{"missing"});
    EXPECT_EQ(object.ToString(), "{ \"missing\": null }");

    // The const reference selects the const overload, which returns null for a missing key and
    // leaves the object unchanged.
    const Json& constant = object;
    EXPECT_TRUE(constant["other"].IsNull());
    EXPECT_FALSE(object.Contains("other"));
}

// A bad index on an array gives std::out_of_range, while indexing a value of another kind gives
// BadConversionException.
TEST(JsonValue, ElementAccessOutsideTheArrayThrows) {
    Json array = Json::Parse("[1,2]");
    EXPECT_EQ(array[1].AsInt(), 2);
    EXPECT_THROW(array[2], std::out_of_range);
    EXPECT_THROW(array[-1], std::out_of_range);
}

// A value that is not an array first becomes element 0 of a new one, and the argument follows it.
// Null is wrapped like the rest, hence a size of 2 after one Push.
TEST(JsonValue, PushTurnsAnyValueIntoAnArray) {
    Json null;
    null.Push(Json(1));
    ASSERT_TRUE(null.IsArray());
    EXPECT_EQ(null.Size(), 2);
    EXPECT_TRUE(null[0].IsNull());
    EXPECT_EQ(null.ToString(), "[ null, 1 ]");

    Json text("a");
    text.Push(Json("b"));
    EXPECT_EQ(text.ToString(), "[ \"a\", \"b\" ]");

    Json array = Json::MakeArray();
    array.Push(Json(1));
    array.Push(array); // a copy of itself as it was
    EXPECT_EQ(array.ToString(), "[ 1, [ 1 ] ]");

    Json object = Json::Parse("{\"a\":1}");
    // The argument refers to a member of the object being wrapped, so Push has to keep its value
    // intact while the receiver changes kind.
    object.Push(object["a"]);
    EXPECT_EQ(object.ToString(), "[ { \"a\": 1 }, 1 ]");
}

// Set replaces the value of an existing key and returns the object for chaining. Removing an
// absent key does nothing, but calling either on a number throws.
TEST(JsonValue, SetAndRemove) {
    Json object = Json::MakeObject();
    object.Set("b", Json(1)).Set("a", Json("x")).Set("b", Json(2));
    EXPECT_EQ(object.ToString(), "{ \"a\": \"x\", \"b\": 2 }");
    object.Remove("a");
    object.Remove("nothing");
    EXPECT_EQ(object.ToString(), "{ \"b\": 2 }");
    EXPECT_THROW(Json(1).Set("a", Json(1)), Json::BadConversionException);
    EXPECT_THROW(Json(1).Remove("a"), Json::BadConversionException);

    Json array = Json::Parse("[0,1,2,3]");
    // Indexes outside the array are ignored here, unlike in operator[], which throws for them.
    for (int bad : {-1, 4, 100})
        array.Remove(bad);
    EXPECT_EQ(array.Size(), 4);
    // Later elements move down to close the gap, so the indexes after the removed one change.
    array.Remove(1);
    EXPECT_EQ(array.ToString(), "[ 0, 2, 3 ]");
    EXPECT_THROW(object.Remove(0), Json::BadConversionException);
}

TEST(JsonValue, CopiesAreDeepAndTransfersLeaveNull) {
    Json original = Json::Parse("{\"list\":[1,{\"x\":2}]}");
    Json copy = original;
    // The write goes through three levels, so a copy that shared any nested container would change
    // original as well.
    copy["list"][1]["x"] = 3;
    EXPECT_EQ(original["list"][1]["x"].AsInt(), 2);
    EXPECT_EQ(copy["list"][1]["x"].AsInt(), 3);

    Json moved = std::move(copy);
    EXPECT_TRUE(copy.IsNull()); // NOLINT: the transferred-from value is defined to be null
    EXPECT_EQ(moved["list"][1]["x"].AsInt(), 3);

    Json& self = original;
    // Self-assignment must not release the contents before they are read.
    original = self;
    EXPECT_EQ(original.ToString(), "{ \"list\": [ 1, { \"x\": 2 } ] }");

    // Assigning a child to its parent copies the child before the parent lets go of it.
    original = original["list"][1];
    EXPECT_EQ(original.ToString(), "{ \"x\": 2 }");
    Json parent = Json::Parse("{\"c\":{\"d\":[1]}}");
    // Moving has the same hazard as copying: the source lives inside the target, so its contents
    // have to be taken out before the old parent is destroyed.
    parent = std::move(parent["c"]);
    EXPECT_EQ(parent.ToString(), "{ \"d\": [ 1 ] }");
}

TEST(JsonValue, AssignmentsReplaceTheKind) {
    Json value = Json::Parse("[1,2]");
    value = 5;
    EXPECT_TRUE(value.IsNumber());
    // Without an assignment for const char*, the literal would convert to bool in preference to
    // std::string, and the value would become true.
    value = "text";
    EXPECT_EQ(value.ToString(), "\"text\"");
    value = std::string("s");
    EXPECT_TRUE(value.IsString());
    value = false;
    EXPECT_EQ(value.ToString(), "false");
    value = 0.25;
    EXPECT_EQ(value.ToString(), "0.25");
    value.Reset();
    EXPECT_TRUE(value.IsNull());
}

} // namespace
