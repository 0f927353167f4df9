// The laser printer's state decoding: trays from the driver's alert text, the
// status of each state, and the description written to the log.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "devices/laser_printer/laser_state.h"

namespace {

// One alert element as the driver writes it: {"Alerts": [alerts...]}.
std::string element(const std::string& alerts) {
    // The raw string ends at the quote before the plus sign, so the alerts are pasted in as they
    // are. A caller passing several has to put the commas between them itself.
    return R"({"Alerts": [)" + alerts + "]}";
}

// The status defaults to the one text that marks a tray as empty, so a case names a status only
// when it wants an alert that must be ignored. Neither argument is escaped, so a quote inside one
// would break the JSON.
std::string alert(const std::string& tray, const std::string& status = "trayEmpty") {
    return R"({"Tray": ")" + tray + R"(", "Status": ")" + status + R"("})";
}

// Expected and decoded trays as one value: 1 is fine, 0 is empty and -1 is not fitted. The
// comparison and the stream operator below let EXPECT_EQ check all three at once and print them
// when they differ.
struct Trays {
    std::int32_t tray1;
    std::int32_t tray2;
    std::int32_t tray3;

    bool operator==(const Trays& other) const {
        return tray1 == other.tray1 && tray2 == other.tray2 && tray3 == other.tray3;
    }
};

std::ostream& operator<<(std::ostream& stream, const Trays& trays) {
    return stream << "{" << trays.tray1 << ", " << trays.tray2 << ", " << trays.tray3 << "}";
}

// Each call decodes into a new LaserState, so no tray value carries over from an earlier case.
// Code, tray count and text must all be set before decodeTrays(), which works from those fields.
// The default code is the ready one, which leaves the trays to the alerts alone.
Trays decode(std::int32_t traySize, const std::string& json,
             std::int32_t code = LaserState::ReadyCode) {
    LaserState state;
    state.code = code;
    state.traySize = traySize;
    state.json = json;
    state.decodeTrays();
    return {state.tray1, state.tray2, state.tray3};
}

TEST(LaserState, StartsReadyWithEveryTrayFine) {
    const LaserState state;
    EXPECT_EQ(state.code, 12083);
    EXPECT_EQ(state.level, 0);
    EXPECT_EQ(state.brief, "");
    EXPECT_EQ(state.json, "");
    // The count starts at 0 while all three trays start at 1. A tray becomes -1 only through
    // decodeTrays(), so a new state still describes every tray as fine.
    EXPECT_EQ(state.traySize, 0);
    EXPECT_EQ((Trays{state.tray1, state.tray2, state.tray3}), (Trays{1, 1, 1}));
}

TEST(LaserState, TraysFromAlerts) {
    struct Case {
        const char* name;
        std::int32_t traySize;
        std::string json;
        Trays trays;
    };
    const std::string tray1 = alert("Tray1");
    const std::string tray2 = alert("Tray2");
    const std::string tray3 = alert("Tray3");
    // Two rules combine in each row: an alert turns a fitted tray to 0, and a tray numbered above
    // traySize comes out as -1 whatever the alerts say. With traySize 2 and an alert for Tray3 the
    // result is therefore {1, 1, -1}, not {1, 1, 0}. A malformed member spoils only its own alert
    // or element, whereas a text that does not parse as a whole leaves every tray fine.
    const Case cases[] = {
        {"no alerts", 3, "[]", {1, 1, 1}},
        {"Tray1 of three", 3, "[" + element(tray1) + "]", {0, 1, 1}},
        {"Tray2 of three", 3, "[" + element(tray2) + "]", {1, 0, 1}},
        {"Tray3 of three", 3, "[" + element(tray3) + "]", {1, 1, 0}},
        {"Tray1 of two", 2, "[" + element(tray1) + "]", {0, 1, -1}},
        {"Tray2 of two", 2, "[" + element(tray2) + "]", {1, 0, -1}},
        {"Tray3 of two is not fitted", 2, "[" + element(tray3) + "]", {1, 1, -1}},
        {"one tray", 1, "[" + element(tray2 + "," + tray1) + "]", {0, -1, -1}},
        {"several in one element", 3, "[" + element(tray1 + "," + tray3) + "]", {0, 1, 0}},
        {"several elements", 3, "[" + element(tray1) + "," + element(tray2) + "]", {0, 0, 1}},
        {"All of three", 3, "[" + element(alert("All")) + "]", {0, 0, 0}},
        {"All of two", 2, "[" + element(alert("All")) + "]", {0, 0, -1}},
        // "All" ends its element's alerts, whatever follows them; the next
        // elements are walked as usual.
        {"All then other alerts",
         2,
         "[" + element(alert("All") + ",7," + tray3 + ",{}") + "," + element(tray1) + "]",
         {0, 0, -1}},
        {"All in a later element",
         3,
         "[" + element(alert("Other")) + "," + element(alert("All")) + "]",
         {0, 0, 0}},
        {"All not empty", 3, "[" + element(alert("All", "trayLow")) + "]", {1, 1, 1}},
        // Other members and other alert texts are ignored, and texts compare
        // exactly.
        {"other status", 3, "[" + element(alert("Tray1", "trayLow")) + "]", {1, 1, 1}},
        {"status case", 3, "[" + element(alert("Tray1", "TrayEmpty")) + "]", {1, 1, 1}},
        {"tray case", 3, "[" + element(alert("tray1")) + "]", {1, 1, 1}},
        {"unknown tray", 3, "[" + element(alert("Tray4") + "," + alert("Tray1 ")) + "]", {1, 1, 1}},
        {"extra members",
         3,
         R"([{"Id": 4, "Alerts": [{"Code": 9, "Tray": "Tray2", "Status": "trayEmpty", "x": []}]}])",
         {1, 0, 1}},
        {"tray not a string",
         3,
         R"([{"Alerts": [{"Tray": 1, "Status": "trayEmpty"}]}])",
         {1, 1, 1}},
        {"status not a string",
         3,
         R"([{"Alerts": [{"Tray": "Tray1", "Status": ["trayEmpty"]}]}])",
         {1, 1, 1}},
        {"no status", 3, R"([{"Alerts": [{"Tray": "Tray1"}]}])", {1, 1, 1}},
        {"no tray", 3, R"([{"Alerts": [{"Status": "trayEmpty"}]}])", {1, 1, 1}},
        {"alerts not an array",
         3,
         R"([{"Alerts": {"Tray": "Tray1", "Status": "trayEmpty"}}])",
         {1, 1, 1}},
        {"alerts key case",
         3,
         R"([{"alerts": [{"Tray": "Tray1", "Status": "trayEmpty"}]}])",
         {1, 1, 1}},
        {"element not an object",
         3,
         "[[" + tray1 + "], \"Tray1\", 3, null, " + element(tray2) + "]",
         {1, 0, 1}},
        {"top level not an array", 3, element(tray1), {1, 1, 1}},
        // Texts that are not one complete JSON value change nothing.
        {"empty", 3, "", {1, 1, 1}},
        {"blank", 3, "  ", {1, 1, 1}},
        {"cut short", 3, "[" + element(tray1), {1, 1, 1}},
        {"trailing text", 3, "[" + element(tray1) + "] x", {1, 1, 1}},
        {"two values", 3, "[" + element(tray1) + "] []", {1, 1, 1}},
        {"single quotes", 3, "[{'Alerts': [{'Tray': 'Tray1', 'Status': 'trayEmpty'}]}]", {1, 1, 1}},
        {"surrounding blanks", 3, " \n[" + element(tray1) + "]\t ", {0, 1, 1}},
        // Nesting elsewhere in the text does not hide an alert.
        {"deep member",
         3,
         std::string(R"([{"Alerts": [{"Tray": "Tray3", "Status": "trayEmpty", "x": )") +
             std::string(200, '[') + std::string(200, ']') + "}]}]",
         {1, 1, 0}},
    };
    for (const Case& c : cases) {
        // The case name and its JSON go into the failure message, since many rows expect the same
        // trays.
        EXPECT_EQ(decode(c.traySize, c.json), c.trays) << c.name << ": " << c.json;
    }
}

TEST(LaserState, NoPaperEmptiesEveryFittedTray) {
    EXPECT_EQ(decode(3, "[]", LaserState::NoPaperCode), (Trays{0, 0, 0}));
    // The text is not even JSON here, yet both fitted trays are empty: under this code the result
    // does not depend on parsing. Tray 3 stays -1, since a tray that is not fitted cannot run out.
    EXPECT_EQ(decode(2, "garbage", LaserState::NoPaperCode), (Trays{0, 0, -1}));
    // Only the code decides: alerts cannot make a tray fine again.
    EXPECT_EQ(decode(3, "[" + element(alert("Tray1", "trayOk")) + "]", LaserState::NoPaperCode),
              (Trays{0, 0, 0}));
    // Other codes take the trays from the alerts alone.
    EXPECT_EQ(decode(3, "[" + element(alert("Tray1")) + "]", 12086), (Trays{0, 1, 1}));
}

// The driver's text holds at most 512 bytes, so at most a few hundred levels;
// the decoding must not depend on that bound to stay off the stack.
TEST(LaserState, DeepNestingIsNoCrash) {
    // The first two depths lie around the size of the driver's text; the last goes far beyond it,
    // to make a decoder that recurses once per level fail here.
    for (const std::size_t depth : {256u, 512u, 100000u}) {
        SCOPED_TRACE(depth);
        const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
        // A complete text, but its elements are arrays rather than objects, so no alert is found.
        EXPECT_EQ(decode(3, arrays), (Trays{1, 1, 1}));
        // The same nesting without its closing brackets is cut short, which must be noticed
        // without recursion too.
        EXPECT_EQ(decode(3, std::string(depth, '[')), (Trays{1, 1, 1}));
        // Nesting through the key that the decoder follows. At depth 2 the text is
        // [{"Alerts":{"Alerts":[]}}]: the outer "Alerts" holds an object instead of an array, so
        // the element is passed over and the trays stay fine.
        std::string objects;
        for (std::size_t i = 0; i < depth; ++i) {
            objects += "{\"Alerts\":";
        }
        objects += "[]" + std::string(depth, '}');
        EXPECT_EQ(decode(3, "[" + objects + "]"), (Trays{1, 1, 1}));
    }
}

TEST(LaserState, StatusOfEachState) {
    struct Case {
        std::int32_t code;
        Trays trays;
        std::int32_t status;
    };
    // In the ready state the highest empty tray decides: {0, 0, 0} gives 62 for tray 3, {0, 0, 1}
    // gives 25 for tray 2 and {0, 1, 1} gives 24 for tray 1. A tray at -1 does not count as empty,
    // so {1, -1, -1} is still 0. The codes next to the known ones, 12076, 12084 and 12089, guard
    // against a range check that takes in too much.
    const Case cases[] = {
        {12077, {1, 1, 1}, 21},
        {12078, {1, 1, 1}, 49},
        {12079, {1, 1, 1}, 2},
        {12080, {1, 1, 1}, 48},
        {12081, {1, 1, 1}, 2},
        {12082, {0, 0, 0}, 23},
        {12085, {1, 1, 1}, 2},
        {12086, {1, 1, 1}, 44},
        {12087, {1, 1, 1}, 43},
        {12088, {1, 1, 1}, 34},
        // Ready: the trays decide, from tray 3 down.
        {12083, {1, 1, 1}, 0},
        {12083, {1, 1, -1}, 0},
        {12083, {1, -1, -1}, 0},
        {12083, {0, 0, 0}, 62},
        {12083, {1, 1, 0}, 62},
        {12083, {0, 0, 1}, 25},
        {12083, {1, 0, -1}, 25},
        {12083, {0, 1, 1}, 24},
        {12083, {0, 1, -1}, 24},
        {12083, {0, -1, -1}, 24},
        // Other states ignore the trays.
        {12086, {0, 1, 1}, 44},
        {12077, {1, 1, 0}, 21},
        {12082, {1, 1, 1}, 23},
        // Anything else.
        {12084, {1, 1, 1}, 10},
        {12076, {0, 0, 0}, 10},
        {12089, {1, 1, 1}, 10},
        {0, {1, 1, 1}, 10},
        {-1, {1, 1, 1}, 10},
        {2147483647, {1, 1, 1}, 10},
    };
    for (const Case& c : cases) {
        LaserState state;
        state.code = c.code;
        // The trays are set directly, without decodeTrays(), so that combinations decoding would
        // not give for a code, such as 12082 with every tray fine, can be checked as well.
        state.tray1 = c.trays.tray1;
        state.tray2 = c.trays.tray2;
        state.tray3 = c.trays.tray3;
        EXPECT_EQ(laserStatus(state), c.status) << c.code << " " << c.trays;
    }
}

// Negative numbers, quotes in the brief and JSON in the last line must all appear as they are,
// with no escaping. Tray 2 is left alone, so its 1 is the starting value.
TEST(LaserState, Describe) {
    LaserState state;
    state.code = -12086;
    state.level = -7;
    state.brief = "Paper \"low\"";
    state.json = R"([{"Alerts": []}])";
    state.traySize = 2;
    state.tray1 = 0;
    state.tray3 = -1;
    EXPECT_EQ(state.describe(),
              "Code: -12086, Level: -7, Brief: Paper \"low\"\n"
              "TraySize: 2, Tray1 = 0, Tray2 = 1, Tray3 = -1\n"
              "From: [{\"Alerts\": []}]");
    // With empty texts the labels stay, including the blank after "Brief:" and "From:", and no
    // line is dropped.
    EXPECT_EQ(LaserState().describe(),
              "Code: 12083, Level: 0, Brief: \n"
              "TraySize: 0, Tray1 = 1, Tray2 = 1, Tray3 = 1\n"
              "From: ");
}

}  // namespace
