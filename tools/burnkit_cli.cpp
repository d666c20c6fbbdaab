// burnkit-cli: writes a firmware image into the module's flash on one or more ports,
// for scripts and production lines. Several ports run in parallel, as the four-port
// dialog does. Exit status 0 only when every port succeeded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flash/core/Fixture.h"
#include "flash/core/Procedure.h"
#include "flash/core/RunRecord.h"
#include "flash/records/RecordStore.h"
#include "platform/programinfo/CommandLine.h"
#include "platform/programinfo/ProgramInfo.h"
#include "platform/serial/CancelEvent.h"
#include "platform/serial/PortList.h"
#include "platform/system/System.h"

namespace {

void Usage(FILE* to) {
    std::fputs(
        "usage: burnkit-cli --port DEV [--port DEV]... --image FILE [options]\n"
        "  --baud N           rate to open the port at: 9600 19200 38400 57600 115200 (default 115200)\n"
        "  --data-bits N      8, 7 or 6 (default 8)\n"
        "  --parity P         NOPARITY ODDPARITY EVENPARITY MARKPARITY SPACEPARITY (default NOPARITY)\n"
        "  --stop-bits S      ONESTOPBIT ONE5STOPBITS TWOSTOPBITS (default ONESTOPBIT)\n"
        "  --handshake-attempts N   replies the boot ROM handshake waits for per rate, 1 to 1000000\n"
        "                           (default 1000)\n"
        "  --handshake-passes N     passes over 115200 and 9600, 1 to 1000 (default 10)\n"
        "  --report FILE      append a CSV line per port to FILE (made with a header when new)\n"
        "  --records DEST     keep a record per run in DEST: a station's SQLite file, a CSV file (name\n"
        "                     ending in .csv) or a line's database, postgresql://USER:PASSWORD@HOST/DB;\n"
        "                     a station that cannot reach the line's database queues its records in\n"
        "                     its --local-records file, says so, and sends them when it is back\n"
        "  --local-records FILE   with a postgresql:// --records: the station's own SQLite file\n"
        "                     (default ~/.local/share/burnkit-line/station.sqlite, shared with the\n"
        "                     dialogs)\n"
        "  --station NAME     the station's name in the records (default: the host's name)\n"
        "  --json             one JSON object per port on standard output; progress goes to standard error\n"
        "  --auto             flash every module put into the fixture on each port: a port flashes\n"
        "                     when a module's NMEA starts (one already in, at once), then waits\n"
        "                     until the line is quiet (module taken out); until Ctrl+C\n"
        "  --quiet-ms MS      how long a line must be silent to count as an empty fixture (default 1500)\n"
        "  --wait-for-ports   with --auto: a port missing at the start is waited for, and a port lost\n"
        "                     on the way does not make the exit status non-zero\n"
        "  --operator NAME    who runs the fixture, for the records\n"
        "  --lot LOT          the production lot, for the records\n"
        "Ctrl+C (or SIGTERM) stops every run at its next wait, frees the ports and exits with 130.\n",
        to);
}

// Set from the stop request (a signal handler on Linux): the runs see it at their next wait.
serial::CancelEvent* g_stop = nullptr;
std::atomic<int> g_stopRequest{0};

void OnStopRequest(int request) {
    g_stopRequest.store(request);
    if (g_stop) g_stop->Set();  // a write to an event descriptor, or SetEvent: safe there
}

bool OneOf(const std::string& value, const std::vector<std::string>& allowed) {
    for (const auto& a : allowed)
        if (a == value) return true;
    return false;
}

struct PortRun {
    std::string path;
    int slot = 0;  // from 0
    std::unique_ptr<serial::SerialPort> port;
    std::unique_ptr<SerialPortLine> line;
    BurnJob job;
    BurnCounters counters;
    std::thread worker;
    uint32_t result = 0;
    std::atomic<bool> finished{false};
    double seconds = 0;
    ThroughputMeter meter;
    std::string logPath;  // this run's step log; empty without --report
    int lost = 0;         // times the port went away
};

constexpr int kReopenPollMs = 200;
// At the end, how long the line's database gets to take what the station queued.
constexpr int kRecordsFlushMs = 5000;

// The station's own file beside a line's database, in the user's data folder. Burnkit
// and Gangburn use the same file: one file numbers the station's records, so that two
// programs on one station never give two records the same identity.
std::string DefaultLocalRecords() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = data && *data ? data : std::string(home ? home : ".") + "/.local/share";
    platform::MakeDirectory(base);
    platform::MakeDirectory(base + "/burnkit-line");
    return base + "/burnkit-line/station.sqlite";
}

// The store --records names; null (and said) when it cannot be written.
std::unique_ptr<records::RecordStore> OpenRecords(const std::string& destination, std::string localRecords,
                                                  std::function<void(const std::string&)> onNotice) {
    records::StoreOptions options;
    const bool line = records::KindOf(destination) == records::DestinationKind::kLine;
    options.localPath = line ? (localRecords.empty() ? DefaultLocalRecords() : localRecords) : std::string();
    options.onNotice = std::move(onNotice);
    std::string error;
    auto store = records::OpenRecordStore(destination, options, error);
    if (!store) std::fprintf(stderr, "burnkit-cli: cannot keep records: %s\n", error.c_str());
    return store;
}

// Waits for a lost port's device to come back (a fixture's USB bridge enumerates anew
// after a power glitch or a replug) and opens it again; false when stopped.
bool ReopenPort(PortRun& run, const FlashLineSettings& settings, const serial::CancelEvent& stop) {
    run.line.reset();
    if (run.port) run.port->Close();
    run.port.reset();
    FlashLineSettings s = settings;
    s.port = run.path;
    while (!stop.IsSet()) {
        if (!serial::DeviceBehind(run.path).empty()) {
            std::string error;
            run.port = OpenFlashPort(s, error);
            if (run.port) {
                run.port->Purge(serial::kPurgeRx);  // only what a module sends from now on counts
                run.line = std::make_unique<SerialPortLine>(*run.port);
                run.job.line = run.line.get();
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kReopenPollMs));
    }
    return false;
}

// "Burn Flash Img Success !; written at 115200 baud: the module refused 921600"
std::string OutcomeLine(const PortRun& run) {
    std::string line = ResultLine(run.result, run.job.failure);
    if (!run.job.rateText.empty()) line += "; " + run.job.rateText;
    return line;
}

std::string ProgressLine(PortRun& r) {
    const uint32_t bar = r.counters.bar.load();
    std::string cells(20, '.');
    for (uint32_t i = 0; i < bar / 5 && i < 20; ++i) cells[i] = '#';
    char text[256];
    const int64_t now = SteadyMs();
    r.meter.Note(r.counters.stage.load(), r.counters.stageStartMs.load(), r.counters.bytesDone.load(), now);
    std::snprintf(text, sizeof text, "%-20s [%s] %3u%%  %-12s %s", r.path.c_str(), cells.c_str(), bar,
                  r.meter.Text(now).c_str(), UsedTimeText(r.counters.secondsUsed.load()).c_str());
    return text;
}

// What the command line asks for.
struct CliOptions {
    std::vector<std::string> ports;
    std::string image;
    FlashLineSettings settings;
    uint32_t attempts = 1000, passes = 10;
    std::string report, recordsTo, localRecords, station, operatorName, lot;
    bool json = false, autoMode = false, waitForPorts = false;
    uint32_t quietMs = fixture::kQuietMs;

    // The station's own SQLite file: given, or the default beside a line's database.
    std::string LocalRecords() const { return localRecords.empty() ? DefaultLocalRecords() : localRecords; }
};

bool ParseCliOptions(int argc, char** argv, CliOptions& o, std::string& error) {
    FlashLineSettings& line = o.settings;
    if (!cli::CommandLine()
             .Texts("--port", o.ports)
             .Text("--image", o.image)
             .Text("--baud", line.baudRate)
             .Text("--data-bits", line.dataBits)
             .Text("--parity", line.parity)
             .Text("--stop-bits", line.stopBits)
             .Whole("--handshake-attempts", 1, 1000000, o.attempts)
             .Whole("--handshake-passes", 1, 1000, o.passes)
             .Text("--report", o.report)
             .Text("--records", o.recordsTo)
             .Text("--local-records", o.localRecords)
             .Text("--station", o.station)
             .Flag("--json", o.json)
             .Flag("--auto", o.autoMode)
             .Flag("--wait-for-ports", o.waitForPorts)
             .Text("--operator", o.operatorName)
             .Text("--lot", o.lot)
             .Whole("--quiet-ms", 100, 60000, o.quietMs)
             .Parse(argc, argv, error))
        return false;
    if (o.ports.empty()) return error = "no --port given", false;
    if (o.image.empty()) return error = "no --image given", false;
    const char* bad = !OneOf(line.baudRate, kFlashBaudRates)   ? "--baud"
                      : !OneOf(line.dataBits, kFlashDataBits)  ? "--data-bits"
                      : !OneOf(line.parity, kFlashParities)    ? "--parity"
                      : !OneOf(line.stopBits, kFlashStopBits)  ? "--stop-bits"
                                                               : nullptr;
    if (bad) return error = std::string(bad) + " has a value the programmer does not offer (see --help)", false;
    return true;
}

// The image, read and checked before any port opens.
bool LoadImage(const std::string& path, BurnBatch& batch, std::string& error) {
    batch = PrepareImages(path);
    if (batch.loadResult != 0) return error = "image " + path + ": " + ImageLoadText(batch.loadResult), false;
    if (batch.image->size >= 4) return true;
    error = "image " + path + " is " + std::to_string(batch.image->size) + " bytes; an image needs at least 4";
    ReleaseImages(batch);
    return false;
}

// Every port of the command line, flashed once each, or with --auto every module put
// into each fixture until stopped. Owns the ports, their workers and the stop event.
class Station {
public:
    Station(const CliOptions& o, const BurnBatch& batch, records::RecordStore* store, std::mutex& output)
        : m_o(o), m_batch(batch), m_store(store), m_output(output), m_progress(o.json ? stderr : stdout),
          m_logBase(LogBase(o)) {
        g_stop = &m_stop;
        platform::OnStopRequest(OnStopRequest);
    }
    ~Station() { g_stop = nullptr; }

    void OpenPorts();
    void StartWorkers();
    void ShowProgressUntilDone();
    // Joins the workers, records the ports that never opened and says what is left
    // queued; the exit status.
    int Finish();

private:
    struct Unopened {
        int slot;  // from 1
        std::string path, error;
    };

    // The step logs go beside the records file (the station's own with a line's database).
    static std::string LogBase(const CliOptions& o) {
        if (!o.report.empty()) return o.report;
        if (o.recordsTo.empty()) return {};
        return records::KindOf(o.recordsTo) == records::DestinationKind::kLine ? o.LocalRecords() : o.recordsTo;
    }
    void Say(FILE* to, const std::string& text) {
        std::lock_guard lock(m_output);
        std::fprintf(to, "%s\n", text.c_str());
        std::fflush(to);
    }
    bool Record(RunRecord record);
    RunDetails Details(const BurnJob* job, const std::string& portError, const std::string& logPath) const;
    bool RecordRun(PortRun& run);
    void RunOnce(PortRun& run);
    bool LosePort(PortRun& run);
    void RunAuto(PortRun& run);
    void DrawProgress(bool& drawn, std::vector<uint32_t>& lastPrinted);

    const CliOptions& m_o;
    const BurnBatch& m_batch;
    records::RecordStore* m_store;
    std::mutex& m_output;  // workers tell their results as they come
    FILE* const m_progress;  // with --json standard output carries only the objects
    const std::string m_logBase;
    serial::CancelEvent m_stop;
    std::vector<std::unique_ptr<PortRun>> m_runs;
    std::vector<Unopened> m_unopened;  // recorded as runs without a port
    std::atomic<bool> m_portLost{false};
    std::atomic<bool> m_recordsOk{true};
};

void Station::OpenPorts() {
    const bool fourPort = m_o.ports.size() > 1;
    for (std::size_t slot = 0; slot < m_o.ports.size(); ++slot) {
        auto r = std::make_unique<PortRun>();
        r->path = m_o.ports[slot];
        r->slot = static_cast<int>(slot);
        FlashLineSettings s = m_o.settings;
        s.port = r->path;
        std::string error;
        r->port = OpenFlashPort(s, error);
        // A fixture's port that is not there yet is waited for by its worker.
        const bool waitForIt = !r->port && m_o.autoMode && m_o.waitForPorts && serial::DeviceBehind(r->path).empty();
        if (!r->port && !waitForIt) {
            std::fprintf(stderr, "burnkit-cli: %s\n", error.c_str());
            m_unopened.push_back({static_cast<int>(slot) + 1, r->path, error});
            continue;
        }
        if (r->port) r->line = std::make_unique<SerialPortLine>(*r->port);
        r->job = MakeJob(m_batch, r->line.get(), {m_o.attempts, m_o.passes, SleepMs}, &r->counters, &m_stop, fourPort,
                         static_cast<int>(slot), r->path);
        r->counters.ResetForRun();
        m_runs.push_back(std::move(r));
    }
}

// A record per run: as JSON on standard output, appended to the report file and kept in
// the records store. A record no store took is printed whole, so it is not lost.
bool Station::Record(RunRecord record) {
    if (!m_o.station.empty()) record.station = m_o.station;
    std::string kept;
    if (m_store && !m_store->Append(record, kept)) {
        Say(stderr, "burnkit-cli: cannot keep the record of " + record.port + ": " + kept +
                        "\nburnkit-cli: the record: " + RunRecordCsv(record));
        return false;
    }
    std::lock_guard lock(m_output);
    if (m_o.json) std::printf("%s\n", RunRecordJson(record).c_str()), std::fflush(stdout);
    std::string why, notice;
    const bool appended = m_o.report.empty() || AppendRunRecord(m_o.report, record, why, notice);
    if (!notice.empty()) std::fprintf(stderr, "burnkit-cli: %s\n", notice.c_str());
    if (appended) return true;
    std::fprintf(stderr, "burnkit-cli: cannot append the record of %s to %s: %s\n", record.port.c_str(),
                 m_o.report.c_str(), why.c_str());
    return false;
}

RunDetails Station::Details(const BurnJob* job, const std::string& portError, const std::string& logPath) const {
    return {job, portError, m_o.operatorName, m_o.lot, logPath};
}

bool Station::RecordRun(PortRun& run) {
    return Record(MakeRunRecord("burnkit-cli", run.slot + 1, run.path, m_batch, run.result, run.seconds,
                                Details(&run.job, {}, run.logPath)));
}

// With records kept, each run's steps on the line go to a log beside them.
void Station::RunOnce(PortRun& run) {
    run.counters.ResetForRun();
    std::unique_ptr<RunLogFile> log;
    run.logPath.clear();
    const std::string logPath =
        m_logBase.empty() ? std::string() : RunLogPath(m_logBase, std::time(nullptr), run.slot + 1, run.path);
    if (!logPath.empty()) {
        log = std::make_unique<RunLogFile>(logPath);
        if (log->Error().empty()) run.logPath = log->Path();
        else log.reset();
    }
    run.job.log = log.get();
    const int64_t start = SteadyMs();
    run.result = BurnImage(run.job);
    run.seconds = static_cast<double>(SteadyMs() - start) / 1000;
    run.job.log = nullptr;
}

// A port gone in --auto: said at once, recorded, and waited for.
bool Station::LosePort(PortRun& run) {
    ++run.lost;
    m_portLost = true;
    Say(stderr, run.path + ": port lost");
    Record(MakeRunRecord("burnkit-cli", run.slot + 1, run.path, m_batch, burn::kNoPort, 0,
                         Details(nullptr, "port lost", {})));
    return ReopenPort(run, m_o.settings, m_stop);
}

// Each module put into the fixture is flashed; its result is told at once, and the next
// waits until this one was taken out. A module already in the fixture at the start, or
// when a lost port is back, is flashed at once (its NMEA is what the wait listens for).
// A port that goes away (or is not there yet) is waited for while the other ports go on.
// Bytes kept from before the port was opened are no module: only fresh NMEA is
// (ReopenPort purges a port it opens).
void Station::RunAuto(PortRun& run) {
    if (run.port) run.port->Purge(serial::kPurgeRx);
    else if (!ReopenPort(run, m_o.settings, m_stop)) return;
    int module = 0;
    bool empty = true;
    while (!m_stop.IsSet()) {
        if (!empty && !fixture::WaitUntilEmpty(*run.port, m_o.quietMs, &m_stop)) {
            if (m_stop.IsSet() || !LosePort(run)) break;
            empty = true;
            continue;
        }
        empty = true;
        if (!fixture::WaitForModule(*run.port, &m_stop)) {
            if (m_stop.IsSet() || !LosePort(run)) break;
            continue;
        }
        RunOnce(run);
        Say(m_progress, run.path + ": module " + std::to_string(++module) + ": " + OutcomeLine(run));
        if (!RecordRun(run)) {
            // Modules flashed with no record are modules no one can trace.
            m_recordsOk = false;
            Say(stderr, "burnkit-cli: " + run.path + ": no more modules are flashed on this port");
            break;
        }
        if (run.result == burn::kStopped) break;
        empty = false;
        if (run.job.failure == kAdapterRemoved) {
            if (!LosePort(run)) break;
            empty = true;
        }
    }
}

void Station::StartWorkers() {
    for (auto& r : m_runs) {
        r->worker = std::thread([this, &run = *r] {
            if (m_o.autoMode) {
                RunAuto(run);
            } else {
                RunOnce(run);
                // On disk as soon as the module is done, whatever happens to the others.
                if (!RecordRun(run)) m_recordsOk = false;
            }
            run.finished.store(true);
        });
    }
}

// On a terminal the bars are drawn over again; elsewhere a line at each tenth of a bar,
// each once, the last one too.
void Station::DrawProgress(bool& drawn, std::vector<uint32_t>& lastPrinted) {
    std::lock_guard lock(m_output);
    if (platform::IsTerminal(m_progress) && !m_o.autoMode) {
        if (drawn) std::fprintf(m_progress, "\x1b[%zuA", m_runs.size());
        for (auto& r : m_runs) std::fprintf(m_progress, "\r%s\x1b[K\n", ProgressLine(*r).c_str());
        drawn = true;
    } else {
        for (std::size_t i = 0; i < m_runs.size(); ++i) {
            const uint32_t decade = m_runs[i]->counters.bar.load() / 10;
            if (decade != lastPrinted[i]) {
                lastPrinted[i] = decade;
                std::fprintf(m_progress, "%s\n", ProgressLine(*m_runs[i]).c_str());
            }
        }
    }
    std::fflush(m_progress);
}

void Station::ShowProgressUntilDone() {
    constexpr auto kDrawEvery = std::chrono::milliseconds(100);
    std::vector<uint32_t> lastPrinted(m_runs.size(), 1000);
    auto lastTick = std::chrono::steady_clock::now();
    bool drawn = false;
    for (;;) {
        const bool all = std::all_of(m_runs.begin(), m_runs.end(), [](const auto& r) { return r->finished.load(); });
        if (std::chrono::steady_clock::now() - lastTick >= std::chrono::seconds(1)) {
            lastTick += std::chrono::seconds(1);
            for (auto& r : m_runs)
                if (!r->finished.load()) r->counters.Tick();
        }
        DrawProgress(drawn, lastPrinted);
        if (all) return;
        std::this_thread::sleep_for(kDrawEvery);
    }
}

int Station::Finish() {
    bool allOk = m_unopened.empty();
    for (auto& r : m_runs) {
        r->worker.join();
        if (r->port) {
            r->port->Purge(serial::kPurgeRx | serial::kPurgeTx);
            r->port->Close();
        }
        if (m_o.autoMode) continue;  // told module by module
        std::fprintf(m_progress, "%s: %s\n", r->path.c_str(), OutcomeLine(*r).c_str());
        allOk = allOk && r->result == 0;
    }
    for (const auto& u : m_unopened)
        if (!Record(MakeRunRecord("burnkit-cli", u.slot, u.path, m_batch, burn::kNoPort, 0, Details(nullptr, u.error, {}))))
            m_recordsOk = false;
    allOk = allOk && m_recordsOk;
    if (m_store && !m_store->Flush(kRecordsFlushMs)) {
        const records::StoreState state = m_store->State();
        std::fprintf(stderr,
                     "burnkit-cli: %lld record(s) stay queued in %s (%s); they are sent when the station runs again, "
                     "or by burnkit-records send\n",
                     static_cast<long long>(state.queued), m_o.LocalRecords().c_str(), state.problem.c_str());
    }
    // A lost port is a fault of the line unless the fixture is known to re-enumerate.
    if (m_portLost && !m_o.waitForPorts) {
        for (auto& r : m_runs)
            if (r->lost) std::fprintf(stderr, "burnkit-cli: %s was lost %d time(s)\n", r->path.c_str(), r->lost);
        return 1;
    }
    std::fflush(stdout);
    if (const int request = g_stopRequest.load()) {
        std::fprintf(stderr, "burnkit-cli: stopped by %s\n", platform::StopRequestName(request));
        return 130;
    }
    return allOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerVersion(argc, argv, "burnkit-cli")) return 0;
    if (AsksForHelp(argc, argv)) return Usage(stdout), 0;
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "burnkit-cli: %s\n", error.c_str());
        Usage(stderr);
        return 2;
    }
    BurnBatch batch;
    if (!LoadImage(options.image, batch, error)) return std::fprintf(stderr, "burnkit-cli: %s\n", error.c_str()), 2;
    std::mutex output;
    // Records are kept before a module is flashed, or no module is flashed.
    std::unique_ptr<records::RecordStore> store;
    if (!options.recordsTo.empty()) {
        store = OpenRecords(options.recordsTo, options.localRecords, [&output](const std::string& notice) {
            std::lock_guard lock(output);
            std::fprintf(stderr, "burnkit-cli: %s\n", notice.c_str());
            std::fflush(stderr);
        });
        if (!store) return ReleaseImages(batch), 2;
    }
    int status = 0;
    {
        Station station(options, batch, store.get(), output);
        station.OpenPorts();
        station.StartWorkers();
        station.ShowProgressUntilDone();
        status = station.Finish();
    }
    ReleaseImages(batch);
    return status;
}
