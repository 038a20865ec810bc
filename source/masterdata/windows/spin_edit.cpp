/*
 * Binds a QSpinBox to one whole-number field through its FieldLink. The link's Load signal refills
 * the box, a change by the user asks the link to begin a change, and UpdateRecord (on its own or
 * on leaving the box) stores the value.
 */
#include "masterdata/windows/spin_edit.h"

#include "shell/divdialogs.h"

#include <QFocusEvent>

namespace kavor::masterdata {

DBSpinEdit::DBSpinEdit(QWidget* parent)
    : QSpinBox(parent)
    , m_link(this, this)
{
    // Codes outside the usual 1 to 12 are stored as typed; nothing checks them.
    setRange(0, 99);
    connect(&m_link, &ui::FieldLink::Load, this, &DBSpinEdit::LoadField);
    connect(this, &QSpinBox::valueChanged, this, &DBSpinEdit::Changed);
}

void DBSpinEdit::LoadField()
{
    if (!m_link.Source())
        return;
    const db::Field* f = m_link.Field();
    // m_loading makes Changed ignore the valueChanged that setValue raises, so loading a record
    // never counts as the user's edit.
    m_loading = true;
    setValue(f ? static_cast<int>(f->AsInteger()) : 0);
    m_loading = false;
}

void DBSpinEdit::Changed()
{
    if (m_loading || (m_link.Modified() && m_link.Source() && m_link.Source()->Editing()))
        return;
    if (!m_link.BeginChange(isReadOnly()))
        LoadField();
}

Result<void> DBSpinEdit::UpdateRecord()
{
    interpretText(); // a number being typed counts
    return m_link.Store([&](db::Field& f) { f.SetAsInteger(value()); });
}

void DBSpinEdit::focusOutEvent(QFocusEvent* event)
{
    QSpinBox::focusOutEvent(event);
    // Switching windows or opening a popup moves the focus away but does not store the value; any
    // other loss of focus does.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (const auto r = UpdateRecord(); !r)
        ShowError(r.Error());
}

} // namespace kavor::masterdata
