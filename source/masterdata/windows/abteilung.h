// abteilung.h (windows): the two code-list windows, TFormAbteilung "Abteilung" over
// abt_main.adt and TFormGruppen "Gruppen" over grp_main.adt. They are alike and share one
// layout (forms/abteilung.ui); they differ in their table, stored places, help, and how delete
// chooses its rows.
#pragma once

#include "ui_abteilung.h"

#include <QDialog>

#include <memory>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::ui {
class DataSource;
}

namespace kavor::masterdata {

class TFormCodeList : public QDialog
{
    Q_OBJECT

public:
    ~TFormCodeList() override;

    db::Table& Table() { return *m_table; }
    void BtNeuClick();
    void BtLoeschenClick();

    Ui::TFormAbteilung ui;

protected:
    struct Kind
    {
        const char* table;
        const char* caption;
        QString root;         // stored placement
        QString section;
        QString gridRoot;     // stored list layout
        QString gridSection;
        int helpContext;
        bool groups;          // multi-selection toggle and its delete questions
    };
    TFormCodeList(db::Connection& db, Kind kind, QWidget* parent);

    // Closing stores a pending edit first, while the window is seen: one the database cannot
    // take keeps the window open with the edit and the message over it.
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Kind m_kind;
    std::unique_ptr<db::Table> m_table;
    ui::DataSource* m_source;
};

class TFormAbteilung : public TFormCodeList
{
    Q_OBJECT

public:
    explicit TFormAbteilung(db::Connection& db, QWidget* parent = nullptr);
};

class TFormGruppen : public TFormCodeList
{
    Q_OBJECT

public:
    explicit TFormGruppen(db::Connection& db, QWidget* parent = nullptr);
};

// Navigation items 104 and 105: the modal window over the main connection, released after use.
void ShowDepartments(db::Connection& db, QWidget* parent = nullptr);
void ShowGroups(db::Connection& db, QWidget* parent = nullptr);

} // namespace kavor::masterdata
