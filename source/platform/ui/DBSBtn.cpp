/*
 * A fixed table maps each button type to its caption, glyph word, hint, preset disable reasons and
 * standard style icon, and DatasetReasons turns a dataset's state into the same bits. A button is
 * enabled exactly when the state bits miss its reasons, unless the program itself disabled it.
 * TDBSpeedButton recomputes this on every signal of its data source and mirrors it to an optional
 * menu item. A mouse press performs the action at once (repeating for Prior and Next), while a
 * click from code runs the action through a clicked connection kept behind all others. The flags
 * m_settingEnabled, m_reconnecting, m_mouseClick and m_destroying keep these paths from mistaking
 * one another's calls.
 */
#include "ui/DBSBtn.h"

#include "shell/divdialogs.h"
#include "ui/wait_feedback.h"

#include <QAction>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>

namespace kavor::ui {

namespace {

// One row per button type.
struct TypeInfo
{
    const char* caption;
    const char* glyph;
    const char* hint;
    TDBSBDisableReasons reasons;
    QStyle::StandardPixmap icon;
};

const TypeInfo& Info(TDBSpeedButtonType type)
{
    // The table is indexed by the enum value, so its rows must stay in the enum's order, nbCustom
    // first.
    static const TypeInfo table[] = {
        {"", "", "", 0, QStyle::SP_CustomBase},
        // The users sit at German desktops: the default captions are German, so that no
        // window shows an English button where its form sets no caption of its own.
        {"Erster", "FIRST", "Erster Datensatz", drBOF | drEditing | drEmpty,
         QStyle::SP_MediaSkipBackward},
        {"Vorheriger", "PRIOR", "Vorhergehender Datensatz", drBOF | drEditing | drEmpty,
         QStyle::SP_MediaSeekBackward},
        {"Nächster", "NEXT", "Nächster Datensatz", drEOF | drEditing | drEmpty,
         QStyle::SP_MediaSeekForward},
        {"Letzter", "LAST", "Letzter Datensatz", drEOF | drEditing | drEmpty,
         QStyle::SP_MediaSkipForward},
        {"Neu", "INSERT", "Neuer Datensatz", drReadonly | drEditing, QStyle::SP_FileIcon},
        {"Löschen", "DELETE", "Datensatz löschen", drReadonly | drEditing | drEmpty,
         QStyle::SP_TrashIcon},
        {"Bearbeiten", "EDIT", "Datensatz bearbeiten", drReadonly | drEditing | drEmpty,
         QStyle::SP_FileDialogDetailedView},
        {"Speichern", "POST", "Änderungen übernehmen", drNotEditing, QStyle::SP_DialogSaveButton},
        {"Abbrechen", "CANCEL", "Änderungen verwerfen", drNotEditing,
         QStyle::SP_DialogCancelButton},
        {"Aktualisieren", "REFRESH", "Aktualisieren", drEditing, QStyle::SP_BrowserReload},
    };
    const int i = static_cast<int>(type);
    // Any value outside nbCustom..nbRefresh falls back to the empty nbCustom row: value 11 gives
    // row 0.
    return table[i >= 0 && i <= static_cast<int>(nbRefresh) ? i : 0];
}

} // namespace

const char* DefaultCaption(TDBSpeedButtonType type)
{
    return Info(type).caption;
}

const char* DefaultHint(TDBSpeedButtonType type)
{
    return Info(type).hint;
}

const char* GlyphWord(TDBSpeedButtonType type)
{
    return Info(type).glyph;
}

TDBSBDisableReasons PresetReasons(TDBSpeedButtonType type)
{
    return Info(type).reasons;
}

TDBSBDisableReasons DatasetReasons(const db::Dataset* ds)
{
    // An inactive or missing dataset sets every bit but drEditing: Post (drNotEditing) is
    // disabled, while Refresh (only drEditing) stays enabled.
    if (!ds || !ds->Active())
        return drBOF | drEOF | drReadonly | drNotEditing | drEmpty;
    TDBSBDisableReasons s = 0;
    if (ds->Bof())
        s |= drBOF;
    if (ds->Eof())
        s |= drEOF;
    if (!ds->CanModify())
        s |= drReadonly;
    // Empty means positioned at both start and end at once.
    if (ds->Bof() && ds->Eof())
        s |= drEmpty;
    // Exactly one of the two editing bits is always set. A writable dataset browsed on a middle
    // row gives only drNotEditing: Next is enabled, Post is disabled.
    s |= ds->Editing() ? drEditing : drNotEditing;
    return s;
}

TDBSpeedButton::TDBSpeedButton(QWidget* parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // The flag keeps connectNotify from moving this first connection while it is being made.
    m_reconnecting = true; // our own connection needs no moving
    m_clickConnection = connect(this, &QToolButton::clicked, this, &TDBSpeedButton::Clicked);
    m_reconnecting = false;
}

TDBSpeedButton::TDBSpeedButton(TDBSpeedButtonType type, QWidget* parent)
    : TDBSpeedButton(parent)
{
    SetDataButtonType(type);
}

TDBSpeedButton::~TDBSpeedButton()
{
    m_destroying = true;
    // Dropping the menu item's connection keeps a late trigger from clicking a half-destroyed
    // button.
    SetMenuItem(nullptr);
}

void TDBSpeedButton::SetDataButtonType(TDBSpeedButtonType type)
{
    // The same type again keeps the reasons the form or the program set.
    if (type == m_type)
        return;
    // Goes through the guarded setter so changeEvent does not take this reset for the program's
    // wish.
    SetEnabledByData(true);
    const TDBSpeedButtonType old = m_type;
    // A caption set by the form survives: "Weiter" on nbNext stays when the type becomes nbLast,
    // but the default "Nächster" becomes "Letzter".
    if (type != nbCustom && (old == nbCustom || text() == QString::fromUtf8(DefaultCaption(old))))
        setText(QString::fromUtf8(DefaultCaption(type)));
    // A button shown as its glyph alone still says in German what it does.
    if (toolTip().isEmpty() || toolTip() == QString::fromUtf8(DefaultHint(old)))
        setToolTip(QString::fromUtf8(DefaultHint(type)));
    // A custom button keeps whatever icon it shows now.
    if (type == nbCustom)
        m_glyphByHand = true;
    // The type is stored first because the glyph, the reasons and the enabled state that follow
    // all read m_type.
    m_type = type;
    LoadTypeGlyph();
    PresetDisableReasons();
    UpdateEnabledState();
}

void TDBSpeedButton::SetDataSource(DataSource* source)
{
    // Drops every connection from the old source to this button.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source) {
        connect(m_source, &DataSource::ActiveChanged, this, &TDBSpeedButton::UpdateEnabledState);
        connect(m_source, &DataSource::DataSetChanged, this, &TDBSpeedButton::UpdateEnabledState);
        connect(m_source, &DataSource::EditingChanged, this, &TDBSpeedButton::UpdateEnabledState);
        connect(m_source, &DataSource::RowsChanged, this, &TDBSpeedButton::UpdateEnabledState);
    }
    UpdateEnabledState();
}

void TDBSpeedButton::SetDisableReasons(TDBSBDisableReasons reasons)
{
    m_reasons = reasons;
    UpdateEnabledState();
}

void TDBSpeedButton::PresetDisableReasons()
{
    // A custom button keeps reasons set by hand.
    if (m_type != nbCustom)
        m_reasons = PresetReasons(m_type);
}

void TDBSpeedButton::LoadTypeGlyph()
{
    if (m_type == nbCustom)
        return;
    setIcon(style()->standardIcon(Info(m_type).icon)); // Qt draws the disabled image itself
    // A type's glyph replaces one set by hand.
    m_glyphByHand = false;
}

void TDBSpeedButton::SetGlyph(const QIcon& glyph)
{
    setIcon(glyph);
    m_glyphByHand = true;
}

void TDBSpeedButton::SetMenuItem(QAction* item)
{
    if (m_menuItem)
        disconnect(m_menuConnection);
    m_menuItem = item;
    if (m_menuItem) {
        // click() emits clicked while m_mouseClick is false, so Clicked performs the action; the
        // connection ends with the button.
        m_menuConnection = connect(m_menuItem, &QAction::triggered, this, [this] { click(); });
        m_menuItem->setEnabled(isEnabled());
    }
}

void TDBSpeedButton::SetEnabledByData(bool enabled)
{
    // The flag tells changeEvent that this change comes from the data, not from the program.
    m_settingEnabled = true;
    setEnabled(enabled);
    m_settingEnabled = false;
}

void TDBSpeedButton::UpdateEnabledState()
{
    // While the program has disabled the button, data changes leave it disabled.
    if (m_destroying || !m_runtimeEnabled)
        return;
    const db::Dataset* ds = m_source ? m_source->DataSet() : nullptr;
    // A source that is not active counts like no dataset at all.
    const TDBSBDisableReasons state = DatasetReasons(m_source && m_source->Active() ? ds : nullptr);
    const bool was = isEnabled();
    const bool enabled = (state & m_reasons) == 0;
    SetEnabledByData(enabled);
    m_runtimeEnabled = true;
    if (m_menuItem)
        m_menuItem->setEnabled(enabled);
    // Listeners hear only real changes.
    if (was != enabled)
        emit OnEnabledChanged();
}

void TDBSpeedButton::connectNotify(const QMetaMethod& signal)
{
    QToolButton::connectNotify(signal);
    // A click from code runs the window's click handlers before the data action: our own
    // connection moves behind every one made later.
    if (m_reconnecting || signal != QMetaMethod::fromSignal(&QAbstractButton::clicked))
        return;
    // Qt calls slots in the order they were connected, so reconnecting puts the data action after
    // every handler the window added.
    m_reconnecting = true;
    disconnect(m_clickConnection);
    m_clickConnection = connect(this, &QToolButton::clicked, this, &TDBSpeedButton::Clicked);
    m_reconnecting = false;
}

void TDBSpeedButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // A disabled button gets no release: a repetition running into the end stops here.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        StopRepeat();
    // Only enable changes made from outside record the program's wish.
    if (event->type() != QEvent::EnabledChange || m_settingEnabled || m_destroying)
        return;
    // The program enabled or disabled the button: its wish stands until it changes it again.
    m_runtimeEnabled = isEnabled();
    // Re-enabling lets the data state decide again at once; disabling stops UpdateEnabledState
    // early.
    UpdateEnabledState();
}

void TDBSpeedButton::PerformDataAction()
{
    if (OnBeforeAction) {
        // A custom button performs nothing unless the handler clears the flag.
        bool done = m_type == nbCustom;
        OnBeforeAction(this, done);
        if (done)
            return;
    }
    // Without an active source no action and no StateTouched happen.
    if (!m_source || !m_source->Active())
        return;
    db::Dataset* ds = m_source->DataSet();
    switch (m_type) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
    case nbDelete:
        // A declined confirmation returns before StateTouched.
        if (m_confirmDelete && !kavor::ConfirmDelete("Datensatz löschen?"))
            return;
        ds->Delete();
        break;
    case nbCustom: break;
    }
    // m_source is a QPointer, checked again in case the source was destroyed while the action ran.
    if (m_source)
        m_source->StateTouched();
}

void TDBSpeedButton::TellFailure(const std::exception& e) const
{
    // The list's refresh not read: what it shows stays.
    if (m_type == nbRefresh)
        ShowListFailure(e);
    else
        ShowFailure(e);
}

void TDBSpeedButton::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
    // A disabled button's press performs nothing.
    if (!isEnabled())
        return;
    // Only one timer runs at a time.
    if (event->button() == Qt::LeftButton && (m_type == nbPrior || m_type == nbNext)
        && !m_repeatTimer) {
        m_repeatTimer = new QTimer(this);
        // The first repetition comes after 400 ms; RepeatTick shortens the interval to 100 ms.
        m_repeatTimer->setInterval(400);
        connect(m_repeatTimer, &QTimer::timeout, this, &TDBSpeedButton::RepeatTick);
        m_repeatTimer->start();
    }
    try {
        // The action happens at the press, not at the release.
        PerformDataAction();
    } catch (const std::exception& e) {
        StopRepeat();
        TellFailure(e);
    }
}

void TDBSpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    m_mouseClick = true; // the click this release fires has had its action at the press
    QToolButton::mouseReleaseEvent(event);
    m_mouseClick = false;
    // Any release ends a repetition.
    StopRepeat();
}

void TDBSpeedButton::Clicked()
{
    if (m_mouseClick)
        return; // OnClick handlers of the window run on their own connection
    try {
        PerformDataAction();
    } catch (const std::exception& e) {
        TellFailure(e);
    }
}

void TDBSpeedButton::RepeatTick()
{
    // The timer is already gone once StopRepeat has run.
    if (!m_repeatTimer)
        return;
    m_repeatTimer->setInterval(100);
    // The timer keeps ticking, so the repetition resumes when the pointer comes back onto the
    // button.
    if (!isDown())
        return; // dragged off the button: paused
    try {
        PerformDataAction();
    } catch (const std::exception& e) {
        StopRepeat();
        TellFailure(e);
    }
}

void TDBSpeedButton::StopRepeat()
{
    if (!m_repeatTimer)
        return;
    m_repeatTimer->stop();
    // deleteLater, since StopRepeat can be reached from the timer's own timeout through
    // RepeatTick.
    m_repeatTimer->deleteLater();
    m_repeatTimer = nullptr;
}

void BindDataButtons(DataSource* source,
                     std::initializer_list<std::pair<TDBSpeedButton*, TDBSpeedButtonType>> buttons)
{
    for (const auto& [button, type] : buttons) {
        // The type is set first, so the UpdateEnabledState that ends SetDataSource already uses
        // the type's reasons.
        button->SetDataButtonType(type);
        button->SetDataSource(source);
    }
}

} // namespace kavor::ui
