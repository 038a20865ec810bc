// dataset.h: rows and fields, the part that tables and queries share. A dataset has a current
// row; fields read and write that row. The dataset states and the meaning of eof and bof are the
// original framework's: First and Last set bof or eof; Next on the last row sets eof without
// moving; an empty dataset is both.
#pragma once

#include "db/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavor::db {

class Dataset;

enum class DatasetState { Inactive, Browse, Edit, Insert };

// One column of a dataset's current row. Reads of an empty field give 0, false or "".
class Field
{
public:
    Field(Dataset& owner, FieldDef def, int slot);

    const std::string& Name() const { return m_def.name; }
    FieldType Type() const { return m_def.type; }
    int Size() const { return m_def.size; }
    const FieldDef& Def() const { return m_def; }
    bool Calculated() const { return static_cast<bool>(m_calc); }
    // Set since the last Edit or Append (and still after its post, until the next one).
    bool Written() const;

    bool IsNull() const;
    std::int64_t AsInteger() const; // floats round half away from zero
    double AsFloat() const;         // dates and times as day fractions
    double AsDateTime() const { return AsFloat(); }
    bool AsBoolean() const;
    // The text form of the original: numbers with a decimal comma, "dd.mm.yyyy", "hh:mm:ss",
    // "True"/"False".
    std::string AsString() const;
    std::string DisplayText() const { return AsString(); }
    Bytes AsBytes() const;
    const Value& Stored() const; // the stored form ("2024-03-04" for a date)

    // Writes need edit or insert state (else Error). Char values are cut to the field's width
    // in characters and lose trailing blanks; an empty text empties any non-text field.
    void SetAsInteger(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsDateTime(double value) { SetAsFloat(value); }
    void SetAsBoolean(bool value);
    void SetAsString(std::string_view text); // Error when the text does not fit the type
    void SetAsBytes(Bytes value);
    void SetValue(const Value& value); // any form, converted to the field's storage form
    void Clear();

private:
    friend class Dataset;
    Dataset& m_owner;
    FieldDef m_def;
    int m_slot; // position in the row buffer; -1 for a calculated field
    std::function<Value(Dataset&)> m_calc;
};

// The stored form of a value for a field type: day fractions become ISO text, texts are cut,
// logicals become 0/1. Throws Error when a text cannot be read as the type.
Value ToStorage(const FieldDef& field, const Value& value);
// Number form of a stored value (dates as day fractions); 0 when empty or unreadable.
double StoredAsFloat(FieldType type, const Value& stored);
std::string StoredAsString(FieldType type, const Value& stored);

enum class DatasetEvent {
    AfterOpen,
    BeforeClose,
    AfterClose,
    AfterScroll, // the current row changed
    BeforeInsert,
    AfterInsert,
    OnNewRecord,
    BeforeEdit,
    AfterEdit,
    BeforePost,
    AfterPost,
    BeforeCancel,
    AfterCancel,
    BeforeDelete,
    AfterDelete,
    StateChange,
    DataChange, // a field of the current row was set; the field is passed
    AfterRefresh,
    // The set or order of rows changed (index, range, filter, master values); a move follows.
    // Lists that keep a copy of the rows read them again.
    AfterViewChange,
    // The dataset is being destroyed: listeners forget it and must not call it again.
    Destroying,
};

using Bookmark = std::int64_t; // the row's number in the engine; stable while the row lives

class Dataset
{
public:
    explicit Dataset(std::string name);
    virtual ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const std::string& Name() const { return m_name; }

    virtual void Open() = 0;
    void Close();
    bool Active() const { return m_state != DatasetState::Inactive; }
    DatasetState State() const { return m_state; }
    bool Editing() const
    {
        return m_state == DatasetState::Edit || m_state == DatasetState::Insert;
    }
    bool CanModify() const { return Active() && !ReadOnly(); }

    // While controls are disabled (calls nest), moves are not reported: a list that reads every
    // row does not drag editors and detail tables along. EnableControls reports one AfterScroll
    // when the current row differs from the one at the first DisableControls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_controlsDisabled > 0; }

    virtual void First() = 0;
    virtual void Last() = 0;
    virtual void Next() = 0;
    virtual void Prior() = 0;
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return !m_hasRow && m_state != DatasetState::Insert; }
    virtual std::int64_t RecordCount() = 0;
    virtual void Refresh() = 0;

    virtual Bookmark GetBookmark() const;
    virtual void GotoBookmark(Bookmark bookmark) = 0;

    // For lists that show a part of a long view: the bookmarks of the view in its order, and
    // the stored values of every field (calculated ones computed) of some of its rows. Neither
    // moves the cursor nor touches a row being edited; a row that is gone reads empty. A
    // dataset that cannot read a row by bookmark (LoadRow) walks for the bookmarks and gives
    // empty rows.
    virtual std::vector<Bookmark> ViewBookmarks();
    std::vector<std::vector<Value>> RowsAt(const std::vector<Bookmark>& bookmarks);

    virtual void Append();
    void Insert() { Append(); } // rows have no physical order: insert appends
    virtual void Edit();
    virtual void Post();
    // Every post of this dataset, the ones a move, an insert or a refresh makes on its own
    // included, runs with its AfterPost listeners in one transaction: what they write (a
    // change-log entry) is stored with the row or not at all. When a listener or the commit
    // fails, the row's change is undone too and the dataset is back in edit or insert state
    // with the values that were posted, as after a refused post; the error reaches the caller.
    // Listeners then see StateChange back into that state (what they let go at AfterPost they
    // take up again) and AfterRefresh (lists drop the row they were shown).
    // Off by default: an ordinary post runs no transaction of its own. A dataset without a
    // database behind it posts as before.
    void SetPostWithListeners(bool on) { m_postWithListeners = on; }
    bool PostsWithListeners() const { return m_postWithListeners; }
    virtual void Cancel();
    virtual void Delete();

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    Field& FieldAt(int index) { return *m_fields.at(static_cast<size_t>(index)); }
    Field* FindField(std::string_view name);
    Field& FieldByName(std::string_view name); // Error naming the dataset when missing
    const std::vector<std::unique_ptr<Field>>& Fields() const { return m_fields; }

    // A field computed from the current row on every read; declared before Open.
    void AddCalculatedField(FieldDef def, std::function<Value(Dataset&)> compute);

    // Listeners run in the order they subscribed. A Before... listener that throws stops the
    // operation (the original's Abort).
    using Listener = std::function<void(Dataset&, DatasetEvent, Field*)>;
    int Subscribe(Listener listener);
    void Unsubscribe(int id);

protected:
    friend class Field;

    // Hooks for the concrete dataset.
    virtual void DoClose() = 0;
    virtual void DoPost() = 0;   // writes m_buffer (edit or insert) and repositions
    virtual void DoDelete() = 0; // deletes the current row and moves to the next
    // Cancel has put back the row as it was read; the concrete dataset may show a newer one.
    virtual void DoCancel() { }
    // The stored values of the declared fields of a row by bookmark; nothing when it is gone.
    virtual std::optional<std::vector<Value>> LoadRow(Bookmark bookmark);
    virtual bool ReadOnly() const { return false; }
    // The transaction of a post made with its listeners (SetPostWithListeners): begun before
    // DoPost (the concrete dataset also remembers where its cursor stands), committed after the
    // AfterPost listeners, or rolled back. With `restore`, the cursor is put back as it stood
    // before the post (Dataset puts back the row being edited). False: no transaction here.
    virtual bool BeginPostUnit() { return false; }
    virtual void CommitPostUnit() { }
    virtual void RollbackPostUnit(bool restore) noexcept { (void)restore; }

    void Notify(DatasetEvent event, Field* field = nullptr);
    void SetState(DatasetState state);
    // Builds the fields after the columns are known (calculated fields come last).
    void BuildFields(const std::vector<FieldDef>& columns);
    void ClearFields();
    // Sets the current row (storage form) with its bookmark; nullopt for "no row".
    void SetCurrentRow(std::optional<std::vector<Value>> row, Bookmark bookmark);
    const std::vector<Value>& Buffer() const { return m_buffer; }
    std::vector<Value>& MutableBuffer() { return m_buffer; }
    const std::vector<bool>& Modified() const { return m_modified; }
    const std::vector<Value>& Original() const { return m_saved; } // the row as Edit found it
    Bookmark CurrentBookmark() const { return m_bookmark; }
    bool HasRow() const { return m_hasRow; }

    bool m_eof = true;
    bool m_bof = true;

private:
    void SetSlot(Field& field, Value stored);
    void PostWithListeners();
    [[noreturn]] static void ThrowNothingStored();

    std::string m_name;
    DatasetState m_state = DatasetState::Inactive;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::unordered_map<std::string, Field*> m_fieldsByName; // names in lower case (ASCII)
    void IndexFields();
    std::vector<std::pair<FieldDef, std::function<Value(Dataset&)>>> m_calculated;
    std::vector<Value> m_buffer;  // current row, or the row being edited
    std::vector<Value> m_saved;   // the row before Edit, for Cancel
    std::vector<bool> m_modified; // slots written since Edit/Append
    Bookmark m_bookmark = 0;
    bool m_hasRow = false;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListener = 1;
    int m_controlsDisabled = 0;
    bool m_postWithListeners = false;
    bool m_scrollPending = false;
    Bookmark m_disabledAt = 0;
};

} // namespace kavor::db
