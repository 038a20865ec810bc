// datasource.h: the link between a dataset and the controls that show it. It turns the
// dataset's events into Qt signals, puts the dataset into edit state when a control starts a
// change, and makes every bound editor write its text before a post, so that a half-typed or
// wrong value is never posted: the post is refused with the editor's German message.
#pragma once

#include "db/dataset.h"
#include "result.h"

#include <QObject>

#include <functional>
#include <initializer_list>
#include <vector>

namespace kavor::ui {

class TDBSpeedButton;

// What a data source needs of a bound editor.
class DataEditor
{
public:
    virtual ~DataEditor() = default;
    // Writes the editor's pending text to its field; a failure keeps the text for correction.
    virtual Result<void> UpdateRecord() = 0;
};

class DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(QObject* parent = nullptr);
    explicit DataSource(db::Dataset* dataset, QObject* parent = nullptr);
    ~DataSource() override;

    // The dataset may be destroyed first: the source then forgets it.
    void SetDataSet(db::Dataset* dataset);
    db::Dataset* DataSet() const { return m_dataset; }

    bool Active() const { return m_dataset && m_dataset->Active(); }
    bool Editing() const { return m_dataset && m_dataset->Editing(); }
    db::Field* FindField(const QString& name) const;

    // A control starts a change: edit state unless editing already. False when the dataset is
    // closed or cannot be modified (the control then refuses the input).
    bool Modify();
    // Asks every bound editor to write its text; the first failure is returned.
    Result<void> UpdateRecord();

    // How a pending edit is saved before a control moves the dataset, which would otherwise
    // post it on its own: a window that wants its saves normalized and their failures shown
    // (SaveOrShow) sets it; the move is then skipped while the edit is still pending.
    void SetSave(std::function<bool()> save) { m_save = std::move(save); }
    // Saves a pending edit that way; false when the edit is still pending (the save said why).
    // Without a save set, the dataset's own post on the move stands.
    bool SavePending();

    // A move that found the end sets eof or bof without moving, and the dataset reports nothing;
    // whoever moved tells the controls so that they see the new state.
    void StateTouched() { emit DataSetChanged(); }

    void AddEditor(DataEditor* editor);
    void RemoveEditor(DataEditor* editor);

signals:
    void ActiveChanged();                // opened or closed
    void DataSetChanged();               // the current row moved or was re-read
    void EditingChanged();               // browse, edit or insert
    // The edit or insert was cancelled: what a control still holds of it is dropped, and the
    // row shows its stored values again.
    void EditCancelled();
    void FieldChanged(db::Field* field); // one field of the current row was set
    void RowsChanged();                  // rows posted, deleted, refreshed or the view changed

private:
    void OnEvent(db::DatasetEvent event, db::Field* field);

    db::Dataset* m_dataset = nullptr;
    int m_listener = 0;
    std::vector<DataEditor*> m_editors;
    bool m_updating = false;
    bool m_posting = false; // between a post's start and its end
    std::function<bool()> m_save;
};

// The navigator buttons of a table whose saves run through `save` (the window's own save, which
// normalizes the row and shows a failure): the post button saves through it, and a move, insert
// or refresh while an edit is pending saves through it first (the table would post on its own)
// and is skipped when the edit is still pending afterwards. `save` shows its own message.
void SaveThrough(std::initializer_list<TDBSpeedButton*> buttons, const std::function<void()>& save);

} // namespace kavor::ui
