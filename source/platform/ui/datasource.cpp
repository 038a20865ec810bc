/*
 * Connects a db::Dataset to Qt controls. SetDataSet subscribes a listener that passes each dataset
 * event to OnEvent, which turns it into signals. Before a post, every registered DataEditor writes
 * its text, and the first failure throws to stop the post. m_posting runs from a successful
 * BeforePost to AfterPost or AfterCancel, so a cancel inside a post also refreshes row lists.
 * SaveThrough routes navigator buttons through a window's save.
 */
#include "ui/datasource.h"

#include "ui/DBSBtn.h"

#include <algorithm>
#include <utility>

namespace kavor::ui {

DataSource::DataSource(QObject* parent)
    : QObject(parent)
{
}

DataSource::DataSource(db::Dataset* dataset, QObject* parent)
    : QObject(parent)
{
    SetDataSet(dataset);
}

DataSource::~DataSource()
{
    // m_listener is nonzero only while subscribed; a Destroying event clears the dataset first, so
    // this never calls into a dead one.
    if (m_dataset && m_listener)
        m_dataset->Unsubscribe(m_listener);
}

void DataSource::SetDataSet(db::Dataset* dataset)
{
    // The same dataset again keeps its subscription and emits nothing.
    if (dataset == m_dataset)
        return;
    if (m_dataset && m_listener)
        m_dataset->Unsubscribe(m_listener);
    m_dataset = dataset;
    // Reset before subscribing, so a null dataset leaves no stale listener id.
    m_listener = 0;
    if (m_dataset)
        m_listener = m_dataset->Subscribe(
            [this](db::Dataset&, db::DatasetEvent e, db::Field* f) { OnEvent(e, f); });
    // Emitted even when the new dataset is null, so bound controls show empty.
    emit ActiveChanged();
    emit RowsChanged();
    emit DataSetChanged();
    emit EditingChanged();
}

db::Field* DataSource::FindField(const QString& name) const
{
    if (!m_dataset || name.isEmpty())
        return nullptr;
    return m_dataset->FindField(name.toStdString());
}

bool DataSource::Modify()
{
    if (!m_dataset || !m_dataset->Active() || !m_dataset->CanModify())
        return false;
    if (m_dataset->Editing())
        return true;
    m_dataset->Edit();
    // The state after Edit decides the result, since the dataset may stay in browse.
    return m_dataset->Editing();
}

Result<void> DataSource::UpdateRecord()
{
    // A nested call made while the editors are writing returns success without asking them again.
    if (m_updating)
        return {};
    m_updating = true;
    // Iterates a copy, so an editor added or removed during a write does not disturb the loop.
    const auto editors = m_editors;
    for (DataEditor* e : editors) {
        auto r = e->UpdateRecord();
        if (!r) {
            // Cleared on failure too, so the next post asks the editors again.
            m_updating = false;
            return r;
        }
    }
    m_updating = false;
    return {};
}

bool DataSource::SavePending()
{
    // With nothing pending or no save set, the move goes on and the dataset posts by itself.
    if (!Editing() || !m_save)
        return true;
    return m_save();
}

void DataSource::AddEditor(DataEditor* editor)
{
    if (std::find(m_editors.begin(), m_editors.end(), editor) == m_editors.end())
        m_editors.push_back(editor);
}

void DataSource::RemoveEditor(DataEditor* editor)
{
    std::erase(m_editors, editor);
}

void DataSource::OnEvent(db::DatasetEvent event, db::Field* field)
{
    using E = db::DatasetEvent;
    switch (event) {
    case E::Destroying:
        // Forgotten without unsubscribing, since the dataset is being torn down.
        m_dataset = nullptr;
        m_listener = 0;
        emit ActiveChanged();
        emit RowsChanged();
        emit DataSetChanged();
        emit EditingChanged();
        return;
    case E::BeforePost: {
        // Throwing from a Before... listener stops the post; the dataset stays in edit state.
        auto r = UpdateRecord();
        if (!r)
            throw db::Error(r.Error());
        // Set only after every editor wrote, so an AfterCancel before AfterPost marks a post that
        // gave up.
        m_posting = true;
        return;
    }
    case E::AfterCancel:
        emit EditCancelled();
        emit DataSetChanged();
        // A post that gave up its edit found the row gone: lists must drop it.
        if (std::exchange(m_posting, false))
            emit RowsChanged();
        return;
    case E::AfterOpen:
    case E::AfterClose:
        emit ActiveChanged();
        emit RowsChanged();
        emit DataSetChanged();
        return;
    case E::AfterPost:
        m_posting = false;
        emit RowsChanged();
        return;
    case E::AfterDelete:
    case E::AfterRefresh:
    case E::AfterViewChange: emit RowsChanged(); return;
    case E::AfterScroll:
    case E::AfterInsert: emit DataSetChanged(); return;
    case E::BeforeEdit:
    case E::BeforeInsert:
        // A new edit or insert drops a flag left by a post that never ended.
        m_posting = false;
        return;
    case E::StateChange: emit EditingChanged(); return;
    case E::DataChange: emit FieldChanged(field); return;
    default: return;
    }
}

void SaveThrough(std::initializer_list<TDBSpeedButton*> buttons, const std::function<void()>& save)
{
    for (TDBSpeedButton* button : buttons) {
        // Each handler holds its own copy of save.
        button->OnBeforeAction = [save](TDBSpeedButton* b, bool& done) {
            DataSource* source = b->GetDataSource();
            switch (b->DataButtonType()) {
            case nbPost:
                save();
                done = true;
                break;
            case nbFirst:
            case nbPrior:
            case nbNext:
            case nbLast:
            case nbInsert:
            case nbRefresh:
                if (source && source->Editing()) {
                    save();
                    // done stays true only while the edit is still pending, so the move is
                    // skipped; after a good save the button acts.
                    done = source->Editing();
                }
                break;
            default:
                break;
            }
            // A handled or skipped action raises no dataset event, so the controls are told
            // directly.
            if (done && source)
                source->StateTouched();
        };
    }
}

} // namespace kavor::ui
