// table.h: a table opened by file name with a declared field list, walked in the order of a
// chosen index, restricted by a key range, a filter and a master link. In place of the original
// client's table component.
//
// The cursor reads ahead a page of rows in index order and finds its place again by key, so a
// range or a FindKey costs a logarithmic seek, never a scan of the table. Writes through the same
// connection drop the read-ahead of every cursor; other processes' writes are seen after
// Refresh.
#pragma once

#include "db/dataset.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavor::db {

class Connection;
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
    // order. Changing it on an open table keeps the current row.
    void SetIndexFieldNames(std::string fields);
    const std::string& IndexFieldNames() const { return m_indexSpec; }

    // Key range over the leading fields of the index; each bound may name fewer fields than
    // the index has (a prefix). Moves to the first row of the range.
    void SetRange(std::vector<Value> start, std::vector<Value> end);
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

    // Deletes every row of the table (the original's EmptyTable); needs no range.
    void EmptyTable();

protected:
    void DoClose() override;
    void DoPost() override;
    void DoDelete() override;

private:
    struct Row
    {
        std::vector<Value> values; // declared fields, then hidden key columns
        Bookmark rowid = 0;
    };
    enum class Direction { Forward, Backward };

    void ResolveIndex();
    std::string ViewCondition(std::vector<Value>& params) const;
    std::string SelectList() const;
    std::vector<Row> Fetch(const std::string& extraCondition, std::vector<Value> extraParams,
                           Direction direction, int limit);
    std::string AfterCondition(const Row& row, Direction direction,
                               std::vector<Value>& params) const;
    std::vector<Value> KeyOf(const Row& row) const;
    bool Accept(const Row& row);
    void Show(const Row& row);
    void ShowNothing();
    void DropWindow();
    void CheckWindow();
    bool ReadInto(Direction direction, const Row* from, const Row* nearest, int page);
    bool StepFrom(const Row& from, Direction direction);
    void MoveToEnd(Direction direction);
    void Step(Direction direction);
    std::string AtOrAfterCondition(const Row& probe, std::vector<Value>& params) const;
    std::optional<Row> RowById(Bookmark rowid);
    void Reposition(Bookmark rowid);
    [[noreturn]] void LoseVanishedRow();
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

    struct Range
    {
        std::vector<Value> start, end;
    };
    std::optional<Range> m_range;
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
    std::optional<std::int64_t> m_countCache;
    std::uint64_t m_countStamp = 0;
    bool m_inFilterCallback = false;
    size_t m_nearestWidth = 0;
};

} // namespace kavor::db
