// burnkit-cli: writes a firmware image into the module's flash on one or more ports,
// for scripts and production lines. Several ports run in parallel, as the four-port
// dialog does. Exit status 0 only when every port succeeded.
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

#include "CancelEvent.h"
#include "PortList.h"
#include "Fixture.h"
#include "Procedure.h"
#include "ProgramInfo.h"
#include "RecordStore.h"
#include "RunRecord.h"
#include "System.h"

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

// A whole decimal number within [low, high], or nothing.
bool ParseCount(const std::string& text, uint32_t low, uint32_t high, uint32_t& out) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v < low || v > high) return false;
    out = static_cast<uint32_t>(v);
    return true;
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

}  // namespace

int main(int argc, char** argv) {
    if (AnswerVersion(argc, argv, "burnkit-cli")) return 0;
    std::vector<std::string> ports;
    std::string image;
    FlashLineSettings settings;
    uint32_t attempts = 1000, passes = 10;
    std::string report;
    bool json = false;
    bool autoMode = false;
    uint32_t quietMs = fixture::kQuietMs;
    bool waitForPorts = false;
    std::string operatorName, lot;
    std::string recordsTo, localRecords, station;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "burnkit-cli: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") ports.push_back(value());
        else if (arg == "--image") image = value();
        else if (arg == "--baud") settings.baudRate = value();
        else if (arg == "--data-bits") settings.dataBits = value();
        else if (arg == "--parity") settings.parity = value();
        else if (arg == "--stop-bits") settings.stopBits = value();
        else if (arg == "--handshake-attempts" || arg == "--handshake-passes") {
            const bool isAttempts = arg == "--handshake-attempts";
            const std::string text = value();
            if (!ParseCount(text, 1, isAttempts ? 1000000 : 1000, isAttempts ? attempts : passes)) {
                std::fprintf(stderr, "burnkit-cli: %s takes a whole number from 1 to %s, not '%s'\n", arg.c_str(),
                             isAttempts ? "1000000" : "1000", text.c_str());
                return 2;
            }
        }
        else if (arg == "--report") report = value();
        else if (arg == "--records") recordsTo = value();
        else if (arg == "--local-records") localRecords = value();
        else if (arg == "--station") station = value();
        else if (arg == "--json") json = true;
        else if (arg == "--auto") autoMode = true;
        else if (arg == "--wait-for-ports") waitForPorts = true;
        else if (arg == "--operator") operatorName = value();
        else if (arg == "--lot") lot = value();
        else if (arg == "--quiet-ms") {
            const std::string text = value();
            if (!ParseCount(text, 100, 60000, quietMs)) {
                std::fprintf(stderr, "burnkit-cli: --quiet-ms takes a whole number from 100 to 60000, not '%s'\n",
                             text.c_str());
                return 2;
            }
        }
        else if (arg == "--help" || arg == "-h") return Usage(stdout), 0;
        else {
            std::fprintf(stderr, "burnkit-cli: unknown argument %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    if (ports.empty() || image.empty()) {
        std::fprintf(stderr, "burnkit-cli: %s\n", ports.empty() ? "no --port given" : "no --image given");
        Usage(stderr);
        return 2;
    }
    const char* bad = !OneOf(settings.baudRate, kFlashBaudRates)   ? "--baud"
                      : !OneOf(settings.dataBits, kFlashDataBits)  ? "--data-bits"
                      : !OneOf(settings.parity, kFlashParities)    ? "--parity"
                      : !OneOf(settings.stopBits, kFlashStopBits)  ? "--stop-bits"
                                                                   : nullptr;
    if (bad) {
        std::fprintf(stderr, "burnkit-cli: %s has a value the programmer does not offer (see --help)\n", bad);
        return 2;
    }

    BurnBatch batch = PrepareImages(image);
    if (batch.loadResult != 0) {
        std::fprintf(stderr, "burnkit-cli: image %s: %s\n", image.c_str(), ImageLoadText(batch.loadResult).c_str());
        return 2;
    }
    if (batch.image->size < 4) {
        std::fprintf(stderr, "burnkit-cli: image %s is %u bytes; an image needs at least 4\n", image.c_str(),
                     batch.image->size);
        return 2;
    }

    // With --json standard output carries only the objects.
    FILE* const progress = json ? stderr : stdout;
    std::mutex outputMutex;  // auto-mode workers tell their results as they come
    // Records are kept before a module is flashed, or no module is flashed.
    std::unique_ptr<records::RecordStore> store;
    if (!recordsTo.empty()) {
        store = OpenRecords(recordsTo, localRecords, [&](const std::string& notice) {
            std::lock_guard lock(outputMutex);
            std::fprintf(stderr, "burnkit-cli: %s\n", notice.c_str());
            std::fflush(stderr);
        });
        if (!store) return ReleaseImages(batch), 2;
    }
    // The step logs go beside the records file (the station's own with a line's database).
    const std::string logBase = !report.empty() ? report
                                : recordsTo.empty() ? std::string()
                                : records::KindOf(recordsTo) == records::DestinationKind::kLine
                                    ? (localRecords.empty() ? DefaultLocalRecords() : localRecords)
                                    : recordsTo;

    serial::CancelEvent stop;
    g_stop = &stop;
    platform::OnStopRequest(OnStopRequest);

    const bool fourPort = ports.size() > 1;
    std::vector<std::unique_ptr<PortRun>> runs;
    bool allOpened = true;
    struct Unopened {
        int slot;  // from 1
        std::string path, error;
    };
    std::vector<Unopened> unopened;  // recorded as runs without a port
    for (std::size_t slot = 0; slot < ports.size(); ++slot) {
        auto r = std::make_unique<PortRun>();
        r->path = ports[slot];
        r->slot = static_cast<int>(slot);
        FlashLineSettings s = settings;
        s.port = r->path;
        std::string error;
        r->port = OpenFlashPort(s, error);
        // A fixture's port that is not there yet is waited for by its worker.
        const bool waitForIt = !r->port && autoMode && waitForPorts && serial::DeviceBehind(r->path).empty();
        if (!r->port && !waitForIt) {
            std::fprintf(stderr, "burnkit-cli: %s\n", error.c_str());
            allOpened = false;
            unopened.push_back({static_cast<int>(slot) + 1, r->path, error});
            continue;
        }
        if (r->port) r->line = std::make_unique<SerialPortLine>(*r->port);
        r->job = MakeJob(batch, r->line.get(), {attempts, passes, SleepMs}, &r->counters, &stop, fourPort,
                         static_cast<int>(slot), r->path);
        r->counters.ResetForRun();
        runs.push_back(std::move(r));
    }
    // A record per run: as JSON on standard output, appended to the report file and kept
    // in the records store. A record no store took is printed whole, so it is not lost.
    auto Record = [&](RunRecord record) {
        if (!station.empty()) record.station = station;
        std::string kept;
        if (store && !store->Append(record, kept)) {
            std::lock_guard lock(outputMutex);
            std::fprintf(stderr, "burnkit-cli: cannot keep the record of %s: %s\nburnkit-cli: the record: %s",
                         record.port.c_str(), kept.c_str(), RunRecordCsv(record).c_str());
            return false;
        }
        std::lock_guard lock(outputMutex);
        if (json) std::printf("%s\n", RunRecordJson(record).c_str()), std::fflush(stdout);
        std::string why, notice;
        const bool appended = report.empty() || AppendRunRecord(report, record, why, notice);
        if (!notice.empty()) std::fprintf(stderr, "burnkit-cli: %s\n", notice.c_str());
        if (appended) return true;
        std::fprintf(stderr, "burnkit-cli: cannot append the record of %s to %s: %s\n", record.port.c_str(),
                     report.c_str(), why.c_str());
        return false;
    };
    auto Details = [&](const BurnJob* job, const std::string& portError, const std::string& logPath) {
        RunDetails d;
        d.job = job;
        d.portError = portError;
        d.operatorName = operatorName;
        d.lot = lot;
        d.logPath = logPath;
        return d;
    };
    auto RecordRun = [&](PortRun& run) {
        return Record(MakeRunRecord("burnkit-cli", run.slot + 1, run.path, batch, run.result, run.seconds,
                                    Details(&run.job, {}, run.logPath)));
    };
    // With --report, each run's steps on the line go to a log beside the records.
    auto RunOnce = [&](PortRun& run) {
        run.counters.ResetForRun();
        std::unique_ptr<RunLogFile> log;
        run.logPath.clear();
        const std::string logPath =
            logBase.empty() ? std::string() : RunLogPath(logBase, std::time(nullptr), run.slot + 1, run.path);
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
    };
    std::atomic<bool> portLost{false};
    // A port gone in --auto: said at once, recorded, and waited for.
    auto LosePort = [&](PortRun& run) {
        ++run.lost;
        portLost = true;
        {
            std::lock_guard lock(outputMutex);
            std::fprintf(stderr, "%s: port lost\n", run.path.c_str());
            std::fflush(stderr);
        }
        Record(MakeRunRecord("burnkit-cli", run.slot + 1, run.path, batch, burn::kNoPort, 0,
                             Details(nullptr, "port lost", {})));
        return ReopenPort(run, settings, stop);
    };
    std::atomic<bool> recordsOk{true};
    for (auto& r : runs) {
        r->worker = std::thread([&, &run = *r] {
            if (!autoMode) {
                RunOnce(run);
                // On disk as soon as the module is done, whatever happens to the others.
                if (!RecordRun(run)) recordsOk = false;
                run.finished.store(true);
                return;
            }
            // Each module put into the fixture is flashed; its result is told at once,
            // and the next waits until this one was taken out. A module already in the
            // fixture at the start, or when a lost port is back, is flashed at once (its
            // NMEA is what the wait listens for). A port that goes away (or is not there
            // yet) is waited for while the other ports go on.
            // Bytes kept from before the port was opened are no module: only fresh NMEA is
            // (ReopenPort purges a port it opens).
            if (run.port) run.port->Purge(serial::kPurgeRx);
            else if (!ReopenPort(run, settings, stop)) return run.finished.store(true);
            int module = 0;
            bool empty = true;
            while (!stop.IsSet()) {
                if (!empty && !fixture::WaitUntilEmpty(*run.port, quietMs, &stop)) {
                    if (stop.IsSet() || !LosePort(run)) break;
                    empty = true;
                    continue;
                }
                empty = true;
                if (!fixture::WaitForModule(*run.port, &stop)) {
                    if (stop.IsSet() || !LosePort(run)) break;
                    continue;
                }
                RunOnce(run);
                {
                    std::lock_guard lock(outputMutex);
                    std::fprintf(progress, "%s: module %d: %s\n", run.path.c_str(), ++module,
                                 OutcomeLine(run).c_str());
                    std::fflush(progress);
                }
                if (!RecordRun(run)) {
                    // Modules flashed with no record are modules no one can trace.
                    recordsOk = false;
                    std::lock_guard lock(outputMutex);
                    std::fprintf(stderr, "burnkit-cli: %s: no more modules are flashed on this port\n",
                                 run.path.c_str());
                    break;
                }
                if (run.result == burn::kStopped) break;
                empty = false;
                if (run.job.failure == kAdapterRemoved) {
                    if (!LosePort(run)) break;
                    empty = true;
                }
            }
            run.finished.store(true);
        });
    }

    const bool tty = platform::IsTerminal(progress);
    std::vector<uint32_t> lastPrinted(runs.size(), 1000);
    auto lastTick = std::chrono::steady_clock::now();
    bool drawn = false;
    for (;;) {
        bool all = true;
        for (auto& r : runs) all = all && r->finished.load();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastTick >= std::chrono::seconds(1)) {
            lastTick += std::chrono::seconds(1);
            for (auto& r : runs)
                if (!r->finished.load()) r->counters.Tick();
        }
        std::unique_lock lock(outputMutex);
        if (tty && !autoMode) {
            if (drawn) std::fprintf(progress, "\x1b[%zuA", runs.size());
            for (auto& r : runs) std::fprintf(progress, "\r%s\x1b[K\n", ProgressLine(*r).c_str());
            drawn = true;
        } else {
            // A line at each tenth of the bar, each once: the last one too.
            for (std::size_t i = 0; i < runs.size(); ++i) {
                const uint32_t decade = runs[i]->counters.bar.load() / 10;
                if (decade != lastPrinted[i]) {
                    lastPrinted[i] = decade;
                    std::fprintf(progress, "%s\n", ProgressLine(*runs[i]).c_str());
                }
            }
        }
        std::fflush(progress);
        lock.unlock();
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool allOk = allOpened;
    for (auto& r : runs) {
        r->worker.join();
        if (r->port) {
            r->port->Purge(serial::kPurgeRx | serial::kPurgeTx);
            r->port->Close();
        }
        if (autoMode) continue;  // told module by module
        std::fprintf(progress, "%s: %s\n", r->path.c_str(), OutcomeLine(*r).c_str());
        allOk = allOk && r->result == 0;
    }
    for (const auto& u : unopened)
        if (!Record(MakeRunRecord("burnkit-cli", u.slot, u.path, batch, burn::kNoPort, 0, Details(nullptr, u.error, {}))))
            recordsOk = false;
    allOk = allOk && recordsOk;
    if (store && !store->Flush(kRecordsFlushMs)) {
        const records::StoreState state = store->State();
        std::fprintf(stderr,
                     "burnkit-cli: %lld record(s) stay queued in %s (%s); they are sent when the station runs again, "
                     "or by burnkit-records send\n",
                     static_cast<long long>(state.queued), (localRecords.empty() ? DefaultLocalRecords() : localRecords).c_str(),
                     state.problem.c_str());
    }
    // A lost port is a fault of the line unless the fixture is known to re-enumerate.
    if (portLost && !waitForPorts) {
        for (auto& r : runs)
            if (r->lost) std::fprintf(stderr, "burnkit-cli: %s was lost %d time(s)\n", r->path.c_str(), r->lost);
        ReleaseImages(batch);
        g_stop = nullptr;
        return 1;
    }
    std::fflush(stdout);
    ReleaseImages(batch);
    g_stop = nullptr;
    if (const int request = g_stopRequest.load()) {
        std::fprintf(stderr, "burnkit-cli: stopped by %s\n", platform::StopRequestName(request));
        return 130;
    }
    return allOk ? 0 : 1;
}
