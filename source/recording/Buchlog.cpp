/*
 * Gives the booking change log its display columns and its row view. AddBookingLogFields registers
 * calculated fields that turn the kind codes into names and the times into date texts.
 * ShowBookingLogRows sets the index, opens the table when needed, and limits it to one booking or
 * shows every row.
 */
#include "recording/Buchlog.h"

#include "db/table.h"
#include "recording/buchen.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"

namespace kavor {

std::string BookingLogKindName(int code)
{
    return code > 0 ? BuchartName(code) : std::string();
}

namespace {

void AddKindName(db::Dataset& log, const char* name, const char* codeField)
{
    // The lambda captures only the code field's name, and looks the field up on each calculation.
    // A null code gives the same empty text as a code of 0 or below.
    log.AddCalculatedField({name, db::FieldType::Char, 9}, [codeField](db::Dataset& d) {
        const db::Field& f = d.FieldByName(codeField);
        return db::Value(f.IsNull() ? std::string()
                                    : BookingLogKindName(static_cast<int>(f.AsInteger())));
    });
}

void AddDateText(db::Dataset& log, const char* name, const char* field, bool withTime)
{
    log.AddCalculatedField({name, db::FieldType::Char, 14}, [field, withTime](db::Dataset& d) {
        const db::Field& f = d.FieldByName(field);
        if (f.IsNull())
            return db::Value(std::string());
        const double t = f.AsFloat();
        return db::Value(withTime ? DateToDMY2(t) + " " + TimeToHHMM(t) : DateToDMY2(t));
    });
}

} // namespace

void AddBookingLogFields(db::Dataset& log)
{
    AddKindName(log, "Buchtext1", "Buchart1");
    AddKindName(log, "Buchtext2", "Buchart2");
    AddDateText(log, "Buchzeit1Text", "Buchzeit1", true);
    AddDateText(log, "Buchzeit2Text", "Buchzeit2", true);
    AddDateText(log, "AenderdatumText", "Aenderdatum", false);
}

void ShowBookingLogRows(db::Table& log, int aid)
{
    // The index comes first because SetRange bounds its leading field, AENDERID. With aid 7, only
    // rows with AENDERID 7 remain, in LFDNR order.
    log.SetIndexFieldNames("AENDERID;LFDNR");
    EnsureOpen(log);
    if (aid < 0) {
        log.CancelRange();
        log.Refresh(); // other workstations' rows too
        log.Last();
        return;
    }
    log.SetRange({aid}, {aid});
}

} // namespace kavor
