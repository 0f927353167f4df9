/*
 * Turns an argument list into one run of a command and an exit status. A table holds, per command
 * name, the handler, the syntax its arguments are read by, and the help texts; runKioskctl answers
 * the version and general help itself, or looks the first argument up and hands the rest to
 * runCommand. That parses them, then either prints the command's help or calls the handler, whose
 * status is passed back unchanged. Errors are sorted on the way out: a UsageError ends in
 * runCommand as 2, any other std::exception in runKioskctl as 1.
 */
#include "tools/cli/commands.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "tools/exports/export_table.h"

namespace kiosk {

namespace {

// One row of the table. The rows are filled in by position, so a field added or moved here has to
// be added or moved in each row too. The texts are plain pointers and must stay valid as long as
// the table does, which string literals do.
struct Command {
    // Called only after the arguments have been parsed without error and no help was asked for.
    int (*run)(const CommandLine&);
    // The accepted options, then the rule for operands. Rows that give no rule, such as scan and
    // doctor, take Syntax's default.
    Syntax syntax;
    // Begins with the command's name but leaves out "kioskctl", which runCommand puts in front. It
    // is also what a usage error shows when the error brings no usage text of its own.
    const char* usage;
    // Keep it to one line: usage() indents only its start, so a second line would begin at the
    // left margin of the list.
    const char* summary;
    // What --help adds: each option with its default and allowed values,
    // the exit statuses. One line each, "\n" between them.
    const char* details;
};

// Shared by read-id and scan, so that both take the same range. The bound is the 2147483647 in
// their help texts; change them together.
const OptionSpec TimeoutOption{"--timeout", OptionValue::Count, INT32_MAX};
// One day in milliseconds: 24 * 3600 * 1000 = 86400000, the upper limit that the help of read-id
// and scan spells out.
const OptionSpec CancelAfterOption{"--cancel-after", OptionValue::Count, 24LL * 3600 * 1000};
// A switch without a value. The rows that use it are the commands whose usage shows [--json]; the
// handler decides what the object holds.
const OptionSpec JsonOption{"--json", OptionValue::None};

// Built on the first call and shared by later ones. Being a std::map, it is walked in name order,
// so the general help runs from call, certify and doctor to scan and status wherever a row stands
// here. A new command needs its row, with a usage text that starts with its name, and a handler
// declared in commands.h.
const std::map<std::string, Command>& commands() {
    // The values are checked in the order given here: read-id reports a bad
    // --timeout before a bad --type.
    static const std::map<std::string, Command> table{
        {"call",
         {runCall,
          {{{"--show", OptionValue::None}, {"--deadline", OptionValue::Count, 86400}},
           Operands::Any},
          "call NAME [ARGS...] [--show] [--deadline S]",
          "call one of the eleven exports and show its status and output",
          "NAME        one of: ClearPrinterJob EndOper EndQrScan GetPrinterStatus IsPrintOK\n"
          "            PaperMove QrScan ReadIDCard ReadMedicalCard ReadSocialCard TicketNumScan\n"
          "ARGS        the export's arguments in order; 'kioskctl call --help NAME' lists them\n"
          "            (@null passes a null pointer)\n"
          "--show      show a card's texts in the clear (masked by default)\n"
          "--deadline S how long to wait for the call beyond its own time limit (default\n"
          "            30 s; a read without a limit waits for its card or code) before\n"
          "            saying which driver still has it\n"
          "exit status: 0 the status is 0 or above, 1 it is negative, the library is not\n"
          "there or the call did not return by the deadline, 2 a usage error"}},
        {"read-id",
         {runReadId,
          {{TimeoutOption,
            CancelAfterOption,
            {"--type", OptionValue::Int32},
            {"--show", OptionValue::None}}},
          "read-id [--type N] [--timeout S] [--show] [--cancel-after MS]",
          "read an ID card; Ctrl-C stops the read (EndOper)",
          "--type N          which text (default 0): 0 the fifteen positions joined with '|',\n"
          "                  1 to 9 one of the card's texts, 10 \"N\", 11 to 14 empty, 15 the\n"
          "                  photo's path; any other number reads as 0\n"
          "--timeout S       time limit in seconds (default 30; 0: none), 0 to 2147483647\n"
          "--show            show the texts in the clear (masked by default)\n"
          "--cancel-after MS stop the read after MS milliseconds, as Ctrl-C does (default:\n"
          "                  never), 0 to 86400000\n"
          "exit status: 0 a card was read, 1 none (time limit, stop, a fault), 2 a usage error"}},
        {"scan",
         {runScan,
          {{TimeoutOption, CancelAfterOption}},
          "scan [--timeout S] [--cancel-after MS]",
          "scan a QR code; Ctrl-C stops the scan (EndQrScan)",
          "--timeout S       time limit in seconds (default 30; 0: none), 0 to 2147483647\n"
          "--cancel-after MS stop the scan after MS milliseconds, as Ctrl-C does (default:\n"
          "                  never), 0 to 86400000\n"
          "exit status: 0 a code was read, 1 none (time limit, stop, a fault), 2 a usage error"}},
        {"status",
         {runStatus,
          {{JsonOption,
            {"--bill", OptionValue::Text},
            {"--laser", OptionValue::Text},
            {"--deadline", OptionValue::Count, 86400}}},
          "status [--json] [--bill NAME] [--laser NAME] [--deadline S]",
          "both printers' statuses and what they mean",
          "--json        one JSON object: each printer's name, status, ready and meaning\n"
          "--bill NAME   the bill printer's name handed to IsPrintOK (default BILL)\n"
          "--laser NAME  the laser printer's name (default LASER)\n"
          "--deadline S  how long to wait for each IsPrintOK (default 30 s) before saying\n"
          "              which driver still has it\n"
          "It only looks: this start of the library records nothing.\n"
          "exit status: 0 both printers ready, 1 a printer not ready, 2 a usage error,\n"
          "3 the library (or its IsPrintOK) could not be loaded, 4 an IsPrintOK did not\n"
          "return by the deadline (a hung driver)"}},
        {"certify",
         {runCertify,
          {{{"--driver", OptionValue::Text},
            {"--out", OptionValue::Text},
            JsonOption,
            {"--calls", OptionValue::Count, 1000000},
            // The child process's own: which check it runs.
            {"--run-check", OptionValue::Text}},
           Operands::Words},
          "certify DEVICE [--driver PATH] [--out FILE] [--json] [--calls N]",
          "run a driver through the library's contract before it reaches a kiosk",
          "DEVICE       bill_printer, laser_printer, id_card or qr_scanner\n"
          "--driver P   the driver file to check (default: the kiosk folder's own)\n"
          "--out FILE   also write a certificate page (one HTML file that loads nothing)\n"
          "--json       the certificate as one JSON object instead of the lines\n"
          "--calls N    calls of each function in the timing check (default 200), 1 to 1000000\n"
          "Each check runs the driver in a process of its own: the file, the calling\n"
          "convention, answers and buffers, timing, threads, cycles and leaks, after a stop.\n"
          "It calls every function the library calls, with the library's arguments: a real\n"
          "printer prints and moves paper.\n"
          "exit status: 0 every check passed, 1 warnings only, 2 a check failed (or a usage\n"
          "error, or the page could not be written), 3 the driver could not be run at all"}},
        {"doctor",
         {runDoctor,
          {{JsonOption}},
          "doctor [--json]",
          "check the kiosk folder: drivers, their functions, hw.ini, the log",
          "--json   one JSON object: ok, and the findings (level, subject, message)\n"
          "The library itself is not loaded.\n"
          "exit status: 0 no finding is an error, 1 one is, 2 a usage error"}},
        {"log",
         {runLog,
          {{{"--summary", OptionValue::None}, {"--follow", OptionValue::None}, JsonOption},
           Operands::Words},
          "log [--summary] [--follow] [--json] [FILE...]",
          "read hw_common.log (and its backup): calls, statuses, errors",
          "FILE...     read these files, in this order (default: the kiosk's log after its\n"
          "            backup)\n"
          "--summary   the calls with their statuses, the calls still open, the errors by\n"
          "            device\n"
          "--follow    go on printing what is added to the log, until Ctrl-C (not with\n"
          "            --summary)\n"
          "--json      one JSON object per line (time, thread, tag, text); with --summary,\n"
          "            the summary as one JSON object\n"
          "exit status: 0 read, 1 a file could not be read, 2 a usage error"}},
        {"metrics",
         {runMetrics,
          {{{"--textfile", OptionValue::Text}, JsonOption}},
          "metrics [--textfile DIR] [--json]",
          "the kiosk's health in Prometheus' text format, from its log and folder",
          "--textfile DIR  write DIR/quorbel.prom whole (a temporary file renamed over it),\n"
          "                for the textfile collector of windows_exporter or node_exporter\n"
          "                (default: print to the standard output)\n"
          "--json          the same metrics as one JSON object\n"
          "Run it every minute (Task Scheduler, cron). Counters never go down: what was read\n"
          "is kept in library/quorbel/kioskctl_metrics_state.json, and each run reads the\n"
          "log's lines written since, across a rotation. The library is not loaded.\n"
          "exit status: 0 written, 1 the file or the state could not be written, 2 a usage\n"
          "error"}},
        {"record",
         {runRecord,
          {{{"--codes", OptionValue::None}, JsonOption}, Operands::Words},
          "record start [--codes] | stop | status [--json]",
          "record the kiosk's driver traffic from the next start of the library",
          "start     switch recording on (library/quorbel/record.on)\n"
          "--codes   with start: keep QR codes in the clear (masked by default)\n"
          "stop      switch it off; the recordings stay\n"
          "status    whether it is on, and what the record folder holds and keeps\n"
          "--json    with status: one JSON object\n"
          "Each start of the library writes one file (at most 16 MB with its backup); the\n"
          "folder keeps at most 256 MB, the oldest that no running program writes removed\n"
          "first.\n"
          "exit status: 0 done, 1 the marker could not be written or removed, 2 a usage error"}},
        {"report",
         {runReport,
          {{{"--day", OptionValue::Text},
            {"--out", OptionValue::Text},
            {"--recording", OptionValue::Text},
            {"--kiosk", OptionValue::Text}}},
          "report [--day YYYY-MM-DD] [--out FILE] [--recording FILE] [--kiosk NAME]",
          "one day of the log as an HTML page: timeline, printer states, errors",
          "--day D           the day to show (default: the day of the log's last line)\n"
          "--out FILE        where to write the page (default:\n"
          "                  library/quorbel/report-YYYY-MM-DD.html)\n"
          "--recording FILE  add a recording's exported calls, to the microsecond (its\n"
          "                  masking holds: no card text, no code unless recorded with --codes)\n"
          "--kiosk NAME      the kiosk's name in the page's header (default: the machine's)\n"
          "The page is one file that loads nothing (inline CSS and SVG, no script): it\n"
          "opens offline and can be mailed. The library itself is not loaded.\n"
          "exit status: 0 written, 1 written but with nothing to show (no log, an empty log,\n"
          "no line on that day) or not written, 2 a usage error"}},
        {"replay",
         {runReplay,
          {{{"--speed", OptionValue::Text}, JsonOption}, Operands::Words},
          "replay RECORDING [--speed N] [--json]",
          "replay a recording (file or folder) against the simulated drivers and compare",
          "RECORDING   a recording file, or a folder: every recording in it, oldest first\n"
          "--speed N   make the gaps between the host's calls N times shorter (default 1;\n"
          "            any number above 0, 2.5 too); the drivers' own delays stay\n"
          "--json      one JSON object: each recording's outcome, the refused ones too\n"
          "exit status: 0 every recording replays as recorded, 1 a difference, a recording\n"
          "that ends in the middle of a call, or one that cannot be replayed, 2 a usage error"}},
    };
    // The table lives until the program ends and is never changed, so runKioskctl may keep an
    // iterator into it and pass its rows on by reference.
    return table;
}

// Writes the general help to the stream the caller picks: standard output when help was asked for,
// standard error when it follows a mistake.
void usage(std::ostream& out) {
    out << "usage: kioskctl COMMAND [OPTIONS]\n\ncommands:\n";
    // The name is not printed on its own, because each usage text already starts with it.
    for (const auto& [name, command] : commands()) {
        out << "  " << command.usage << "\n      " << command.summary << "\n";
    }
    out << "\nRun it in the kiosk folder. 'kioskctl COMMAND --help' tells more;\n"
           "'kioskctl --version' gives kioskctl's version.\n";
}

// Takes the arguments after the command's name, already looked up in the table. Parsing, the help
// and the handler share one try block, so a UsageError from any of them gets the same message,
// usage line and status. Other exceptions pass through to runKioskctl.
int runCommand(const std::string& name, const Command& command, const Arguments& arguments) {
    try {
        const CommandLine line = parseCommandLine(arguments, command.syntax);
        // call --help NAME: that export's arguments; a name that is no
        // export's is a usage error, not the general help.
        const auto named = std::find_if(arguments.begin(), arguments.end(),
                                        [](const std::string& a) { return a.rfind("-", 0) != 0; });
        // named comes from the raw arguments: the first one that does not start with "-". For
        // "call --help QrScan" it skips --help and finds QrScan, which is an export, so nothing is
        // thrown. The comparison with end() has to stay before the lookup, which dereferences
        // named.
        if (line.help && name == "call" && named != arguments.end() &&
            exportCalls().count(*named) == 0) {
            // Thrown before anything is printed, so standard output stays empty. "call --help Foo"
            // writes "kioskctl call: no export named 'Foo'" and the usage line to standard error
            // and returns 2.
            throw UsageError("no export named '" + *named + "'");
        }
        // Tested before the handler is called, so a command line that asks for help never starts
        // the command.
        if (line.help) {
            // details has line breaks only between its lines, so the last one is ended here.
            std::cout << "usage: kioskctl " << command.usage << "\n  " << command.summary << "\n\n"
                      << command.details << "\n";
            // Adds the named export's own arguments below the general text of call. The result can
            // be dropped because a name that is no export was turned away above.
            if (name == "call" && named != arguments.end()) {
                (void)exportHelp(*named, std::cout);
            }
            return 0;
        }
        // The handler's status goes out as it is, which lets status return its 3 and 4 as well as
        // the common 0, 1 and 2.
        return command.run(line);
    } catch (const UsageError& error) {
        // An error that carries its own usage text is shown with that one, being closer to the
        // mistake; otherwise the command's usage from the table is used.
        std::cerr << "kioskctl " << name << ": " << error.what() << "\nusage: kioskctl "
                  << (error.usage().empty() ? command.usage : error.usage()) << "\n";
        return 2;
    }
}

}  // namespace

// The order of the tests matters: the version, then no arguments or a request for help, then the
// table. These words count only in first place; in "log --help" the first argument is log, so
// --help goes to that command's parser.
int runKioskctl(const Arguments& arguments) {
    // The emptiness test comes first because arguments[0] does not exist in an empty list.
    if (!arguments.empty() && arguments[0] == "--version") {
        std::cout << "kioskctl " << QUORBEL_VERSION << "\n";
        return 0;
    }
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        // Running kioskctl with no arguments counts as a usage error: the list goes to standard
        // error and the status is 2. Asked for with --help or -h, the same list goes to standard
        // output with 0.
        usage(arguments.empty() ? std::cerr : std::cout);
        return arguments.empty() ? 2 : 0;
    }
    // The match is exact, including case: neither "Status" nor "stat" finds status.
    const auto found = commands().find(arguments[0]);
    if (found == commands().end()) {
        std::cerr << "kioskctl: unknown command '" << arguments[0] << "'\n\n";
        usage(std::cerr);
        return 2;
    }
    try {
        // The list is known not to be empty here, so begin() + 1 is valid. {"log", "--json"} is
        // passed on as {"--json"}, and {"log"} as an empty list.
        return runCommand(found->first, found->second,
                          Arguments(arguments.begin() + 1, arguments.end()));
    } catch (const std::exception& error) {
        // Reached by failures other than usage errors, which runCommand has already turned into 2.
        // Without this handler such an exception would leave main and terminate the program with
        // no orderly status.
        std::cerr << "kioskctl: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace kiosk
