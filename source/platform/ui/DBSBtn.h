// DBSBtn.h: TDBSpeedButton, a flat button with glyph and caption that carries one data action
// (first, prior, next, last, insert, delete, edit, post, cancel, refresh) on its data source's
// dataset and enables itself by the dataset's state. Type nbCustom is a plain styled button.
//
// Enabled state: the program's wish ("RuntimeEnabled") wins; while it is true the data state
// decides: the button is disabled when the state set {bof, eof, read-only, editing or not,
// empty} meets the button's DisableReasons. A mouse press performs the action at once; Prior and
// Next repeat after 400 ms and then every 100 ms while held. Failures of the action are shown
// in the error box and stop a repetition.
#pragma once

#include "ui/datasource.h"

#include <QPointer>
#include <QToolButton>

#include <exception>
#include <functional>
#include <initializer_list>
#include <utility>

class QAction;
class QTimer;

namespace kavor::ui {

enum TDBSpeedButtonType {
    nbCustom,
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
};

enum TDBSBDisableReason : unsigned {
    drBOF = 1,
    drEOF = 2,
    drReadonly = 4,
    drNotEditing = 8,
    drEditing = 16,
    drEmpty = 32,
};
using TDBSBDisableReasons = unsigned; // a set of TDBSBDisableReason bits

const char* DefaultCaption(TDBSpeedButtonType type); // "Erster"... (UTF-8); "" for nbCustom
const char* GlyphWord(TDBSpeedButtonType type);      // "FIRST"...; "" for nbCustom
const char* DefaultHint(TDBSpeedButtonType type);    // "Erster Datensatz"...; "" for nbCustom
TDBSBDisableReasons PresetReasons(TDBSpeedButtonType type);
// The state set of a dataset as the button sees it (all but drEditing when inactive).
TDBSBDisableReasons DatasetReasons(const db::Dataset* dataset);

class TDBSpeedButton : public QToolButton
{
    Q_OBJECT

public:
    explicit TDBSpeedButton(QWidget* parent = nullptr);
    TDBSpeedButton(TDBSpeedButtonType type, QWidget* parent = nullptr);
    ~TDBSpeedButton() override;

    // A new type brings its default caption (unless the caption was changed), glyph and
    // DisableReasons; the type the button already has changes nothing.
    void SetDataButtonType(TDBSpeedButtonType type);
    TDBSpeedButtonType DataButtonType() const { return m_type; }
    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const { return m_source; }
    void SetDisableReasons(TDBSBDisableReasons reasons);
    TDBSBDisableReasons DisableReasons() const { return m_reasons; }
    void SetConfirmDelete(bool confirm) { m_confirmDelete = confirm; }
    bool ConfirmDelete() const { return m_confirmDelete; }
    bool RuntimeEnabled() const { return m_runtimeEnabled; }
    void SetGlyph(const QIcon& glyph); // a glyph set by hand stays through type changes
    bool GlyphSetByHand() const { return m_glyphByHand; }
    // A menu item that mirrors the button: enabled with it; choosing it clicks the button.
    void SetMenuItem(QAction* item);
    QAction* MenuItem() const { return m_menuItem; }

    void PresetDisableReasons();
    void LoadTypeGlyph();
    virtual void UpdateEnabledState();
    virtual void PerformDataAction();

    // Called before the action; setting actionIsDone skips it (starts true for nbCustom).
    std::function<void(TDBSpeedButton*, bool& actionIsDone)> OnBeforeAction;

signals:
    void OnEnabledChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;

private:
    void Clicked();
    void RepeatTick();
    void StopRepeat();
    void TellFailure(const std::exception& e) const;
    void SetEnabledByData(bool enabled);

    TDBSpeedButtonType m_type = nbCustom;
    QPointer<DataSource> m_source;
    TDBSBDisableReasons m_reasons = 0;
    bool m_confirmDelete = true;
    bool m_runtimeEnabled = true;
    bool m_glyphByHand = false;
    bool m_settingEnabled = false;
    bool m_mouseClick = false;
    bool m_destroying = false;
    bool m_reconnecting = false;
    QMetaObject::Connection m_clickConnection;
    QTimer* m_repeatTimer = nullptr;
    QPointer<QAction> m_menuItem;
    QMetaObject::Connection m_menuConnection;
};

// Gives each button its data action and the data source: the navigator rows of every window.
void BindDataButtons(DataSource* source,
                     std::initializer_list<std::pair<TDBSpeedButton*, TDBSpeedButtonType>> buttons);

} // namespace kavor::ui
