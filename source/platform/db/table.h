// table.h: a table opened by file name with a declared field list, walked in the order of a
// chosen index, restricted by a key range, a filter and a master link. In place of the original
// client's table component.
//
// The cursor reads ahead a page of rows in index order and finds its place again by key, so a
// range or a FindKey costs a logarithmic seek, never a scan of the table. Writes through the same
// connection drop the read-ahead of every cursor; other processes' writes are seen after
// Refresh.
#pragma once

#include "db/backend.h"
#include "db/dataset.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavor::db {

class Connection;
class Transaction;
class TableLock;

class Table : public Dataset
{
public:
    explicit Table(Connection& connection, std::string fileName = {});
    ~Table() override;

    Connection& GetConnection() const { return m_connection; }
    void SetTableName(std::string fileName); // only while closed
    const std::string& TableName() const { return m_fileName; }
    bool Exists() const;

    // The fields the program reads and writes; every one must exist or Open fails naming the
    // table and the field. Without a declaration every column of the table is a field.
    void SetDeclaredFields(std::vector<std::string> names);
    void SetExclusive(bool exclusive) { m_exclusive = exclusive; } // only while closed
    bool Exclusive() const { return m_exclusive; }

    void Open() override;

    // The index by its field list, "PERSNR;BUCHZEIT;ID" (any case). Empty: the engine's row
    // order. Changing it on an open table keeps the current row. A key range belongs to the
    // index it was set under: it stays when the new index begins with the fields it names and
    // is cancelled with the switch otherwise, so that no read ever compares its values with
    // another index's fields (the engine's own indexes drop their range too).
    void SetIndexFieldNames(std::string fields);
    const std::string& IndexFieldNames() const { return m_indexSpec; }

    // Key range over the leading fields of the index; each bound may name fewer fields than
    // the index has (a prefix). Moves to the first row of the range.
    //
    // A change of the view of an open table (range, index and range, filter) is told to the
    // listeners once the new view's first rows are read; when they cannot be (another
    // workstation keeps the database busy and the read's wait is given up: ReadBusyError), the
    // table keeps the view, the rows and the current row it had, and nothing is told.
    void SetRange(std::vector<Value> start, std::vector<Value> end);
    // The index and a range over it as one change of the view: lists read the rows once, never
    // the whole table under the new index in between. Fails without changing either when a
    // bound names more fields than the index has or holds a value its field cannot.
    void SetIndexAndRange(std::string fields, std::vector<Value> start, std::vector<Value> end);
    void CancelRange();
    bool HasRange() const { return m_range.has_value(); }

    // Filter condition in SQL condition syntax over the table's columns (our dialect: the
    // engine's WHERE syntax, e.g. "AKTIV = 1 AND NAME LIKE 'M%'"). Takes effect while Filtered.
    void SetFilter(std::string condition);
    const std::string& Filter() const { return m_filter; }
    void SetFiltered(bool filtered);
    bool Filtered() const { return m_filtered; }
    // A filter evaluated in the program for each row read (the original's OnFilterRecord);
    // applies while Filtered. The row is the current row while the callback runs.
    void SetFilterRecord(std::function<bool(Dataset&)> accept);

    // Keeps this table's range on the master's current values: detail field i equals master
    // field i. The detail follows every move of the master.
    void SetMasterLink(Dataset* master, std::vector<std::string> masterFields,
                       std::vector<std::string> detailFields);
    Dataset* Master() const { return m_master; }
    const std::vector<std::string>& MasterFields() const { return m_masterFields; }
    const std::vector<std::string>& DetailFields() const { return m_detailFields; }

    // The first row whose leading index fields equal the key; the cursor does not move when
    // there is none.
    bool FindKey(const std::vector<Value>& key);
    // The first row whose key is at or after the given one; eof when none.
    void FindNearest(const std::vector<Value>& key);

    void First() override;
    void Last() override;
    void Next() override;
    void Prior() override;
    std::int64_t RecordCount() override;
    void Refresh() override;
    void GotoBookmark(Bookmark bookmark) override;
    bool BookmarkValid(Bookmark bookmark);
    std::vector<Bookmark> ViewBookmarks() override;
    // Puts back the row as it was read; after a post refused because another workstation
    // changed the row, shows the row as it is now.
    void Cancel() override;

    // Deletes every row of the table (the original's EmptyTable); needs no range.
    void EmptyTable();
    // Deletes every row of the current view (range, master link and filter condition) in one
    // statement and stands at the (empty) end; a filter evaluated in the program deletes row by
    // row. Returns the number of rows deleted.
    std::int64_t DeleteRange();
    // Sets the range and deletes its rows without reading them first or counting them (a
    // server inside a transaction need not answer at once); the range stays set.
    void DeleteKeyRange(std::vector<Value> start, std::vector<Value> end);

protected:
    void DoClose() override;
    void DoPost() override;
    void DoDelete() override;
    void DoCancel() override;
    std::optional<std::vector<Value>> LoadRow(Bookmark bookmark) override;
    bool BeginPostUnit() override;
    void CommitPostUnit() override;
    void RollbackPostUnit(bool restore) noexcept override;

private:
    struct Row
    {
        std::vector<Value> values; // declared fields, then hidden key columns
        Bookmark rowid = 0;
    };
    enum class Direction { Forward, Backward };

    void ResolveIndex();
    // Sets the index on an open table without telling listeners or reading; the old one stays
    // when the new one names a field the table lacks (the error reaches the caller).
    void SwitchIndex(std::string fields);
    bool RangeFitsIndex() const;
    std::string ViewCondition(std::vector<Value>& params, int bounds, size_t* equal,
                              size_t* width) const;
    std::string SelectList() const;
    // Statements of this table by shape (what kind of read, which key fields are empty); each
    // is made once for the view's condition text and kept while that stays the same.
    struct Slot
    {
        std::string sql;
        Statement* statement = nullptr;
        std::uint64_t generation = 0;
    };
    Statement& Prepared(std::uint64_t shape, const std::function<std::string()>& sql);
    Statement& Reuse(Slot& slot, const std::function<std::string()>& sql);
    void ViewChanged();
    void EnsureView();
    std::vector<Row> Fetch(std::uint64_t shape, const std::function<std::string()>& extraText,
                           const std::vector<Value>& extraParams, Direction direction, int limit,
                           int bounds = 2);
    std::vector<Row> FetchAfter(const Row& from, Direction direction, int limit);
    void ReadRow(Statement& stmt, Row& row) const;
    bool WindowCurrent() const;
    void ResetWindow();
    std::optional<Row> StoredRow(const Row& base, bool inserted) const;
    Statement& WriteStatement(const std::string& shape, const std::function<std::string()>& sql);
    void ShowWritten(Row row);
    bool KeepsItsPlace(const Row& row) const;
    int FirstRead() const;
    void ShowAt(int pos);
    void DeleteView();
    std::vector<Value> KeyOf(const Row& row) const;
    bool Accept(const Row& row);
    // Every row of the view that the program filter accepts, read page by page.
    void ForEachAcceptedRow(const std::function<void(const Row&)>& visit);
    void Show(const Row& row);
    void ShowNothing();
    void DropWindow();
    void CheckWindow();
    bool ReadInto(Direction direction, const Row* from, const Row* nearest, int page);
    bool StepFrom(const Row& from, Direction direction);
    void MoveToEnd(Direction direction);
    void ReadEnd(Direction direction); // MoveToEnd without telling the listeners
    // Changes the view with `change` and reads its first rows; see table.cpp.
    void ChangeView(const std::function<void()>& change);
    void Step(Direction direction);
    size_t NearestKey(const Row& probe, std::vector<Value>& params) const;
    std::string NearestCondition(size_t width) const;
    std::optional<Row> RowById(Bookmark rowid);
    void Reposition(Bookmark rowid);
    [[noreturn]] void LoseVanishedRow();
    void StandBeside(const Row& gone);
    void ShowOnly(Row&& row);
    [[noreturn]] void RefuseChangedRow();
    [[noreturn]] void RefuseDelete(const Row& old);
    void ApplyMaster();
    Row CurrentRow() const;

    Connection& m_connection;
    std::string m_fileName;
    std::string m_sqlName; // quoted engine name
    std::vector<std::string> m_declared;
    bool m_exclusive = false;
    std::unique_ptr<TableLock> m_lock;

    std::vector<FieldDef> m_columns;  // declared fields in declared order
    std::vector<FieldDef> m_hidden;   // key columns not declared
    std::string m_indexSpec;
    std::vector<int> m_keySlots;      // positions of the index fields in Row::values
    std::vector<FieldDef> m_keyDefs;
    std::string m_selectPrefix;   // statement texts of the current index, made once
    std::string m_orderSuffix[2]; // ascending, descending
    std::vector<ColumnInfo> m_allColumns;     // every column of the table, as opened
    std::vector<int> m_storageKinds; // per column of Row::values: how the engine stores values
    bool m_anyDefault = false;                // a column the engine fills itself on insert
    std::string m_viewSql;                    // the view's condition, made on change
    std::vector<Value> m_viewParams;
    // The same with the range's end only [1] or without its bounds [0] (see FetchAfter).
    std::string m_viewSqlVariant[3];
    std::vector<Value> m_viewParamsVariant[3];
    size_t m_rangeEqual = 0; // leading key fields the range holds equal
    size_t m_rangeWidth = 0; // key fields its bounds name
    bool m_viewValid = false;
    std::unordered_map<std::uint64_t, Slot> m_slots;
    std::unordered_map<std::string, Slot> m_writeSlots;

    struct Range
    {
        std::vector<Value> start, end;
        std::vector<std::string> fields; // the index fields the values were made for
    };
    std::optional<Range> m_range;
    Range MakeRange(const std::vector<Value>& start, const std::vector<Value>& end) const;
    // The last FindKey's answer, good while its transaction runs and nothing is written.
    // When something was read: the connection's change count and transaction. It holds while
    // that transaction runs and nothing is written (no other workstation writes meanwhile).
    struct ReadStamp
    {
        std::uint64_t changes = 0, transaction = 0;
    };
    ReadStamp Now() const;
    bool StillHolds(const ReadStamp& read) const;
    struct KeyMemo
    {
        std::vector<Value> key;
        std::uint64_t nulls = 0;
        bool found = false;
        Bookmark rowid = 0;
        ReadStamp read;
    };
    std::optional<KeyMemo> m_keyMemo;
    std::optional<ReadStamp> m_emptyView; // the view found empty by a walk's start
    std::string m_filter;
    bool m_filtered = false;
    std::function<bool(Dataset&)> m_filterRecord;

    Dataset* m_master = nullptr;
    int m_masterListener = 0;
    std::vector<std::string> m_masterFields, m_detailFields;
    std::vector<Value> m_masterValues; // storage form, one per detail field

    // Read-ahead: rows in index order around the current one.
    std::vector<Row> m_window;
    int m_pos = -1;
    std::uint64_t m_windowStamp = 0;
    // The window was read from the start of the view within this transaction: First() need
    // not read it again.
    bool m_windowAtStart = false;
    bool m_windowAtEnd = false; // no row of the view follows the window's last
    std::uint64_t m_windowSerial = 0; // the transaction the window was read in
    std::optional<std::int64_t> m_countCache;
    std::uint64_t m_countStamp = 0;
    bool m_inFilterCallback = false;
    // A post was refused because the row changed meanwhile: Cancel reads it again.
    bool m_stale = false;
    bool m_reread = false; // the cancel under way showed the row as it is now
    size_t m_nearestWidth = 0;
    // The read-ahead as it stood when a post with its listeners began, put back when that
    // post is rolled back (the rollback made it stale: the next move reads again).
    struct WindowState
    {
        std::vector<Row> window;
        int pos = -1;
        std::uint64_t stamp = 0, serial = 0;
        bool atStart = false, atEnd = false;
    };
    std::optional<WindowState> m_beforePost;
    std::unique_ptr<Transaction> m_postUnit; // a post made with its listeners
};

} // namespace kavor::db
