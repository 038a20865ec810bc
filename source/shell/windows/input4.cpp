/*
 * Runs the program's four-row input window. Execute shows as many rows as the fields' Count, each
 * as a text editor or a date picker, and on OK writes every row back into the fields. Dates travel
 * as day fractions counted from DayZero, converted by ToDayFraction and FromDayFraction. Reset
 * empties the editors and puts the pickers back on today between uses.
 */
#include "shell/windows/input4.h"

#include "shell/windows/Input.h"
#include "shell/windows/common.h"
#include "ui/deferred_call.h"

#include <QCalendarWidget>
#include <QTextCharFormat>
#include <QTimer>

#include <cmath>

namespace kavor {

static const QDate DayZero(1899, 12, 30);

double ToDayFraction(const QDateTime& dateTime)
{
    const double days = static_cast<double>(DayZero.daysTo(dateTime.date()));
    const double time = dateTime.time().msecsSinceStartOfDay() / 86400000.0;
    // The time takes the day's sign, so the whole part is the day and the fraction is its time.
    // 1899-12-31 12:00 gives 1 + 0.5 = 1.5, and 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
    return days < 0 ? days - time : days + time;
}

QDateTime FromDayFraction(double value)
{
    const double whole = std::trunc(value);
    // The fraction's magnitude is the time of day, for negative values too: -1.25 becomes 06:00
    // one day before DayZero. The cap keeps a fraction that rounds up to 86400000 within that day.
    const auto ms = static_cast<int>(std::llround(std::fabs(value - whole) * 86400000.0));
    return QDateTime(DayZero.addDays(static_cast<qint64>(whole)),
                     QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999)));
}

TFormInputx::TFormInputx(QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    ui.setupUi(this); // forms/input4.ui
    StyleForm(this);
    m_labels = {ui.Label1, ui.Label2, ui.Label3, ui.Label4};
    m_edits = {ui.Edit1, ui.Edit2, ui.Edit3, ui.Edit4};
    m_dates = {ui.DateEdit1, ui.DateEdit2, ui.DateEdit3, ui.DateEdit4};
    for (QDateTimeEdit* picker : m_dates) {
        QCalendarWidget* calendar = picker->calendarWidget();
        calendar->setFirstDayOfWeek(Qt::Monday);
        calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
        QTextCharFormat weekend;
        weekend.setForeground(Qt::red);
        calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
        calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    }
    connect(ui.BtOk, &QPushButton::clicked, this, [this] {
        // A date still being typed counts; one that is no day keeps the window open.
        for (QDateTimeEdit* picker : m_dates)
            if (auto* typed = qobject_cast<kavor::ui::DatePicker*>(picker))
                if (typed->isVisible() && !typed->Commit())
                    return;
        accept();
    });
    connect(ui.BtCancel, &QPushButton::clicked, this, &QDialog::reject);
    Reset();
}

void TFormInputx::Reset()
{
    for (size_t i = 0; i < 4; ++i) {
        m_edits[i]->clear();
        m_edits[i]->setValidator(nullptr);
        m_dates[i]->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    }
}

bool TFormInputx::Execute(InputxFields& f)
{
    setWindowTitle(QString::fromStdString(f.Caption));
    ui.LabelKopf->setText(QString::fromStdString(f.Header));
    int bottom = 0;
    for (size_t i = 0; i < 4; ++i) {
        m_edits[i]->setValidator(nullptr);
        // Rows at or beyond Count are hidden; a Count of 0 or less hides all four and leaves
        // bottom at 0.
        const bool shown = static_cast<int>(i) < f.Count;
        m_labels[i]->setVisible(shown);
        m_edits[i]->setVisible(shown && !f.IsDate[i]);
        m_dates[i]->setVisible(shown && f.IsDate[i]);
        if (!shown)
            continue;
        m_labels[i]->setText(QString::fromStdString(f.Label[i]));
        if (f.IsDate[i]) {
            // The picker keeps its time of day and takes the day.
            const QDate day = FromDayFraction(f.Date[i]).date();
            m_dates[i]->setDateTime(QDateTime(day, m_dates[i]->time()));
        } else {
            // The validator takes the editor as its parent; any earlier one was removed at the top
            // of the loop.
            if (f.Upper[i])
                m_edits[i]->setValidator(new UpperCaseValidator(m_edits[i]));
            m_edits[i]->setText(QString::fromStdString(f.Value[i]));
        }
        QWidget* editor = f.IsDate[i] ? static_cast<QWidget*>(m_dates[i]) : m_edits[i];
        // bottom ends as the lower edge of the last shown row, which places the buttons and sets
        // the window's height.
        bottom = editor->y() + editor->height();
    }
    ui.BtOk->move(ui.BtOk->x(), bottom + 20);
    ui.BtCancel->move(ui.BtCancel->x(), bottom + 20);
    resize(width(), bottom + 150 - 40); // the frame's share of the original's height
    QWidget* first = f.IsDate[0] ? static_cast<QWidget*>(m_dates[0]) : m_edits[0];
    // Deferred so the focus is set once exec has shown the window.
    ui::CallDeferred(first, [first] { first->setFocus(); });
    if (exec() != QDialog::Accepted)
        return false;
    // All four rows are copied back, hidden ones included; a date row also gets its text form in
    // Value.
    for (size_t i = 0; i < 4; ++i) {
        if (f.IsDate[i]) {
            f.Date[i] = ToDayFraction(m_dates[i]->dateTime());
            f.Value[i] = InputxDateText(f.Date[i]);
        } else {
            f.Value[i] = m_edits[i]->text().toStdString();
        }
    }
    return true;
}

} // namespace kavor
