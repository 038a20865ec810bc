#include "ui/dbcontrols.h"

#include "day_fraction.h"
#include "picture.h"
#include "shell/Funcs.h"
#include "shell/divdialogs.h"
#include "ui/formstorage.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCharFormat>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <new>
#include <span>
#include <string_view>

namespace kavor::ui {

QValidator::State UpperCaseValidator::validate(QString& input, int&) const
{
    input = QString::fromStdString(UpperUmlaut(input.toStdString()));
    return Acceptable;
}

namespace {

QString Qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// The focus leaving for a popup or another window (the error box of a refused text) is no
// leaving of the editor.
bool Leaves(Qt::FocusReason reason)
{
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

// Set while a refusal box is up and its editor takes the focus back. The box and that move of
// the focus are nobody's leaving: checking then would tell a second text, and two editors
// holding refused texts would hand the focus, and the box, to and fro for ever.
bool Refusing = false;

// Tells why a text was refused; then the editor has the focus again and `back` runs (the date
// and time editors select the text there, so that typing replaces it). The text stays for
// correction.
void Refuse(QWidget* editor, const std::string& message, const std::function<void()>& back = {})
{
    const bool outer = !Refusing;
    Refusing = true;
    const QPointer<QWidget> alive(editor);
    try {
        ShowError(message);
    } catch (...) {
        Refusing = !outer;
        throw;
    }
    if (alive && alive->isVisible()) {
        alive->setFocus(Qt::OtherFocusReason);
        if (back)
            back();
    }
    if (outer)
        Refusing = false;
}

// Enter, a calendar day: a refused text is told at once.
void ShowRefusal(QWidget* editor, const Result<void>& r, const std::function<void()>& back = {})
{
    if (!r)
        Refuse(editor, r.Error(), back);
}

// Leaving an editor writes its text; true when it left and its text was taken. Another window
// taking the focus (the error box of a refused save, a popup) is no leaving: checking then would
// show the save's error a second time. A refused text keeps the cursor, so that it does not move
// on while the bad text stays visible.
bool CheckOnLeave(QWidget* editor, const QFocusEvent* event, Result<void> (*update)(QWidget*),
                  const std::function<void()>& back = {})
{
    if (!Leaves(event->reason()) || Refusing)
        return false;
    const Result<void> r = update(editor);
    if (r)
        return true;
    Refuse(editor, r.Error(), back);
    return false;
}

template <class Editor>
bool CheckOnLeave(Editor* editor, const QFocusEvent* event, const std::function<void()>& back = {})
{
    return CheckOnLeave(
        editor, event, [](QWidget* w) { return static_cast<Editor*>(w)->UpdateRecord(); }, back);
}

bool Printable(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString text = event->text();
    return mods == Qt::NoModifier && !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

// ---- FieldLink ----

FieldLink::FieldLink(QWidget* control, DataEditor* editor)
    : QObject(control)
    , m_control(control)
    , m_editor(editor)
{
}

FieldLink::~FieldLink()
{
    if (m_source)
        m_source->RemoveEditor(m_editor);
}

void FieldLink::SetDataSource(DataSource* source)
{
    if (m_source == source)
        return;
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    if (m_source)
        m_source->RemoveEditor(m_editor);
    m_source = source;
    m_modified = false;
    if (m_source) {
        m_source->AddEditor(m_editor);
        auto reload = [this] {
            if (!m_writing && !(m_modified && m_source && m_source->Editing()))
                Rebind();
        };
        m_connections << connect(m_source, &DataSource::DataSetChanged, this, [this] {
            if (!m_source || !m_source->Editing())
                m_modified = false;
            else if (m_modified)
                return;
            Rebind();
        });
        m_connections << connect(m_source, &DataSource::ActiveChanged, this, &FieldLink::Rebind);
        m_connections << connect(m_source, &DataSource::EditingChanged, this, [this] {
            if (m_source && !m_source->Editing()) { // posted or cancelled
                m_modified = false;
                Rebind();
            }
        });
        m_connections << connect(m_source, &DataSource::FieldChanged, this,
                                 [this, reload](db::Field* f) {
                                     if (f && f == Field())
                                         reload();
                                 });
    }
    Rebind();
}

void FieldLink::SetDataField(const QString& name)
{
    m_field = name;
    m_modified = false;
    Rebind();
}

db::Field* FieldLink::Field() const
{
    if (!m_source || !m_source->Active())
        return nullptr;
    return m_source->FindField(m_field);
}

bool FieldLink::BeginChange(bool readOnly)
{
    if (readOnly)
        return false;
    if (!m_source) { // a plain control
        m_modified = true;
        return true;
    }
    db::Field* f = Field();
    if (!f || f->Calculated())
        return false;
    // Modified before the dataset moves to edit or insert, so that the insert's fresh row does
    // not overwrite what the user is typing.
    m_modified = true;
    try {
        if (m_source->Modify())
            return true;
    } catch (const std::exception& e) {
        m_modified = false;
        ShowError(e.what());
        return false;
    }
    m_modified = false;
    return false;
}

bool FieldLink::Revert()
{
    if (!m_modified || !m_source)
        return false;
    m_modified = false; // back to the stored value
    emit Load();
    return true;
}

Result<void> FieldLink::Store(const std::function<void(db::Field&)>& write)
{
    if (!m_source) {
        m_modified = false; // a plain control: what was typed is simply its text now
        return {};
    }
    if (!m_modified)
        return {};
    db::Field* f = Field();
    if (!f || !m_source->Editing())
        return {};
    try {
        Writing([&] { write(*f); });
    } catch (const std::exception& e) {
        return Failure {e.what()};
    }
    m_modified = false;
    return {};
}

void FieldLink::Rebind()
{
    emit Load();
}

// ---- DBEdit ----

DBEdit::DBEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_link(this, this)
{
    connect(&m_link, &FieldLink::Load, this, &DBEdit::LoadField);
    connect(this, &QLineEdit::textEdited, this, &DBEdit::Edited);
    connect(this, &QLineEdit::returnPressed, this, [this] { ShowRefusal(this, UpdateRecord()); });
}

void DBEdit::LoadField()
{
    if (!m_link.Source())
        return; // a plain editor keeps its text
    db::Field* f = m_link.Field();
    setMaxLength(f && f->Type() == db::FieldType::Char && f->Size() > 0 ? f->Size() : 32767);
    // The stored text as it is: an upper-case editor changes only what is typed.
    const QValidator* typing = validator();
    setValidator(nullptr);
    const bool formatted = f && !m_displayFormat.isEmpty() && !hasFocus() && !f->IsNull()
        && (db::IsIntegerType(f->Type()) || db::IsFloatType(f->Type()));
    setText(!f              ? QString()
                : formatted ? FormatDisplayNumber(m_displayFormat, f->AsFloat())
                            : Qs(f->AsString()));
    setValidator(typing);
    setCursorPosition(0);
}

void DBEdit::SetDisplayFormat(const QString& format)
{
    m_displayFormat = format;
    LoadField();
}

QString FormatDisplayNumber(const QString& format, double value)
{
    // The number's part of the format is its leading run of digit places and the point; the
    // rest is shown as it stands.
    int end = 0;
    while (end < format.size() && QStringLiteral("0#.").contains(format[end]))
        ++end;
    const int point = static_cast<int>(format.left(end).indexOf(QLatin1Char('.')));
    const int decimals = point < 0 ? 0 : end - point - 1;
    return Qs(TrimBlanks(FloatToStrW(value, 0, decimals))) + format.mid(end);
}

void DBEdit::focusInEvent(QFocusEvent* event)
{
    // The plain value to type over, before the line edit selects it on a tab.
    if (!m_displayFormat.isEmpty() && !m_link.Modified())
        LoadField();
    QLineEdit::focusInEvent(event);
}

void DBEdit::Edited(const QString& text)
{
    if (m_link.Modified() && (!m_link.Source() || m_link.Source()->Editing()))
        return;
    if (!m_link.BeginChange(isReadOnly())) {
        const QString kept = text;
        LoadField();
        Q_UNUSED(kept);
        return;
    }
}

void DBEdit::SetUpperCase(bool upper)
{
    if (upper)
        setValidator(new UpperCaseValidator(this));
    else if (validator() && dynamic_cast<const UpperCaseValidator*>(validator()))
        setValidator(nullptr);
}

void DBEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_link.Revert())
        return;
    QLineEdit::keyPressEvent(event);
}

Result<void> DBEdit::UpdateRecord()
{
    return m_link.Store([&](db::Field& f) { f.SetAsString(text().toStdString()); });
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    CheckOnLeave(this, event);
    if (!m_displayFormat.isEmpty() && !m_link.Modified() && !hasFocus())
        LoadField();
}

// ---- DBButtonEdit ----

DBButtonEdit::DBButtonEdit(QWidget* parent)
    : DBEdit(parent)
{
    m_button = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                         QLineEdit::TrailingPosition);
    m_button->setObjectName(QStringLiteral("LookupButton"));
    connect(m_button, &QAction::triggered, this, &DBButtonEdit::ButtonClick);
}

void DBButtonEdit::SetReadOnly(bool readOnly)
{
    setReadOnly(readOnly);
    m_button->setEnabled(!readOnly);
}

void DBButtonEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier) {
        if (m_button->isEnabled() && m_button->isVisible())
            m_button->trigger();
        return;
    }
    DBEdit::keyPressEvent(event);
}

// ---- DBDateEdit ----

DBDateEdit::DBDateEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_link(this, this)
{
    setPlaceholderText(QStringLiteral("TT.MM.JJJJ"));
    m_button = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    m_button->setObjectName(QStringLiteral("CalendarButton"));
    connect(m_button, &QAction::triggered, this, &DBDateEdit::ShowCalendar);
    connect(&m_link, &FieldLink::Load, this, &DBDateEdit::LoadField);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_link.Modified() && (!m_link.Source() || m_link.Source()->Editing()))
            return;
        if (!m_link.BeginChange(isReadOnly()))
            LoadField();
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        const Result<void> r = UpdateRecord();
        if (r)
            ShowTyped();
        ShowRefusal(this, r, [this] { m_fresh.Restart(this); });
    });
}

void DBDateEdit::SetReadOnly(bool readOnly)
{
    setReadOnly(readOnly);
    m_button->setEnabled(!readOnly);
}

bool DBDateEdit::CalendarEnabled() const
{
    return m_button->isEnabled();
}

void DBDateEdit::ShowCalendar()
{
    if (isReadOnly())
        return;
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setFirstDayOfWeek(Qt::Monday);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::ISOWeekNumbers);
        m_calendar->setGridVisible(true);
        QTextCharFormat weekend;
        weekend.setForeground(Qt::red);
        m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
        m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate date) {
            m_calendar->hide();
            if (!m_link.BeginChange(isReadOnly()))
                return;
            setText(date.toString(QStringLiteral("dd.MM.yyyy")));
            ShowRefusal(this, UpdateRecord(), [this] { m_fresh.Restart(this); });
        });
    }
    const QDate shown = QDate::fromString(text().trimmed(), QStringLiteral("dd.MM.yyyy"));
    m_calendar->setSelectedDate(shown.isValid() ? shown : QDate::currentDate());
    m_calendar->adjustSize();
    ui::PlaceAt(m_calendar, mapToGlobal(QPoint(0, height())));
    m_calendar->show();
}

void DBDateEdit::LoadField()
{
    if (!m_link.Source())
        return;
    db::Field* f = m_link.Field();
    if (!f || f->IsNull()) {
        setText(QString());
        return;
    }
    setText(Qs(DateToDMY4(f->AsFloat())));
}

Result<void> DBDateEdit::UpdateRecord()
{
    return m_link.Store([&](db::Field& f) {
        const std::string typed = text().trimmed().toStdString();
        if (typed.empty()) {
            f.Clear();
            return;
        }
        // A year cut short ("18.11.202") is no year 202: the text must be a whole day.
        const std::optional<double> parsed = kavor::ParseTypedDate(typed);
        if (!parsed)
            throw db::Error(kavor::TypedDateRefusal(typed));
        const double day = *parsed;
        const double old = f.IsNull() ? 0.0 : f.AsFloat();
        const double time = f.Type() == db::FieldType::TimeStamp ? std::fabs(old - std::trunc(old))
                                                                 : 0.0;
        f.SetAsFloat(day < 0 ? day - time : day + time);
    });
}

void DBDateEdit::ShowTyped()
{
    // "171126" and "17.11.26" show as the day they were read as.
    if (const std::optional<double> day = kavor::ParseTypedDate(text().toStdString())) {
        const QString shown = Qs(DateToDMY4(*day));
        if (shown != text())
            setText(shown);
    }
}

void FreshText::FocusIn(QLineEdit* editor, Qt::FocusReason reason, bool readOnly)
{
    if (readOnly || !Leaves(reason))
        return; // back from a box or another window: the typing goes on as it was
    m_fresh = true;
    // A click puts the caret where it lands; any other way in shows the text to be replaced.
    if (reason != Qt::MouseFocusReason)
        editor->selectAll();
}

bool FreshText::KeyPress(QLineEdit* editor, const QKeyEvent* event, FieldLink& link)
{
    const int key = event->key();
    if (key == Qt::Key_Escape && link.Revert()) {
        Restart(editor); // the stored value, to be typed over
        return true;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr
        || key == Qt::Key_Meta)
        return false;
    if (m_fresh && Printable(event) && !editor->hasSelectedText())
        editor->selectAll(); // the key replaces the text
    m_fresh = false;
    return false;
}

void FreshText::FocusOut(Qt::FocusReason reason)
{
    if (Leaves(reason))
        m_fresh = false;
}

void FreshText::Restart(QLineEdit* editor)
{
    m_fresh = true;
    editor->selectAll();
}

void DBDateEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_fresh.FocusIn(this, event->reason(), isReadOnly());
}

void DBDateEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    m_fresh.MousePress(isReadOnly());
}

void DBDateEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_fresh.KeyPress(this, event, m_link))
        QLineEdit::keyPressEvent(event);
}

void DBDateEdit::focusOutEvent(QFocusEvent* event)
{
    m_fresh.FocusOut(event->reason());
    QLineEdit::focusOutEvent(event);
    if (m_calendar && m_calendar->isVisible())
        return;
    if (CheckOnLeave(this, event, [this] { m_fresh.Restart(this); }))
        ShowTyped();
}

// ---- typed dates ----

std::optional<double> ParseTypedDate(const QString& text)
{
    return kavor::ParseTypedDate(text.toStdString());
}

std::string TypedDateRefusal(const QString& text)
{
    return kavor::TypedDateRefusal(text.toStdString());
}

// ---- DatePicker ----

DatePicker::DatePicker(QWidget* parent)
    : QDateTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setCalendarPopup(true);
    lineEdit()->installEventFilter(this);
    // A date the program or the calendar sets replaces whatever was being typed.
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { m_typing = false; });
}

QValidator::State DatePicker::validate(QString& input, int& pos) const
{
    // Typed text is read as a whole when it is done, not section by section while typing.
    if (m_typing)
        return QValidator::Intermediate;
    return QDateTimeEdit::validate(input, pos);
}

void DatePicker::focusInEvent(QFocusEvent* event)
{
    const bool typing = m_typing;
    const QString typed = lineEdit()->text();
    const int caret = lineEdit()->cursorPosition();
    QDateTimeEdit::focusInEvent(event);
    if (typing) {
        // The typed text stays, though the picker would show its date again.
        const QSignalBlocker quiet(lineEdit());
        lineEdit()->setText(typed);
        lineEdit()->setCursorPosition(caret);
    }
    if (isReadOnly() || !Leaves(event->reason()))
        return; // back from a box or another window: the typing goes on as it was
    m_fresh = true;
    // A click puts the caret where it lands; any other way in shows the text to be replaced.
    if (event->reason() != Qt::MouseFocusReason)
        lineEdit()->selectAll();
}

bool DatePicker::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (watched != lineEdit() || !mouse || m_forwarding)
        return QDateTimeEdit::eventFilter(watched, event);
    // A click into the text, wherever it lands: what is typed next is a new date. A part
    // selected by dragging or a double click is replaced alone.
    if (type == QEvent::MouseButtonPress && !isReadOnly())
        m_fresh = true;
    if (!m_typing)
        return QDateTimeEdit::eventFilter(watched, event);
    // The caret moves within the typed text; the picker must not read it part by part.
    const QSignalBlocker quiet(lineEdit());
    m_forwarding = true;
    QCoreApplication::sendEvent(lineEdit(), event);
    m_forwarding = false;
    lineEdit()->update();
    return true;
}

void DatePicker::focusOutEvent(QFocusEvent* event)
{
    if (!Leaves(event->reason()) || Refusing) {
        // A box or another window in front: the typed text waits; the picker's own leaving
        // would put its old date back.
        if (m_typing)
            QWidget::focusOutEvent(event);
        else
            QDateTimeEdit::focusOutEvent(event);
        return;
    }
    m_fresh = false;
    m_refused.clear(); // every try to leave a refused text says why it stays
    if (Commit()) {
        QDateTimeEdit::focusOutEvent(event);
        return;
    }
    // Refused: the picker has the focus back (Commit saw to it).
    QWidget::focusOutEvent(event);
}

bool DatePicker::focusNextPrevChild(bool next)
{
    // Tab leaves the picker as it leaves every other editor, instead of walking its parts; a
    // refused text keeps the focus here.
    m_refused.clear();
    if (!Commit())
        return true;
    return QWidget::focusNextPrevChild(next);
}

void DatePicker::Type(const QString& text, bool erase, bool forward)
{
    QLineEdit* edit = lineEdit();
    QString shown = edit->text();
    int pos = edit->cursorPosition();
    if (edit->hasSelectedText()) {
        pos = edit->selectionStart();
        shown.remove(pos, edit->selectedText().size());
    } else if (m_fresh && !erase) {
        shown.clear();
        pos = 0;
    } else if (erase && forward && pos < shown.size()) {
        shown.remove(pos, 1);
    } else if (erase && !forward && pos > 0) {
        shown.remove(--pos, 1);
    }
    shown.insert(pos, text);
    m_fresh = false;
    m_typing = true;
    // The picker would read the text section by section as the caret moves and put its old
    // date back: it hears of the typing only when it is done.
    const QSignalBlocker quiet(edit);
    edit->setText(shown);
    edit->setCursorPosition(pos + static_cast<int>(text.size()));
    edit->update();
}

bool DatePicker::Commit()
{
    if (!m_typing)
        return true;
    const QString typed = lineEdit()->text();
    const std::optional<double> day = ParseTypedDate(typed);
    QDate date;
    if (day) {
        const CivilDate d = DecodeDate(*day);
        date = QDate(d.year, d.month, d.day);
    }
    if (!date.isValid() || date < minimumDate() || date > maximumDate()) {
        // The text stays for correction, selected, so that typing replaces it (Escape brings
        // the date back). One try to go on says it once.
        if (typed != m_refused) {
            m_refused = typed;
            Refuse(this, TypedDateRefusal(typed), [this] {
                lineEdit()->selectAll();
                m_fresh = true;
            });
        }
        return false;
    }
    m_typing = false;
    m_refused.clear();
    setDate(date); // keeps the time of day
    lineEdit()->setText(textFromDateTime(dateTime()));
    return true;
}

void DatePicker::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QDateTimeEdit::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (event->matches(QKeySequence::SelectAll)) {
        // Also in a refused text: select it all and type it anew.
        m_fresh = false;
        lineEdit()->selectAll();
        event->accept();
        return;
    }
    if (Printable(event)) {
        Type(event->text(), false, false);
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        Type(QString(), true, key == Qt::Key_Delete);
        return;
    }
    if (key == Qt::Key_Escape && m_typing) {
        m_typing = false;
        m_refused.clear();
        m_fresh = true;
        lineEdit()->setText(textFromDateTime(dateTime()));
        lineEdit()->selectAll();
        return;
    }
    const bool caretKey =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End;
    if (caretKey)
        m_fresh = false; // a caret placed by the keyboard is meant: typing goes there
    if (caretKey && m_typing) {
        const QSignalBlocker quiet(lineEdit());
        QCoreApplication::sendEvent(lineEdit(), event);
        return;
    }
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr
        || key == Qt::Key_Meta)
        return QDateTimeEdit::keyPressEvent(event);
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        m_refused.clear(); // Enter asks for the date: a refusal says why again
    if (!Commit()) {
        event->accept();
        return;
    }
    QDateTimeEdit::keyPressEvent(event);
}

// ---- DBTimeEdit ----

Result<std::optional<double>> ParseMaskTime(const QString& text)
{
    return ParseTypedTime(text.toStdString());
}

DBTimeEdit::DBTimeEdit(QWidget* parent)
    : QLineEdit(parent)
    , m_link(this, this)
{
    setInputMask(QStringLiteral("00:00;_"));
    connect(&m_link, &FieldLink::Load, this, &DBTimeEdit::LoadField);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_link.Modified() && (!m_link.Source() || m_link.Source()->Editing()))
            return;
        if (!m_link.BeginChange(isReadOnly()))
            LoadField();
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        const Result<void> r = UpdateRecord();
        if (r)
            ShowTyped();
        ShowRefusal(this, r, [this] { m_fresh.Restart(this); });
    });
}

void DBTimeEdit::LoadField()
{
    if (!m_link.Source())
        return;
    db::Field* f = m_link.Field();
    if (!f || f->IsNull()) {
        setText(QString());
        setCursorPosition(0); // a masked editor would put the caret behind the blanks
        return;
    }
    if (f->Type() == db::FieldType::Char || f->Type() == db::FieldType::Memo) {
        setText(Qs(f->AsString()));
        return;
    }
    setText(Qs(TimeToHHMM(f->AsFloat())));
    setCursorPosition(0);
}

Result<void> DBTimeEdit::UpdateRecord()
{
    return m_link.Store([&](db::Field& f) {
        const auto parsed = ParseMaskTime(text());
        if (!parsed)
            throw db::Error(parsed.Error());
        const auto& time = *parsed;
        if (!time) {
            f.Clear();
        } else if (f.Type() == db::FieldType::Char || f.Type() == db::FieldType::Memo) {
            f.SetAsString(TimeToHHMM(*time));
        } else {
            const double old = f.IsNull() ? 0.0 : f.AsFloat();
            const double day = IsDateType(f.Type()) && f.Type() != db::FieldType::Time
                ? std::trunc(old)
                : 0.0;
            f.SetAsFloat(day < 0 ? day - *time : day + *time);
        }
    });
}

void DBTimeEdit::ShowTyped()
{
    // "7:30" shows as 07:30.
    const auto time = ParseTypedTime(text().toStdString());
    if (!time || !*time)
        return;
    const QString shown = Qs(TimeToHHMM(**time));
    if (shown != text())
        setText(shown);
}

void DBTimeEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_fresh.FocusIn(this, event->reason(), isReadOnly());
}

void DBTimeEdit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    m_fresh.MousePress(isReadOnly());
}

void DBTimeEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_fresh.KeyPress(this, event, m_link))
        QLineEdit::keyPressEvent(event);
}

void DBTimeEdit::focusOutEvent(QFocusEvent* event)
{
    m_fresh.FocusOut(event->reason());
    QLineEdit::focusOutEvent(event);
    if (CheckOnLeave(this, event, [this] { m_fresh.Restart(this); }))
        ShowTyped();
}

// ---- DBCheckBox ----

DBCheckBox::DBCheckBox(QWidget* parent)
    : QCheckBox(parent)
    , m_link(this, this)
{
    connect(&m_link, &FieldLink::Load, this, &DBCheckBox::LoadField);
}

void DBCheckBox::LoadField()
{
    if (!m_link.Source())
        return;
    db::Field* f = m_link.Field();
    setChecked(f && f->AsBoolean());
}

void DBCheckBox::nextCheckState()
{
    if (!m_link.BeginChange(m_readOnly))
        return;
    const bool checked = !isChecked();
    if (db::Field* f = m_link.Field()) {
        try {
            m_link.Writing([&] { f->SetAsBoolean(checked); });
        } catch (const std::exception& e) {
            ShowError(e.what());
            return;
        }
    }
    m_link.SetModified(false);
    setChecked(checked);
}

void DBCheckBox::keyPressEvent(QKeyEvent* event)
{
    if (m_readOnly && event->key() == Qt::Key_Space)
        return;
    QCheckBox::keyPressEvent(event);
}

// ---- DBComboBox ----

DBComboBox::DBComboBox(QWidget* parent)
    : QComboBox(parent)
    , m_link(this, this)
{
    connect(&m_link, &FieldLink::Load, this, &DBComboBox::LoadField);
    connect(this, &QComboBox::activated, this, &DBComboBox::Chosen);
}

void DBComboBox::SetItems(const QStringList& items)
{
    clear();
    addItems(items);
    LoadField();
}

void DBComboBox::SetValues(const QStringList& values)
{
    m_values = values;
    LoadField();
}

QString DBComboBox::CurrentValue() const
{
    const int i = currentIndex();
    if (i < 0)
        return {};
    return m_values.isEmpty() ? itemText(i) : m_values.value(i);
}

void DBComboBox::LoadField()
{
    if (!m_link.Source())
        return;
    db::Field* f = m_link.Field();
    if (!f) {
        setCurrentIndex(-1);
        return;
    }
    const QString stored = Qs(f->AsString());
    int index = -1;
    if (m_values.isEmpty()) {
        index = findText(stored);
    } else {
        for (int i = 0; i < m_values.size() && i < count(); ++i)
            if (m_values[i] == stored) {
                index = i;
                break;
            }
    }
    setCurrentIndex(index);
}

void DBComboBox::Chosen(int index)
{
    if (!m_link.Source())
        return;
    if (!m_link.BeginChange(m_readOnly)) {
        LoadField();
        return;
    }
    db::Field* f = m_link.Field();
    const QString value = m_values.isEmpty() ? itemText(index) : m_values.value(index);
    try {
        if (f)
            m_link.Writing([&] { f->SetAsString(value.toStdString()); });
    } catch (const std::exception& e) {
        ShowError(e.what());
        LoadField();
    }
    m_link.SetModified(false);
}

void DBComboBox::showPopup()
{
    if (!m_readOnly)
        QComboBox::showPopup();
}

void DBComboBox::keyPressEvent(QKeyEvent* event)
{
    if (m_readOnly && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab)
        return;
    QComboBox::keyPressEvent(event);
}

void DBComboBox::wheelEvent(QWheelEvent* event)
{
    if (!m_readOnly)
        QComboBox::wheelEvent(event);
}

// ---- DBMemo ----

DBMemo::DBMemo(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_link(this, this)
{
    connect(&m_link, &FieldLink::Load, this, &DBMemo::LoadField);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading || (m_link.Modified() && (!m_link.Source() || m_link.Source()->Editing())))
            return;
        if (!m_link.BeginChange(isReadOnly()))
            LoadField();
    });
}

void DBMemo::LoadField()
{
    if (!m_link.Source())
        return;
    db::Field* f = m_link.Field();
    m_loading = true;
    setPlainText(f ? Qs(f->AsString()) : QString());
    m_loading = false;
}

void DBMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_link.Revert())
        return;
    QPlainTextEdit::keyPressEvent(event);
}

Result<void> DBMemo::UpdateRecord()
{
    return m_link.Store([&](db::Field& f) { f.SetAsString(toPlainText().toStdString()); });
}

void DBMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    CheckOnLeave(this, event);
}

// ---- DBPicture ----

namespace {

// What a picture field is decoded for: the control's box, but at least the pixels of a photo on
// a large screen, so that a control laid out larger later still shows it sharp.
PictureFit PhotoFit(const QSize& box)
{
    constexpr int Least = 480;
    return FitForBox(std::max(box.width(), Least), std::max(box.height(), Least));
}

// A fingerprint of a field's bytes: their size and hash, never 0 (which stands for none).
std::size_t BytesKey(std::span<const std::uint8_t> bytes)
{
    const std::size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::size_t key = hash ^ (bytes.size() * 0x9E3779B97F4A7C15ull);
    return key == 0 ? 1 : key;
}

struct Decoded
{
    QImage image;
    std::string refused; // empty when image holds the picture
};

// The bytes through the program's decoder; a picture that would take more memory than there is
// counts as one too large.
Decoded DecodeForShow(std::span<const std::uint8_t> bytes, const PictureFit& fit,
                      const DecodePoll& stop)
{
    // No larger than a picture file may be, wherever the bytes came from.
    if (bytes.size() > MaxPictureFileBytes)
        return {QImage(), PictureTooLargeText};
    try {
        const auto picture = DecodePicture(bytes, fit, stop);
        if (!picture)
            return {QImage(), picture.Error()};
        const QImage view(picture->rgb.data(), picture->width, picture->height,
                          static_cast<qsizetype>(picture->width) * 3, QImage::Format_RGB888);
        return {view.copy(), {}}; // the view does not own the decoder's rows
    } catch (const std::bad_alloc&) {
        return {QImage(), PictureTooLargeText};
    }
}

} // namespace

// Shared by the control and the worker that decodes for it. `stop` is set by the control when
// it no longer wants the picture (another row, closed); `owner` is read and cleared only on the
// window's thread.
struct DBPicture::DecodeJob
{
    std::atomic<bool> stop{false};
    DBPicture* owner = nullptr;
    std::size_t key = 0; // the bytes it decodes (BytesKey)
};

DBPicture::DBPicture(QWidget* parent)
    : QLabel(parent)
    , m_link(this, this)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true); // a reason in place of the picture
    connect(&m_link, &FieldLink::Load, this, &DBPicture::LoadField);
}

DBPicture::~DBPicture()
{
    StopDecode();
}

void DBPicture::StopDecode()
{
    if (!m_job)
        return;
    m_job->stop = true;
    m_job->owner = nullptr;
    m_job.reset();
}

void DBPicture::LoadField()
{
    db::Field* f = m_link.Field();
    if (!f || f->IsNull()) {
        StopDecode();
        ShowDecoded(QImage(), {}, 0);
        return;
    }
    auto bytes = std::make_shared<const db::Bytes>(f->AsBytes());
    const std::size_t key = BytesKey(*bytes);
    // The same picture again, as a post reads the row again: shown or on its way.
    if (m_job ? m_job->key == key : key == m_shownKey)
        return;
    StopDecode();
    clear(); // nothing of the row before stays while this one is decoded
    const PictureFit fit = PhotoFit(size());
    auto job = std::make_shared<DecodeJob>();
    job->owner = this;
    job->key = key;
    m_job = job;
    // Without an application to hand the picture back to, it is decoded here.
    if (!QCoreApplication::instance()) {
        Decoded d = DecodeForShow(*bytes, fit, {});
        m_job.reset();
        ShowDecoded(std::move(d.image), std::move(d.refused), key);
        return;
    }
    QThreadPool::globalInstance()->start([job, bytes, fit, key] {
        Decoded d = DecodeForShow(*bytes, fit, [&job] { return job->stop.load(); });
        // The program may be ending: the application is gone before its pool has finished.
        QCoreApplication* app = QCoreApplication::instance();
        if (job->stop || !app)
            return;
        QMetaObject::invokeMethod(
            app,
            [job, d = std::move(d), key]() mutable {
                if (DBPicture* owner = job->owner) {
                    owner->m_job.reset();
                    owner->ShowDecoded(std::move(d.image), std::move(d.refused), key);
                }
            },
            Qt::QueuedConnection);
    });
}

void DBPicture::ShowDecoded(QImage image, std::string refused, std::size_t key)
{
    m_image = std::move(image);
    m_refused = std::move(refused);
    m_shownKey = key;
    ShowScaled();
}

void DBPicture::ShowScaled()
{
    if (m_image.isNull()) {
        setText(QString::fromStdString(m_refused));
        return;
    }
    setPixmap(
        QPixmap::fromImage(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void DBPicture::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (!m_image.isNull())
        ShowScaled();
}

Result<void> DBPicture::LoadPicture(const QByteArray& bytes)
{
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size()));
    // Decoded before the row changes: a picture the control cannot show is never stored.
    Decoded decoded = DecodeForShow(data, PhotoFit(size()), {});
    if (decoded.image.isNull())
        return Failure{decoded.refused};
    if (!m_link.BeginChange(m_readOnly))
        return Failure{};
    db::Field* f = m_link.Field();
    if (!f)
        return Failure{};
    try {
        m_link.Writing([&] { f->SetAsBytes(db::Bytes(data.begin(), data.end())); });
    } catch (const std::exception& e) {
        ShowError(e.what());
        return Failure{};
    }
    m_link.SetModified(false);
    StopDecode();
    ShowDecoded(std::move(decoded.image), {}, BytesKey(data));
    return {};
}

void DBPicture::ClearPicture()
{
    if (!m_link.BeginChange(m_readOnly))
        return;
    if (db::Field* f = m_link.Field())
        m_link.Writing([&] { f->Clear(); });
    m_link.SetModified(false);
    LoadField();
}

} // namespace kavor::ui
