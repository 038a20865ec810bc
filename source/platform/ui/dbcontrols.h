// dbcontrols.h: the data-aware editors. Each shows one field of its data source's current row,
// follows every move, puts the dataset into edit state when the user starts a change and writes
// its field when the user leaves it (or before a post). A text the field cannot hold (letters in
// a number, 31.02.2024, 24:00) is refused with a German message and stays in the editor for
// correction; the field keeps its old value. Every editor has a read-only switch. Without a data
// source an editor is a plain control of its kind.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/datasource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QValidator>

class QAction;
class QCalendarWidget;
class QToolButton;

namespace kavor::ui {

// Letters typed or pasted become upper case one character at a time as the program's helpers do
// it ("a" to "z", "ä", "ö", "ü"; "ß" and every other character stay), so the text keeps its
// length and the caret its place. For every editor that turns input into upper case.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// The part every data-aware editor shares: which source and field, and the modified flag.
class FieldLink : public QObject
{
    Q_OBJECT

public:
    FieldLink(QWidget* control, DataEditor* editor);
    ~FieldLink() override;

    void SetDataSource(DataSource* source);
    DataSource* Source() const { return m_source; }
    void SetDataField(const QString& name);
    const QString& DataField() const { return m_field; }
    db::Field* Field() const; // null without source, field or open dataset

    // The user starts a change: false when the field cannot be changed now.
    bool BeginChange(bool readOnly);
    bool Modified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    // Runs a write of the editor's own, so that the field's change does not reload the editor.
    template<typename F>
    void Writing(F&& write)
    {
        m_writing = true;
        try {
            write();
        } catch (...) {
            m_writing = false;
            throw;
        }
        m_writing = false;
    }

    // The editor's text goes into the field: `write` runs only while the user changed the
    // editor and the dataset is in edit or insert state. A refusal of the table layer (or a
    // db::Error thrown by `write`) becomes the failure to show; the editor keeps its text.
    Result<void> Store(const std::function<void(db::Field&)>& write);
    // Escape: a change the user typed gives way to the stored value again; false when there
    // was none.
    bool Revert();

signals:
    void Load(); // show the field's value again

private:
    void Rebind();

    QWidget* m_control;
    DataEditor* m_editor;
    QPointer<DataSource> m_source;
    QString m_field;
    bool m_modified = false;
    bool m_writing = false;
    QList<QMetaObject::Connection> m_connections;
};

// Text and number field editor; with a field of a number type the text is read as a number.
class DBEdit : public QLineEdit, public DataEditor
{
    Q_OBJECT

public:
    explicit DBEdit(QWidget* parent = nullptr);

    void SetDataSource(DataSource* source) { m_link.SetDataSource(source); }
    void SetDataField(const QString& name) { m_link.SetDataField(name); }
    DataSource* GetDataSource() const { return m_link.Source(); }
    const QString& DataField() const { return m_link.DataField(); }
    void SetUpperCase(bool upper);
    // How a number shows while the editor has no focus: "0.00 h" two decimals with a decimal
    // comma and the text after the number, "0 Tage" whole numbers. With the focus, and for an
    // empty field, the plain value shows and is what the user types over.
    void SetDisplayFormat(const QString& format);

    Result<void> UpdateRecord() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadField();
    void Edited(const QString& text);

    FieldLink m_link;
    QString m_displayFormat;
};

// A number in a display format as DBEdit::SetDisplayFormat describes it ("0.00 h" and 8 give
// "8,00 h").
QString FormatDisplayNumber(const QString& format, double value);

// An editor with a lookup button at its right; the window answers ButtonClick. The Insert key
// presses the button while it is enabled.
class DBButtonEdit : public DBEdit
{
    Q_OBJECT

public:
    explicit DBButtonEdit(QWidget* parent = nullptr);
    void SetReadOnly(bool readOnly);
    QAction* Button() const { return m_button; }

signals:
    void ButtonClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* m_button;
};

// How every date and time editor of the program takes typing, bound to a table or not (DBDateEdit,
// DBTimeEdit, DatePicker), so that a hurried clerk never gets half the old value mixed into
// the new one:
// - After the editor takes the focus (Tab, a click, or otherwise) and after every click into its
//   text (into any part, or right of the text), the first character typed starts a new text: it
//   replaces the whole date or time, wherever the caret stands. This holds every time, for a
//   second and third typing as for the first.
// - Tab shows the whole text selected; a click puts the caret where it lands.
// - Backspace, Delete, the arrow keys, Home and End edit at the caret as in every text field
//   (Backspace on a selection clears it) and end the new start: to correct one digit, click
//   behind it, Backspace, type the digit. Further characters then go in at the caret.
// - A part selected by dragging or a double click is replaced alone; Ctrl+A selects all.
// - A text that is refused keeps the focus after the message, all selected: typing replaces
//   it, the arrow keys correct it, Escape brings back the value it had.
// - Back from another window or a popup (an error box, the calendar) nothing changes: the
//   typing goes on where it was.
class FreshText
{
public:
    void FocusIn(QLineEdit* editor, Qt::FocusReason reason, bool readOnly);
    void MousePress(bool readOnly) { m_fresh = m_fresh || !readOnly; }
    // True when the key is done: Escape brought back the value of `link`, to be typed over.
    bool KeyPress(QLineEdit* editor, const QKeyEvent* event, FieldLink& link);
    void FocusOut(Qt::FocusReason reason);
    // After a refusal: the whole text selected, the next character replaces it.
    void Restart(QLineEdit* editor);

private:
    bool m_fresh = false;
};

// Date editor "dd.mm.yyyy" with a calendar popup (weeks from Monday, week numbers). On a
// time-stamp field the time of day is kept. Typing as FreshText describes; a date typed as
// digits only ("17112026", "171126") or with a two-digit year shows as "17.11.2026" once the
// editor is left.
class DBDateEdit : public QLineEdit, public DataEditor
{
    Q_OBJECT

public:
    explicit DBDateEdit(QWidget* parent = nullptr);

    void SetDataSource(DataSource* source) { m_link.SetDataSource(source); }
    void SetDataField(const QString& name) { m_link.SetDataField(name); }
    const QString& DataField() const { return m_link.DataField(); }
    void SetReadOnly(bool readOnly);
    bool CalendarEnabled() const;
    void ShowCalendar();
    QCalendarWidget* Calendar() const { return m_calendar; }

    Result<void> UpdateRecord() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadField();
    void ShowTyped(); // a typed day in the form "dd.mm.yyyy"

    FieldLink m_link;
    QAction* m_button;
    QCalendarWidget* m_calendar = nullptr;
    FreshText m_fresh;
};

// The day of a typed date ("d.m.yyyy", "d.m.yy", "ddmmyyyy", "ddmmyy"; kavor::ParseTypedDate);
// empty for any other text or a day that does not exist.
std::optional<double> ParseTypedDate(const QString& text);
// The refusal of a typed date that is no day.
std::string TypedDateRefusal(const QString& text);

// The date picker of every window where a user types a date: the calendar popup and the arrow
// keys work as usual, but typed text is read as a whole, as the date editors read it, and typing
// goes as FreshText describes. The text counts on Enter, Tab or leaving. A text that is no day
// is refused with a German message, once for each try to go on, and stays, selected and with
// the cursor, for correction; the date stays what it was (Escape shows it again).
class DatePicker : public QDateTimeEdit
{
    Q_OBJECT

public:
    explicit DatePicker(QWidget* parent = nullptr);
    bool Typing() const { return m_typing; }
    // Reads what was typed (a button pressed without the picker losing the focus needs this);
    // false when it is no day: the message is shown (once per text), the text stays for
    // correction and the date is unchanged.
    bool Commit();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    void Type(const QString& text, bool erase, bool forward);

    bool m_fresh = false;  // the next character typed starts a new text
    bool m_typing = false; // the text shown is what the user typed, not yet read
    bool m_forwarding = false;
    QString m_refused; // the typed text refused in this try to go on (told once)
};

// Time editor with the mask "00:00": 00:00 to 23:59. On a date or time-stamp field the date is
// kept; on a text field "hh:mm" is stored. Typing as FreshText describes: "0730" or "7:30"
// typed after a click gives 07:30, whatever time stood there.
class DBTimeEdit : public QLineEdit, public DataEditor
{
    Q_OBJECT

public:
    explicit DBTimeEdit(QWidget* parent = nullptr);

    void SetDataSource(DataSource* source) { m_link.SetDataSource(source); }
    void SetDataField(const QString& name) { m_link.SetDataField(name); }
    const QString& DataField() const { return m_link.DataField(); }

    Result<void> UpdateRecord() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadField();
    void ShowTyped(); // a typed time in the form "hh:mm"

    FieldLink m_link;
    FreshText m_fresh;
};

// "hh:mm" to a time of day (kavor::ParseTypedTime); empty for an empty text, a failure for
// anything else.
Result<std::optional<double>> ParseMaskTime(const QString& text);

class DBCheckBox : public QCheckBox, public DataEditor
{
    Q_OBJECT

public:
    explicit DBCheckBox(QWidget* parent = nullptr);

    void SetDataSource(DataSource* source) { m_link.SetDataSource(source); }
    void SetDataField(const QString& name) { m_link.SetDataField(name); }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool ReadOnly() const { return m_readOnly; }

    Result<void> UpdateRecord() override { return {}; }

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadField();

    FieldLink m_link;
    bool m_readOnly = false;
};

// Shows `Items` and stores the matching entry of `Values` (the item itself when there are no
// values). A stored value that is not among them shows no item.
class DBComboBox : public QComboBox, public DataEditor
{
    Q_OBJECT

public:
    explicit DBComboBox(QWidget* parent = nullptr);

    void SetDataSource(DataSource* source) { m_link.SetDataSource(source); }
    void SetDataField(const QString& name) { m_link.SetDataField(name); }
    void SetItems(const QStringList& items);
    void SetValues(const QStringList& values);
    const QStringList& Values() const { return m_values; }
    QString CurrentValue() const;
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool ReadOnly() const { return m_readOnly; }

    Result<void> UpdateRecord() override { return {}; }

protected:
    void showPopup() override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void LoadField();
    void Chosen(int index);

    FieldLink m_link;
    QStringList m_values;
    bool m_readOnly = false;
};

class DBMemo : public QPlainTextEdit, public DataEditor
{
    Q_OBJECT

public:
    explicit DBMemo(QWidget* parent = nullptr);

    void SetDataSource(DataSource* source) { m_link.SetDataSource(source); }
    void SetDataField(const QString& name) { m_link.SetDataField(name); }

    Result<void> UpdateRecord() override;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadField();

    FieldLink m_link;
    bool m_loading = false;
};

// A picture field (JPEG, PNG) shown scaled to the control. Pictures are decoded by the program's
// own bounded decoder, never by a general one: a picture beyond its bounds, damaged or of another
// format is refused with the decoder's reason ("Bild ist zu groß", "Bilddaten fehlerhaft ..."),
// which the control shows in its place. A shown picture is decoded away from the window's thread,
// so that a move to another row never waits for it; a decode no longer wanted is stopped.
class DBPicture : public QLabel, public DataEditor
{
    Q_OBJECT

public:
    explicit DBPicture(QWidget* parent = nullptr);
    ~DBPicture() override;

    void SetDataSource(DataSource* source) { m_link.SetDataSource(source); }
    void SetDataField(const QString& name) { m_link.SetDataField(name); }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool ReadOnly() const { return m_readOnly; }
    // Stores a picture in the field once the decoder has read it (here, before anything
    // changes). A Failure with the decoder's reason leaves the field as it was; a Failure without
    // a text: the control is read-only or the row cannot be changed now (already told).
    Result<void> LoadPicture(const QByteArray& bytes);
    void ClearPicture();

    // A shown picture is still being decoded.
    bool Decoding() const { return m_job != nullptr; }
    // Why the field's picture is not shown; empty when it is, or the field is empty.
    const std::string& Refused() const { return m_refused; }

    Result<void> UpdateRecord() override { return {}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct DecodeJob;
    void LoadField();
    void StopDecode();
    void ShowDecoded(QImage image, std::string refused, std::size_t key);
    void ShowScaled();

    FieldLink m_link;
    bool m_readOnly = false;
    std::shared_ptr<DecodeJob> m_job; // the decode under way for the field's value
    QImage m_image;                   // the decoded picture shown, scaled to the control
    std::string m_refused;
    // Which bytes m_image and m_refused stand for (their size and hash; 0 for none): the row
    // read again after a post shows its picture without a second decode.
    std::size_t m_shownKey = 0;
};

} // namespace kavor::ui
