// auswerterror.h (windows): the error list TFormAuswertError, "Fehlerliste Personalzeitauswertung".
// It lists every recorded evaluation error and lets the user choose one, so that the evaluation
// window can move to that person and day.
#pragma once

#include "ui_auswerterror.h"

#include <QDialog>

#include <memory>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::ui {
class DataSource;
}

namespace kavor::recording {

class TFormAuswertError : public QDialog
{
    Q_OBJECT

public:
    explicit TFormAuswertError(db::Connection& db, QWidget* parent = nullptr);
    ~TFormAuswertError() override;

    // Shows all errors of all persons modally. True when the user chose an entry ("Auswertetag
    // aufsuchen" or a double click), with ChosenErrorPersNr and ChosenErrorDate set; otherwise
    // false, with person 0 and a date 1000 days before `today`.
    bool ShowEvaluationErrors(double today);
    int ChosenErrorPersNr() const { return m_chosenPersNr; }
    double ChosenErrorDate() const { return m_chosenDate; }

    db::Table& Table() { return *m_table; }
    void BtOKClick();
    void BtCloseClick();

    Ui::TFormAuswertError ui;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<db::Table> m_table;
    ui::DataSource* m_source;
    int m_chosenPersNr = 0;
    double m_chosenDate = 0;
};

} // namespace kavor::recording
