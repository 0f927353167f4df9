// kioskctl's command-line parser, as a unit: what each kind of wrong line
// says, and what a right one hands the command.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/arguments.h"
#include "tools/exports/export_table.h"

namespace {

using kiosk::Arguments;
using kiosk::Operands;
using kiosk::OptionValue;

// A command with one option of each kind.
const kiosk::Syntax Options{{{"--json", OptionValue::None},
                             {"--name", OptionValue::Text},
                             {"--timeout", OptionValue::Count, 60},
                             {"--type", OptionValue::Int32}},
                            Operands::None};

struct WrongLine {
    Arguments arguments;
    kiosk::Syntax syntax;
    std::string message;  // exactly what the usage error says
};

TEST(CommandLine, WrongLinesSayWhatIsWrong) {
    const kiosk::Syntax words{{{"--summary", OptionValue::None}}, Operands::Words};
    const std::vector<WrongLine> cases{
        {{"--jsn"}, Options, "unexpected argument '--jsn'"},
        {{"json"}, Options, "unexpected argument 'json'"},
        {{"--json", "--x"}, words, "unexpected argument '--json'"},
        {{"a.log", "-x"}, words, "unexpected argument '-x'"},
        {{"--name"}, Options, "--name needs a value"},
        {{"--json", "--timeout"}, Options, "--timeout needs a value"},
        {{"--timeout", "-1"}, Options, "--timeout takes a whole number from 0 to 60, not '-1'"},
        {{"--timeout", "61"}, Options, "--timeout takes a whole number from 0 to 60, not '61'"},
        {{"--timeout", "5s"}, Options, "--timeout takes a whole number from 0 to 60, not '5s'"},
        {{"--timeout", " 5"}, Options, "--timeout takes a whole number from 0 to 60, not ' 5'"},
        {{"--timeout", ""}, Options, "--timeout takes a whole number from 0 to 60, not ''"},
        {{"--type", "one"}, Options, "--type must be a decimal 32-bit integer, not 'one'"},
        {{"--type", "2147483648"},
         Options,
         "--type must be a decimal 32-bit integer, not '2147483648'"},
        {{"--type", "0x10"}, Options, "--type must be a decimal 32-bit integer, not '0x10'"},
        // Every argument is matched before any value is checked, and the
        // values are checked in the syntax's order.
        {{"--type", "one", "--timeout", "-1"},
         Options,
         "--timeout takes a whole number from 0 to 60, not '-1'"},
        {{"--type", "one", "--bogus"}, Options, "unexpected argument '--bogus'"},
    };
    for (const WrongLine& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += "[" + argument + "] ";
        }
        SCOPED_TRACE(shown);
        try {
            (void)kiosk::parseCommandLine(c.arguments, c.syntax);
            ADD_FAILURE() << "no usage error";
        } catch (const kiosk::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            EXPECT_EQ(error.usage(), "");
        }
    }
}

TEST(CommandLine, HandsTheCommandItsValues) {
    const kiosk::CommandLine line =
        kiosk::parseCommandLine({"--type", "-7", "--name", "--json", "--timeout", "+60"}, Options);
    EXPECT_FALSE(line.help);
    EXPECT_EQ(line.number("--type", 0), -7);
    EXPECT_EQ(line.text("--name", "none"), "--json");  // a value, not the flag
    EXPECT_FALSE(line.has("--json"));
    EXPECT_EQ(line.number("--timeout", 0), 60);
    EXPECT_TRUE(line.operands.empty());

    const kiosk::CommandLine defaults = kiosk::parseCommandLine({}, Options);
    EXPECT_FALSE(defaults.has("--name"));
    EXPECT_EQ(defaults.text("--name", "none"), "none");
    EXPECT_EQ(defaults.number("--timeout", 30), 30);
}

// A repeated option keeps its last value, so that a script can put its
// defaults before the caller's own options.
TEST(CommandLine, RepeatedOptionKeepsItsLastValue) {
    const kiosk::CommandLine line = kiosk::parseCommandLine(
        {"--timeout", "5", "--json", "--name", "a", "--timeout", "50", "--json", "--name", "b"},
        Options);
    EXPECT_EQ(line.number("--timeout", 0), 50);
    EXPECT_EQ(line.text("--name", ""), "b");
    EXPECT_TRUE(line.has("--json"));
}

// --help or -h anywhere asks for the command's help, even where the line is
// otherwise wrong or where it stands as an option's value.
TEST(CommandLine, HelpAnywhereWinsOverEverythingElse) {
    const std::vector<Arguments> cases{
        {"--help"}, {"-h"}, {"--bogus", "--help"}, {"--name", "--help"}, {"--timeout", "x", "-h"}};
    for (const Arguments& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        EXPECT_TRUE(kiosk::parseCommandLine(arguments, Options).help);
    }
    EXPECT_FALSE(kiosk::parseCommandLine({"--json"}, Options).help);
}

TEST(CommandLine, OperandsByTheSyntaxsRule) {
    const kiosk::Syntax words{{{"--summary", OptionValue::None}}, Operands::Words};
    const kiosk::CommandLine files = kiosk::parseCommandLine({"a.log", "--summary", "-"}, words);
    EXPECT_EQ(files.operands, (Arguments{"a.log", "-"}));
    EXPECT_TRUE(files.has("--summary"));

    // A call's numbers and texts may look like options.
    const kiosk::Syntax any{{{"--show", OptionValue::None}}, Operands::Any};
    const kiosk::CommandLine call =
        kiosk::parseCommandLine({"PaperMove", "-1", "--show", "--x", "0"}, any);
    EXPECT_EQ(call.operands, (Arguments{"PaperMove", "-1", "--x", "0"}));
    EXPECT_TRUE(call.has("--show"));
}

}  // namespace

namespace {

// Each export's device, as every view of the log counts it.
TEST(ExportTable, DeviceOfEachCall) {
    const struct {
        const char* name;
        bool hasPrinterType;
        std::int32_t printerType;
        const char* device;  // null: no device
    } cases[] = {
        {"TicketNumScan", false, 0, "bill_printer"},
        {"IsPrintOK", true, 0, "bill_printer"},
        {"IsPrintOK", true, 1, "laser_printer"},
        {"IsPrintOK", true, 2, nullptr},
        {"GetPrinterStatus", true, 1, "laser_printer"},
        {"ClearPrinterJob", true, 0, "bill_printer"},
        {"ClearPrinterJob", true, 1, "laser_printer"},
        {"ClearPrinterJob", true, 7, nullptr},
        {"PaperMove", true, 0, "bill_printer"},
        {"PaperMove", true, 1, nullptr},
        {"PaperMove", false, 0, nullptr},
        {"ReadIDCard", false, 0, "id_card"},
        {"ReadSocialCard", false, 0, "id_card"},
        {"ReadMedicalCard", false, 0, "id_card"},
        {"EndOper", false, 0, "id_card"},
        {"QrScan", false, 0, "qr_scanner"},
        {"EndQrScan", false, 0, "qr_scanner"},
        {"Bogus", false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.printerType));
        const char* device = kiosk::deviceOfCall(c.name, c.hasPrinterType, c.printerType);
        EXPECT_EQ(device == nullptr ? std::string("(none)") : std::string(device),
                  c.device == nullptr ? std::string("(none)") : std::string(c.device));
    }
}

// A state query the library refused before asking the printer tells
// nothing of the printer's state.
TEST(ExportTable, PrinterStateOnlyFromAPrinterThatWasAsked) {
    EXPECT_TRUE(kiosk::isPrinterState("IsPrintOK", 0));
    EXPECT_TRUE(kiosk::isPrinterState("GetPrinterStatus", 25));
    EXPECT_TRUE(kiosk::isPrinterState("IsPrintOK", -1));  // its driver is not loaded
    EXPECT_TRUE(kiosk::isPrinterState("IsPrintOK", -3));  // asked, and failed
    EXPECT_FALSE(kiosk::isPrinterState("IsPrintOK", -11));
    EXPECT_FALSE(kiosk::isPrinterState("GetPrinterStatus", -12));
    EXPECT_FALSE(kiosk::isPrinterState("ClearPrinterJob", 0));
}

}  // namespace
