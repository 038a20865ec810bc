// Urlaubdruck.h: the two prints of the absence planner, written straight into an output
// document without report scripts: the absence chart (one line of day cells per active person
// over each quarter of a year, for all persons, one department or one group) and the absence
// plan (per person a small year calendar, the list of absences and the leave balance).
// Positions are millimetres from the page margins.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavor::db {
class Connection;
}
namespace kavor::output {
class OutputDocument;
}

namespace kavor {

// The recording commands the prints use, as the output document offers them; a colour holds
// red in the low byte. Tests record the calls instead of a document.
class PlannerPrintTarget
{
public:
    virtual ~PlannerPrintTarget() = default;
    virtual void NewDocument(std::string_view name) = 0;
    virtual void SetMargin(std::string_view side, double mm) = 0; // "L", "T", "R", "B"
    virtual void SetOrientation(bool landscape) = 0;
    virtual void SetFont(std::string_view name, int size, std::string_view style,
                         std::uint32_t colour) = 0;
    // A coordinate of -100 leaves the cursor's one unchanged.
    virtual void SetPos(double x, double y) = 0;
    virtual void PutText(std::string_view text, int align, double width) = 0;
    virtual void NewLine(int count) = 0;
    virtual void SetRectColor(std::uint32_t colour) = 0;
    virtual void PutRectangle(double x, double y, double width, double height) = 0;
    virtual void SetFrame(bool on) = 0;
    virtual void PageBreak(double needed) = 0;
};

// The prints into an output document.
class DocumentPrintTarget : public PlannerPrintTarget
{
public:
    explicit DocumentPrintTarget(output::OutputDocument& doc)
        : m_doc(doc)
    {
    }
    void NewDocument(std::string_view name) override;
    void SetMargin(std::string_view side, double mm) override;
    void SetOrientation(bool landscape) override;
    void SetFont(std::string_view name, int size, std::string_view style,
                 std::uint32_t colour) override;
    void SetPos(double x, double y) override;
    void PutText(std::string_view text, int align, double width) override;
    void NewLine(int count) override;
    void SetRectColor(std::uint32_t colour) override;
    void PutRectangle(double x, double y, double width, double height) override;
    void SetFrame(bool on) override;
    void PageBreak(double needed) override;

private:
    output::OutputDocument& m_doc;
};

// ---- Chart ---------------------------------------------------------------------------------

inline constexpr const char* AllDepartmentsCaption = "Alle Abteilungen";

// Chart geometry in millimetres.
inline constexpr double ChartNameWidth = 40;
inline constexpr double ChartDayWidth = 2.5;
inline constexpr double ChartRowHeight = 4;
inline constexpr double ChartFirstRow = 15;
inline constexpr double ChartLastRow = 180; // a new page after a person row below this

struct AbsenceChartRequest
{
    int year = 0;
    int department = 0; // above 0: only the persons of this department
    int group = 0;      // above 0: only the persons of this group
    std::string caption; // the department's or group's name in the page header
    // "Seitenumbruch  für Diagramme": each quarter on a page of its own with the page header
    // and a weekday row, a gap after every fifth person.
    bool pageBreaks = true;
};

// "Ulaubsplan": landscape, margins 5 mm. For each quarter the column header (month names, the
// tens and units of the day numbers, with page breaks the weekday letters) and one row per
// active person in person-number order that matches the department or group and has not left
// before the year: number and name, then one cell per day coloured by the first letter of the
// absence's reason ("E" and "U" lime, "S" aqua, another letter yellow, free weekends and named
// holidays light grey, other days white). An empty reason marks "U"; umlauts count as their
// base letter.
void PrintAbsenceChart(db::Connection& db, PlannerPrintTarget& target,
                       const AbsenceChartRequest& request);

// ---- Plan ----------------------------------------------------------------------------------

// "Fehlzeitplan" with the plan of one person; false (nothing written, not even the document)
// when the person is not in prs_main.adt.
bool PrintAbsencePlanOf(db::Connection& db, PlannerPrintTarget& target, int persNr, int year);
// "Fehlzeitplan" with the plans of every active person in person-number order, one page each.
// Returns the number of plans written. A person without a balance row for the year gets none
// and leaves no empty page.
int PrintAbsencePlans(db::Connection& db, PlannerPrintTarget& target, int year);

} // namespace kavor
