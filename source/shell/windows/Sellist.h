// Sellist.h (windows): the lookup dialog TFormSelectList. A grid over the rows of one table with
// a live text filter over the requested columns, a choice of the index, and OK/"Abbruch". On OK
// every field of the chosen row goes into LookupResult (shell/Sellist.h); a lookup empties it as
// it starts, so a cancelled lookup leaves empty slots.
//
// One window serves the program run: the first lookup creates it, every later one reuses it.
// Lookups cannot nest. A table that cannot be opened shows the table layer's message and the
// dialog is not shown.
#pragma once

#include "db/types.h"
#include "ui/datasource.h"

#include "ui_Sellist.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
class Dataset;
class Table;
} // namespace kavor::db

namespace kavor {

class TFormSelectList : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSelectList(QWidget* parent = nullptr);
    ~TFormSelectList() override;

    // Lookup over `tableName` ("stat", with or without ".adt") sorted by the index for
    // `indexFieldNames`. `widths` and `titles` belong to `fields` entry by entry and may be
    // shorter. True when a row was chosen with OK.
    bool SelectFromTable(db::Connection& db, const std::string& tableName,
                         const std::string& indexFieldNames, const std::string& caption,
                         const std::vector<std::string>& fields, const std::vector<int>& widths,
                         const std::vector<std::string>& titles);
    // Lookup over the table behind `source` (its connection, table, index and master link),
    // limited to the key range; it starts on the source's row when that lies in the range, else
    // on the first row. On OK with `gotoAfter` the source moves to the chosen row.
    bool SelectFromDataset(db::Table& source, const std::string& caption,
                           const std::vector<std::string>& fields, const std::vector<int>& widths,
                           const std::vector<std::string>& titles,
                           const std::vector<db::Value>& rangeStart,
                           const std::vector<db::Value>& rangeEnd, bool gotoAfter);

    // The live filter, asked by the table for each row it reads.
    bool TableFilterRecord(db::Dataset& table);
    // One tick of Timer1: counts a pending refresh down and re-reads the table at 0.
    void Timer1Timer();
    void BtOkClick(); // and a double-click on a grid row

    int RefreshCountdown() const { return m_refreshCountdown; }
    const std::vector<std::string>& FilterFields() const { return m_filterFields; }
    db::Table* LookupTable() const { return m_table.get(); } // open only while a lookup runs
    QTimer& Timer1() { return m_timer; }
    bool ColumnsStretched() const { return m_stretched; }

    Ui::TFormSelectList ui;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BindTable(std::unique_ptr<db::Table> table);
    void BuildColumns(const std::vector<std::string>& fields, const std::vector<int>& widths,
                      const std::vector<std::string>& titles);
    void Begin(const std::string& caption);
    bool RunModal();
    void Finish();
    void EditFieldChange();
    void EditIndexChange();
    void ToggleStretch();

    ui::DataSource m_source;
    std::unique_ptr<db::Table> m_table;
    std::vector<std::string> m_filterFields;
    int m_refreshCountdown = 0;
    QTimer m_timer;
    bool m_stretched = false;
    bool m_filling = false;
};

// Whether the first lookup of the run has created the window.
bool SelectListCreated();
// The program-wide lookup window, created on first use (owned by the application).
TFormSelectList& SelectList();
// Releases the window at the end of the program (its grid saves its layout).
void ReleaseSelectList();

// The entry points callers use. `databaseName` "ADSMain" (any case) is the main connection;
// any other name shows "Datenbank <name> nicht gefunden" and gives false.
bool SelectFromTable(const std::string& databaseName, const std::string& tableName,
                     const std::string& indexFieldNames, const std::string& caption,
                     const std::vector<std::string>& fields, const std::vector<int>& widths,
                     const std::vector<std::string>& titles);
bool SelectFromTable(db::Connection& db, const std::string& tableName,
                     const std::string& indexFieldNames, const std::string& caption,
                     const std::vector<std::string>& fields, const std::vector<int>& widths,
                     const std::vector<std::string>& titles);
bool SelectFromDataset(db::Table& source, const std::string& caption,
                       const std::vector<std::string>& fields, const std::vector<int>& widths,
                       const std::vector<std::string>& titles,
                       const std::vector<db::Value>& rangeStart,
                       const std::vector<db::Value>& rangeEnd, bool gotoAfter);

// The person picker "Personenauswahl" over the presence list "stat". On OK `fieldText` becomes
// "Persnr; Vorname Name" and the result is true; on "Abbruch" it stays as it was.
bool PickPerson(db::Connection& db, std::string& fieldText);

} // namespace kavor
