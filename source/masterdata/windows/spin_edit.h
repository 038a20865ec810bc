// spin_edit.h (windows): DBSpinEdit, a data-aware spin editor for a whole-number field (the day
// codes of a day range). Arrows, the wheel and typing put the dataset into edit; the value is
// written when the editor is left or before a post, as the other data-aware editors do.
#pragma once

#include "ui/dbcontrols.h"

#include <QSpinBox>

namespace kavor::masterdata {

class DBSpinEdit : public QSpinBox, public ui::DataEditor
{
    Q_OBJECT

public:
    explicit DBSpinEdit(QWidget* parent = nullptr);

    void SetDataSource(ui::DataSource* source) { m_link.SetDataSource(source); }
    void SetDataField(const QString& name) { m_link.SetDataField(name); }

    Result<void> UpdateRecord() override;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void LoadField();
    void Changed();

    ui::FieldLink m_link;
    bool m_loading = false;
};

} // namespace kavor::masterdata
