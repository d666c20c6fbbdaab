// burnkit-records: answers from the flashing stations' run records, in a CSV file, a
// station's SQLite file or a line's PostgreSQL database: runs and yield by day, station,
// image, lot or operator; failures by code and step; one port's or slot's history;
// the records as CSV or JSON; a self-contained HTML report with pictures.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "flash/records/RecordQueries.h"
#include "flash/records/RecordStore.h"
#include "flash/records/RecordsReport.h"
#include "platform/programinfo/CommandLine.h"
#include "platform/programinfo/ProgramInfo.h"

namespace {

using namespace records;

constexpr int kSendWaitMs = 30000;  // `send`: how long the server gets to take the queue

void Usage(FILE* to) {
    std::fputs(
        "usage: burnkit-records --records DEST COMMAND [options]\n"
        "  DEST is a records CSV file (name ending in .csv), a station's SQLite file, or a line's\n"
        "  database as postgresql://USER:PASSWORD@HOST/DB (a socket folder: ?host=/run/postgresql)\n"
        "commands:\n"
        "  summary [--by day|station|image|lot|operator]   runs, passed, failed and yield per group\n"
        "                                                  (by day unless told)\n"
        "  yield                          runs, passed, failed and yield of all the records chosen\n"
        "  failures                       failed runs by result code and failing step, most first\n"
        "  history --port DEV | --slot N [--station NAME]   every run of one port or slot\n"
        "  export [--format csv|json] [-o FILE]   the records, as the CSV file has them or one JSON\n"
        "                                         object a line (csv unless told; standard output\n"
        "                                         unless -o)\n"
        "  report -o FILE.html            one page with the tables and pictures of yield over time\n"
        "                                 and failures by cause; needs no network to be opened\n"
        "  send --local-records FILE      sends the records a station queued in FILE to the line's\n"
        "                                 database DEST (a station sends them itself when it runs)\n"
        "options for every command:\n"
        "  --since DATE, --until DATE     only records from DATE on / before DATE\n"
        "                                 (YYYY-MM-DD or YYYY-MM-DDThh:mm:ssZ, UTC)\n",
        to);
}

struct Options {
    std::string destination, command, by = "day", port, station, format = "csv", output, localRecords;
    std::string since, until;
    int slot = 0;
};

[[noreturn]] void Fail(int status, const std::string& message) {
    std::fprintf(stderr, "burnkit-records: %s\n", message.c_str());
    std::exit(status);
}

// A date as the records' time column holds it.
cli::CommandLine::Take IsoDate(std::string_view option, std::string& date) {
    return [option = std::string(option), &date](std::string_view text) -> std::optional<std::string> {
        std::time_t t;
        if (!ParseIsoTime(std::string(text), t))
            return option + " wants YYYY-MM-DD or YYYY-MM-DDThh:mm:ssZ, not " + cli::Quoted(text);
        date = RecordIsoTime(t);
        return std::nullopt;
    };
}

Options ParseArguments(int argc, char** argv) {
    Options o;
    std::vector<std::string> commands;
    std::string error;
    const bool parsed = cli::CommandLine()
                            .Text("--records", o.destination)
                            .Custom("--since", IsoDate("--since", o.since))
                            .Custom("--until", IsoDate("--until", o.until))
                            .Text("--by", o.by)
                            .Text("--port", o.port)
                            .Text("--station", o.station)
                            .Text("--format", o.format)
                            .Text("-o", o.output)
                            .Text("--output", o.output)
                            .Text("--local-records", o.localRecords)
                            .Whole("--slot", 1, std::numeric_limits<int>::max(), o.slot)
                            .Operands(commands)
                            .Parse(argc, argv, error);
    if (!parsed) Usage(stderr), Fail(2, error);
    if (commands.size() > 1) Usage(stderr), Fail(2, "one command at a time, not " + cli::Quoted(commands[1]));
    if (o.destination.empty()) Usage(stderr), Fail(2, "no --records given");
    if (commands.empty()) Usage(stderr), Fail(2, "no command given");
    o.command = commands.front();
    return o;
}

void PrintTallies(const std::vector<Tally>& tallies, const char* heading) {
    std::printf("%-40s %8s %8s %8s %8s\n", heading, "runs", "passed", "failed", "yield");
    for (const Tally& t : tallies)
        std::printf("%-40s %8d %8d %8d %7.1f%%\n", t.key.empty() ? "(none)" : t.key.c_str(), t.runs, t.passed,
                    t.Failed(), t.YieldPercent());
}

FILE* OutputFile(const Options& o) {
    if (o.output.empty()) return stdout;
    FILE* f = std::fopen(o.output.c_str(), "wb");
    if (!f) Fail(1, "cannot write " + o.output);
    return f;
}

void Close(FILE* f, const Options& o) {
    if (f != stdout && std::fclose(f) != 0) Fail(1, "cannot write " + o.output);
    if (f == stdout && std::fflush(stdout) != 0) Fail(1, "cannot write the standard output");
}

int Export(const Options& o, const std::vector<StoredRecord>& list) {
    if (o.format != "csv" && o.format != "json") Fail(2, "--format takes csv or json, not '" + o.format + "'");
    FILE* f = OutputFile(o);
    if (o.format == "csv") std::fputs(RunRecordHeader().c_str(), f);
    for (const StoredRecord& s : list)
        std::fputs(o.format == "csv" ? RunRecordCsv(s.record).c_str() : (RunRecordJson(s.record) + "\n").c_str(), f);
    Close(f, o);
    return 0;
}

int Report(const Options& o, const std::vector<StoredRecord>& list) {
    if (o.output.empty()) Fail(2, "report needs -o FILE.html");
    ReportHeading heading{WithoutPassword(o.destination), o.since.substr(0, 10), RecordIsoTime(std::time(nullptr))};
    FILE* f = OutputFile(o);
    std::fputs(RecordsReportHtml(list, heading).c_str(), f);
    Close(f, o);
    std::printf("%s: %zu records\n", o.output.c_str(), list.size());
    return 0;
}

int History(const Options& o, const std::vector<StoredRecord>& list) {
    if (o.port.empty() == (o.slot == 0)) Fail(2, "history takes --port DEV or --slot N");
    std::printf("%-20s %-16s %4s %-20s %6s %7s  %s\n", "time", "station", "slot", "port", "result", "seconds",
                "failure");
    for (const StoredRecord& s : records::History(list, o.port, o.slot, o.station)) {
        const RunRecord& r = s.record;
        std::printf("%-20s %-16s %4d %-20s %6x %7.1f  %s\n", RecordIsoTime(r.when).c_str(), r.station.c_str(), r.slot,
                    r.port.c_str(), r.code, r.seconds, r.code == 0 ? "" : r.failure.c_str());
    }
    return 0;
}

int Send(const Options& o) {
    if (KindOf(o.destination) != DestinationKind::kLine) Fail(2, "send needs a postgresql:// --records");
    if (o.localRecords.empty()) Fail(2, "send needs --local-records FILE");
    StoreOptions options;
    options.localPath = o.localRecords;
    std::string error;
    auto store = OpenRecordStore(o.destination, options, error);
    if (!store) Fail(1, error);
    if (!store->Flush(kSendWaitMs)) {
        const StoreState state = store->State();
        Fail(1, std::to_string(state.queued) + " record(s) stay queued in " + o.localRecords + ": " + state.problem);
    }
    std::printf("every record queued in %s is in %s\n", o.localRecords.c_str(), store->Where().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerVersion(argc, argv, "burnkit-records")) return 0;
    if (AsksForHelp(argc, argv)) return Usage(stdout), 0;
    const Options o = ParseArguments(argc, argv);
    if (o.command == "send") return Send(o);
    std::vector<StoredRecord> list;
    std::string error;
    if (!ReadRecords(o.destination, o.since, list, error)) Fail(1, error);
    list = Between(std::move(list), o.since, o.until);
    if (o.command == "summary") {
        GroupBy by;
        if (!ParseGroupBy(o.by, by)) Fail(2, "--by takes day, station, image, lot or operator, not '" + o.by + "'");
        PrintTallies(TallyBy(list, by), GroupByName(by));
        return 0;
    }
    if (o.command == "yield") return PrintTallies({TallyAll(list)}, "records"), 0;
    if (o.command == "failures") {
        std::printf("%6s %6s  %-40s %s\n", "count", "result", "meaning", "failing step");
        for (const FailureCount& f : Failures(list))
            std::printf("%6d %6s  %-40s %s\n", f.count, f.code.c_str(), f.meaning.c_str(), f.step.c_str());
        return 0;
    }
    if (o.command == "history") return History(o, list);
    if (o.command == "export") return Export(o, list);
    if (o.command == "report") return Report(o, list);
    Usage(stderr);
    Fail(2, "unknown command " + o.command);
}
