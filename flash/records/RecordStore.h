// Where a station keeps its run records: a CSV file, its own SQLite file (the default),
// or a line's PostgreSQL database shared by several stations. One interface, so the
// tools and the dialogs append a finished run's record the same way whatever the choice.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "flash/records/RecordSchema.h"

namespace records {

// How the destination is written: "postgresql://..." (or "postgres://...") is a line's
// database, a name ending in ".csv" a CSV file, anything else an SQLite file.
enum class DestinationKind { kCsv, kSqlite, kLine };
DestinationKind KindOf(const std::string& destination);

// What a store has to say on screen: a line's station that cannot reach the server
// queues its records, and says so until they are sent.
struct StoreState {
    bool queueing = false;
    int64_t queued = 0;     // records the line's database has not got yet
    std::string problem;    // why, while queueing
};

class RecordStore {
public:
    virtual ~RecordStore() = default;
    // Any thread: keeps `r`, on disk before it returns; false with the reason.
    virtual bool Append(const RunRecord& r, std::string& error) = 0;
    // Every record from `since` (an ISO time; empty: all), oldest first.
    virtual bool Read(const std::string& since, std::vector<StoredRecord>& out, std::string& error) = 0;
    virtual StoreState State() const { return {}; }
    // Sends what is queued, waiting at most `waitMs`; true when nothing is left queued.
    virtual bool Flush(int /*waitMs*/) { return true; }
    // The destination for messages (a line's URL without its password).
    virtual std::string Where() const = 0;
};

struct StoreOptions {
    // A line's station: its own SQLite file, which keeps every record and queues those
    // the server has not got yet.
    std::string localPath;
    // Called from the store's sender when the station starts or stops queueing: what to
    // tell the user ("records: cannot reach ...").
    std::function<void(const std::string&)> onNotice;
    int resendMs = 2000;  // how often a queueing station tries the server again
};

// Opens `destination`; null with the reason when it cannot be written (a database of a
// newer schema, a read-only file). A line's server that cannot be reached is no reason:
// its records are queued.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& destination, const StoreOptions& options,
                                             std::string& error);

// The records of a CSV file as AppendRunRecord writes them (an older header's fewer
// columns too); false with the line that cannot be read. A line cut short by a full disk
// is left out.
bool ReadRecordsCsv(const std::string& path, std::vector<StoredRecord>& out, std::string& error);

// Reads the records of `destination` from `since` on without keeping anything: a file
// that is not there is an error, not a new store.
bool ReadRecords(const std::string& destination, const std::string& since, std::vector<StoredRecord>& out,
                 std::string& error);

// "postgresql://user:secret@host/db" as "postgresql://user:***@host/db", for messages.
std::string WithoutPassword(const std::string& url);

// True when this build can keep records in databases (the Windows build keeps CSV only).
bool DatabaseStoresBuilt();

}  // namespace records
