// backend.h: what the table layer needs of a database engine. One implementation per engine
// (SQLite now, a server later); Connection, Table and Query never see the engine itself.
#pragma once

#include "db/names.h"
#include "db/types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavor::db {

// One prepared statement. Parameters are numbered from 1; columns from 0.
class Statement
{
public:
    virtual ~Statement() = default;
    virtual void Bind(int index, const Value& value) = 0;
    // Runs to the next row; false when there is none (or the statement wrote and is done).
    virtual bool Step() = 0;
    virtual void Reset() = 0; // ready to run again; bindings are cleared
    virtual int ColumnCount() const = 0;
    virtual Value Column(int index) const = 0;
    virtual std::string ColumnName(int index) const = 0;
    // The declared type of the table column a result column comes from ("" for expressions).
    virtual std::string ColumnDeclType(int index) const = 0;
    // The engine's own judgement that running the statement changes no data; an engine that
    // cannot tell says false.
    virtual bool ReadOnly() const { return false; }
    // The text held further statements after the one prepared (Prepare runs only the first).
    virtual bool HasMoreStatements() const { return false; }
};

// A column as the engine describes it.
struct ColumnInfo
{
    std::string name;
    FieldType type = FieldType::Memo;
    int size = 0;
    std::string declared; // the type as the table was made with it, "CHAR(30)"
    bool hasDefault = false;
};

// Held while a table is open; an exclusive hold fails while anyone else holds the table.
class TableLock
{
public:
    virtual ~TableLock() = default;
};

// The name of the savepoint of a nesting level.
inline std::string SavepointName(int level)
{
    return "kv_unit" + std::to_string(level);
}

// How long one statement of a report may run unless the caller sets another limit.
inline constexpr int DefaultReportTimeLimitMs = 5 * 60 * 1000;
// The message of a statement stopped by its time limit.
std::string TimeLimitText(int limitMs);

// A report's statement stopped before its end: by "Abbruch", by its time limit or by a bound the
// server sets it (its temporary space). The text says which.
class StoppedError : public Error
{
public:
    using Error::Error;
};

// A report the server cannot take now, for a reason that passes: the workstation's last report
// still runs there, or no connection is free. The text says which and what to do, whole.
class ReportNotNowError : public Error
{
public:
    using Error::Error;
};

class Backend
{
public:
    virtual ~Backend() = default;

    virtual std::unique_ptr<Statement> Prepare(std::string_view sql) = 0;
    virtual void Exec(std::string_view sql) = 0; // one statement, no result
    virtual std::int64_t LastInsertId() const = 0;
    virtual int ChangedRows() const = 0;

    // Columns of a table in stored order; empty when the table does not exist.
    virtual std::vector<ColumnInfo> Columns(std::string_view table) = 0;
    virtual bool TableExists(std::string_view table) = 0;
    // The table's indexes in the order they were made, fields as "PERSNR;DATUM" (upper case).
    virtual std::vector<IndexDef> Indexes(std::string_view table) = 0;
    virtual std::vector<std::string> ListTables() = 0; // without temporary tables
    virtual void CreateTable(const TableDef& def, bool temporary) = 0;
    virtual std::string ColumnDdl(const FieldDef& field) const = 0;
    // Changes to a table's shape made after it was created, as CreateTable makes them.
    virtual void AddColumn(std::string_view table, const FieldDef& field) = 0;
    virtual void CreateIndex(std::string_view table, const IndexDef& index) = 0;
    // The indexes made by statement: the engine's name of each and the statement that makes it
    // again (for building a table anew).
    virtual std::vector<std::pair<std::string, std::string>>
    IndexStatements(std::string_view table) = 0;
    // The field type of a declared column type (the reverse of ColumnDdl); empty text for an
    // expression column gives nothing.
    virtual std::optional<FieldType> TypeOfDeclared(std::string_view declared, bool primaryKey,
                                                    int& size) const = 0;

    // A write transaction. Writers of all connections on the data folder take turns: one that
    // waits is served before the one writing now begins its next transaction. Begin throws
    // BusyError when the turn does not come within the busy wait.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Savepoints inside the running transaction, one per nesting level (2 and deeper). Rolling
    // back to one undoes what was written since it was set and ends it; the transaction goes on.
    virtual void Savepoint(int level) = 0;
    virtual void ReleaseSavepoint(int level) = 0;
    virtual void RollbackToSavepoint(int level) = 0;
    // Whether the transaction begun is still running: an engine may end it on its own after an
    // error, and then must not be written to as if it were.
    virtual bool TransactionRunning() const = 0;
    // How long a statement or a Begin waits for another connection before BusyError.
    virtual void SetBusyWait(int milliseconds) = 0;

    // Throws Error when the hold cannot be had.
    virtual std::unique_ptr<TableLock> Lock(std::string_view table, bool exclusive) = 0;
    virtual std::string VersionText() const = 0;
    virtual std::string RowIdColumn() const = 0; // the engine's row number ("rowid")
    // Rows worth reading at once where a walk begins: more where each read is a round trip to
    // a server (0: the layer's own choice).
    virtual int ReadAhead() const { return 0; }
    // The size in bytes of the text or blob in `column` of the row `rowId` of `table`, told
    // without reading the value, so that a value too large to read is refused by its size:
    // nothing when there is no such row, 0 for an empty value. The server's octet_length reads
    // only a stored value's header; an engine whose SQL loads a value to measure it overrides.
    virtual std::optional<std::int64_t> ValueBytes(std::string_view table, std::string_view column,
                                                   std::int64_t rowId)
    {
        auto stmt = Prepare("SELECT octet_length(" + QuoteIdentifier(column) + ") FROM "
                            + QuoteIdentifier(table) + " WHERE " + RowIdColumn() + " = ?");
        stmt->Bind(1, Value(rowId));
        if (!stmt->Step())
            return std::nullopt;
        const Value bytes = stmt->Column(0);
        return bytes.IsInt() ? bytes.Int() : 0;
    }
    // The word after a key in ORDER BY: empty values sort first in ascending order.
    virtual const char* OrderWord(bool descending) const { return descending ? " DESC" : " ASC"; }
    // The comparison of a column with a parameter that holds also for two empty values.
    virtual const char* SameValueOperator() const { return " IS "; }
    // The value as the engine will keep it in a column of this declared type (its conversions
    // on storing); nothing when that cannot be told without reading it back.
    // `kind` is what StorageKind gives for the column's declared type (worked out once).
    virtual int StorageKind(std::string_view declared) const = 0;
    virtual std::optional<Value> AsStored(int kind, const Value& value) const = 0;

    // A statement that runs long asks `poll` about every 100 ms and stops when it says true; it
    // stops too after `timeLimitMs` (0: no limit). Either way it fails with a German message.
    // Engines whose statements cannot be stopped ignore this.
    virtual void SetWatch(std::function<bool()> poll, int timeLimitMs)
    {
        (void)poll;
        (void)timeLimitMs;
    }
};

} // namespace kavor::db
