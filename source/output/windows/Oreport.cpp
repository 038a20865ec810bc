/*
 * Edits a named report script kept in the database: the dialog loads it, highlights its syntax
 * line by line, saves it, runs it as a test, imports and exports it as a file, searches and
 * replaces in it, and archives or restores versions of it. m_storedName and m_storedText hold the
 * text last read from or written to the database under a name; each save passes that text along so
 * a change made at another workstation is detected. Search and replace texts sit in one
 * EditorState shared by every editor of the program run. OpenScriptEditor builds the dialog and
 * calls LoadScript, and shows the dialog only when LoadScript leaves a name.
 */
#include "output/windows/Oreport.h"

#include "db/connection.h"
#include "db/table.h"
#include "output/Oreport.h"
#include "output/script_editor.h"
#include "output/windows/script_host.h"
#include "shell/HTMLHelpAPI.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"
#include "shell/clock.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/Sellist.h"
#include "shell/windows/common.h"
#include "ui/formstorage.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include <algorithm>

namespace kavor::output {

namespace {

// The editor state that lives for the program run.
struct EditorState
{
    // The text last searched for; it outlives each dialog because the state is a function-local
    // static.
    QString SearchText;
    QString ReplaceText;
    // Set by both replace dialogs and cleared by a plain search; decides whether F3 asks "Ersetzen
    // ?" at each occurrence it finds.
    bool ReplacePending = false;
};
// Built on the first call and shared by every editor until the program ends.
EditorState& State()
{
    static EditorState state;
    return state;
}

// Colours each block with the spans HighlightScriptLine returns; the returned state carries a
// construct that spans lines into the next block.
class ScriptHighlighter : public QSyntaxHighlighter
{
public:
    explicit ScriptHighlighter(QTextDocument* document)
        : QSyntaxHighlighter(document)
    {
        // One format for each style value from 0 up to Comment; m_formats has 7 entries, so
        // Comment's value must stay at most 6.
        for (int s = 0; s <= static_cast<int>(ScriptStyle::Comment); ++s) {
            const StyleLook look = LookOf(static_cast<ScriptStyle>(s));
            m_formats[s].setForeground(QColor(look.red, look.green, look.blue));
            if (look.bold)
                m_formats[s].setFontWeight(QFont::Bold);
        }
    }

protected:
    void highlightBlock(const QString& text) override
    {
        m_spans.clear();
        // previousBlockState() is -1 for the first block or a block not yet highlighted; the max
        // turns that into the start state 0.
        const int state = HighlightScriptLine(text, std::max(previousBlockState(), 0), m_spans);
        for (const auto& span : m_spans)
            setFormat(span.start, span.length, m_formats[static_cast<int>(span.style)]);
        // When a block's state changes, Qt rehighlights the following block, so an opened
        // construct spreads down line by line.
        setCurrentBlockState(state);
    }

private:
    // Indexed by the ScriptStyle value of a span.
    QTextCharFormat m_formats[7];
    // A member so that its storage is reused from block to block; cleared at the start of each
    // block.
    std::vector<HighlightSpan> m_spans;
};

// Shared by the open and the save dialog; the first entry is the default choice.
const QString FileFilter = QStringLiteral("Formulare (*.qrd);;Alle Dateien (*.*)");


} // namespace

TFormODAReport::TFormODAReport(db::Connection& db, const std::string& name, QWidget* parent)
    : QDialog(parent)
    , m_db(db)
{
    ui.setupUi(this); // forms/Oreport.ui
    ui.EditExec->setText(QString::fromStdString(name));
    // The highlighter's parent is the document, which owns it and deletes it with itself.
    new ScriptHighlighter(ui.Editor->document());
    // The selection stays visible while another control has the focus.
    QPalette palette = ui.Editor->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    ui.Editor->setPalette(palette);
    // Lets eventFilter take Enter in the editor to carry the indentation over.
    ui.Editor->installEventFilter(this);
    // On resize the editor pane at index 0 takes the extra space.
    ui.Splitter->setStretchFactor(0, 1);

    auto* menu = new QMenu(this);
    QMenu* file = menu->addMenu(QStringLiteral("Import / Export"));
    connect(file->addAction(QStringLiteral("Aus Datei laden")), &QAction::triggered, this,
            &TFormODAReport::MnOeffnenClick);
    connect(file->addAction(QStringLiteral("In Datei speichern")), &QAction::triggered, this,
            &TFormODAReport::MnSpeichernalsClick);
    QMenu* search = menu->addMenu(QStringLiteral("Suchen"));
    // Makes a menu action and also adds it to the dialog so its shortcut works; handler is a
    // member of this dialog.
    auto add = [this](QMenu* m, const char* text, QKeySequence key, auto handler) {
        QAction* a = m->addAction(QString::fromUtf8(text));
        a->setShortcut(key);
        addAction(a); // the shortcut works while the menu is closed
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    add(search, "Suchen", QKeySequence(Qt::CTRL | Qt::Key_F), &TFormODAReport::MnsuchenClick);
    add(search, "Weitersuchen", QKeySequence(Qt::Key_F3), &TFormODAReport::MnWeiterClick);
    add(search, "Ersetzen", QKeySequence(Qt::CTRL | Qt::Key_R), &TFormODAReport::MnErsetzenClick);
    // An empty key sequence: "Alle ersetzen" has no shortcut and is reached only through the menu.
    add(search, "Alle ersetzen", QKeySequence(), &TFormODAReport::MnAlleErsetzenClick);
    QMenu* edit = menu->addMenu(QStringLiteral("Bearbeiten"));
    ScriptTextEdit* editor = ui.Editor;
    // Undo goes through the editor's own store, limited to 64 KB.
    connect(edit->addAction(QStringLiteral("Rückgängig"), QKeySequence(Qt::CTRL | Qt::Key_Z)),
            &QAction::triggered, editor, &ScriptTextEdit::Undo);
    connect(edit->addAction(QStringLiteral("Rück aufheben")), &QAction::triggered, editor,
            &ScriptTextEdit::Redo);
    edit->addSeparator();
    connect(edit->addAction(QStringLiteral("Ausschneiden")), &QAction::triggered, editor,
            &QPlainTextEdit::cut);
    connect(edit->addAction(QStringLiteral("Kopieren")), &QAction::triggered, editor,
            &QPlainTextEdit::copy);
    connect(edit->addAction(QStringLiteral("Einfügen")), &QAction::triggered, editor,
            &QPlainTextEdit::paste);
    connect(edit->addAction(QStringLiteral("Löschen")), &QAction::triggered, editor,
            [editor] { editor->textCursor().removeSelectedText(); });
    connect(edit->addAction(QStringLiteral("Alles selektieren")), &QAction::triggered, editor,
            &QPlainTextEdit::selectAll);
    QMenu* history = menu->addMenu(QStringLiteral("Historie"));
    connect(history->addAction(QStringLiteral("Änderungen freigeben und archivieren")),
            &QAction::triggered, this, &TFormODAReport::MnArchivClick);
    connect(history->addAction(QStringLiteral("Aus Historie wiederherstellen")),
            &QAction::triggered, this, &TFormODAReport::MnRestoreClick);
    ui.BtMenu->setMenu(menu);

    ui.BtExit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    connect(ui.BtExit, &QToolButton::clicked, this, &QDialog::close);
    connect(ui.BtInfo, &QToolButton::clicked, this, [] { ShowHelpContext(HelpScriptEditor); });
    connect(ui.BtSave, &QToolButton::clicked, this, &TFormODAReport::SaveScript);
    connect(ui.Btstart, &QToolButton::clicked, this, &TFormODAReport::BtStartClick);
    connect(ui.Editor, &QPlainTextEdit::textChanged, this, &TFormODAReport::UpdateEditorStatus);
    connect(ui.Editor, &QPlainTextEdit::cursorPositionChanged, this,
            &TFormODAReport::UpdateEditorStatus);
    connect(ui.EditBereich, &QComboBox::currentTextChanged, this,
            &TFormODAReport::EditBereichChange);
    connect(ui.ListBoxvorlage, &QListWidget::itemDoubleClicked, this,
            &TFormODAReport::ListBoxVorlageDblClick);
    connect(ui.cboxTabelle, &QComboBox::currentIndexChanged, this,
            &TFormODAReport::cboxTabelleChange);

    // The clock and the file dialog are reached through these members only, so every save and
    // archive stamps the time now returns.
    now = [] { return Now(); };
    // Opens at the last path stored under "SaveFile" or "OpenFile" and stores the chosen path
    // back; cancelling gives an empty string and stores nothing.
    chooseFile = [this](bool save) {
        const QString key = save ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile");
        const QString last = Storage().Value(key).toString();
        QString chosen = save ? QFileDialog::getSaveFileName(this, QString(), last, FileFilter)
                              : QFileDialog::getOpenFileName(this, QString(), last, FileFilter);
        // The stored path is the one with the extension, so the next dialog opens on the file
        // actually written.
        if (save && !chosen.isEmpty())
            chosen = WithScriptExtension(chosen); // the name the file is written under
        if (!chosen.isEmpty())
            Storage().SetValue(key, chosen);
        return chosen;
    };
    StyleForm(this);
    // After the form's style, which gives every editor Arial: scripts are written in columns.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setFixedPitch(true);
    ui.Editor->setFont(mono);
}

TFormODAReport::~TFormODAReport()
{
    // The table choice is stored as an index; FillTableList reads it back and drops it when the
    // list has become shorter.
    Storage().SetValue(QStringLiteral("CboxTabelle"), ui.cboxTabelle->currentIndex());
}

// Placement, the last file names and the last table choice.
ui::FormStorage TFormODAReport::Storage()
{
    return ui::FormStorage(this, ui::QuillmarekKey, QStringLiteral("Oreport"));
}

std::string TFormODAReport::Name() const
{
    // The name is whatever EditExec holds now, so a save after the user edits the field goes under
    // the new name.
    return ui.EditExec->text().toStdString();
}

bool TFormODAReport::Modified() const
{
    return ui.Editor->document()->isModified();
}

// Returns whether a name remains. A script not found may be created empty on "Ja"; on "Nein" or
// any error the name is cleared, which makes the result false.
bool TFormODAReport::LoadScript()
{
    const std::string name = Name();
    ui.Editor->clear();
    if (!HasNonBlank(name))
        return false;
    try {
        // Forgets the earlier comparison base first, so a failing load leaves none that belongs to
        // another text.
        RememberStored({}, std::nullopt);
        if (auto text = output::LoadScript(m_db, name)) {
            RememberStored(name, *text);
            ui.Editor->setPlainText(QString::fromStdString(*text));
            ui.Editor->document()->setModified(false);
            setWindowTitle(QStringLiteral("Report Script ") + QString::fromStdString(name));
        } else {
            setWindowTitle(QStringLiteral("Report Script "));
            if (AskYesNo(name + " nicht gefunden, Neu anlegen ?")) {
                output::SaveScript(m_db, name, "", now(), Login().LoginPersNr,
                                   Login().LoginUserName);
                // The new script is stored empty, so the first save compares against "".
                RememberStored(name, std::string());
                setWindowTitle(QStringLiteral("Report Script ") + QString::fromStdString(name));
            } else {
                ui.EditExec->clear();
            }
        }
    } catch (const std::exception& e) {
        ShowError(e.what());
        ui.EditExec->clear();
    }
    // Set on every path, also after clear() and a failed load, so the status never shows
    // "Geändert" for text the user did not type.
    ui.Editor->document()->setModified(false);
    UpdateEditorStatus();
    return HasNonBlank(Name());
}

// The pair is the comparison base of the next save; nullopt means no stored text is known for the
// name.
void TFormODAReport::RememberStored(const std::string& name, std::optional<std::string> text)
{
    m_storedName = name;
    m_storedText = std::move(text);
}

void TFormODAReport::SaveScript()
{
    if (HasNonBlank(Name())) {
        const std::string name = Name();
        try {
            const std::string text = ui.Editor->toPlainText().toStdString();
            output::SaveScript(m_db, name, text, now(), Login().LoginPersNr, Login().LoginUserName,
                               name == m_storedName ? m_storedText : std::nullopt);
            RememberStored(name, text);
            ui.Editor->document()->setModified(false);
        } catch (const output::ScriptChangedElsewhere& e) {
            // Told now: the next save overwrites the other workstation's text knowingly.
            ShowError(e.what());
            try {
                RememberStored(name, output::LoadScript(m_db, name));
            } catch (const std::exception&) { // the next save is refused again: nothing lost
            }
        } catch (const std::exception& e) {
            // The remembered base is left as it was, so a retried save is compared the same way.
            ShowError(e.what()); // the text stays modified: nothing is lost
        }
    }
    UpdateEditorStatus();
}

void TFormODAReport::UpdateEditorStatus()
{
    // The status line shows the modified flag, the save button is enabled only then, and the caret
    // is shown 1-based: the start of the third line reads "Z:S 3:1".
    const bool modified = Modified();
    ui.Labelstat->setText(modified ? QStringLiteral("Geändert") : QString());
    ui.BtSave->setEnabled(modified);
    const QTextCursor cursor = ui.Editor->textCursor();
    ui.LabelPos->setText(QStringLiteral("Z:S %1:%2")
                             .arg(cursor.blockNumber() + 1)
                             .arg(cursor.positionInBlock() + 1));
}

// ---- Templates and tables ----------------------------------------------------------------------

void TFormODAReport::FillTemplateGroups()
{
    // The group box is filled with its signals blocked, so EditBereichChange runs once, after
    // index 0 is chosen, and not for each added group.
    m_templateLines = TemplateCatalogue();
    ui.ListBoxvorlage->clear();
    ui.EditBereich->blockSignals(true);
    ui.EditBereich->clear();
    for (const auto& group : TemplateGroups(m_templateLines))
        ui.EditBereich->addItem(QString::fromStdString(group));
    ui.EditBereich->setCurrentIndex(0);
    ui.EditBereich->blockSignals(false);
    EditBereichChange();
}

void TFormODAReport::EditBereichChange()
{
    ui.ListBoxvorlage->clear();
    for (const auto& title :
         TemplateTitles(m_templateLines, ui.EditBereich->currentText().toStdString()))
        ui.ListBoxvorlage->addItem(QString::fromStdString(title));
}

void TFormODAReport::ListBoxVorlageDblClick()
{
    const QListWidgetItem* item = ui.ListBoxvorlage->currentItem();
    if (!item)
        return;
    // Nothing is inserted when the title is not in the catalogue.
    const auto text = TemplateText(m_templateLines, item->text().toStdString());
    if (!text)
        return;
    QTextCursor cursor = ui.Editor->textCursor();
    cursor.insertText(QString::fromStdString(*text)); // replaces the selection
    ui.Editor->setTextCursor(cursor);
    ui.Editor->setFocus();
}

void TFormODAReport::FillTableList()
{
    ui.cboxTabelle->blockSignals(true);
    ui.cboxTabelle->clear();
    try {
        // The names are sorted before any is added, so a failing ListTables leaves the list empty
        // rather than half filled.
        std::vector<std::string> tables = m_db.ListTables();
        std::sort(tables.begin(), tables.end());
        for (const auto& t : tables)
            ui.cboxTabelle->addItem(QString::fromStdString(t));
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    const int stored = Storage().Value(QStringLiteral("CboxTabelle"), -1).toInt();
    // The index from the destructor, -1 when none was stored; one at or beyond the count selects
    // nothing: a stored 5 with three tables gives -1.
    ui.cboxTabelle->setCurrentIndex(stored < ui.cboxTabelle->count() ? stored : -1);
    ui.cboxTabelle->blockSignals(false);
    // Signals were blocked, so the field list is filled here once for the restored choice.
    cboxTabelleChange();
}

void TFormODAReport::cboxTabelleChange()
{
    ui.LbFields->clear();
    const QString name = ui.cboxTabelle->currentText();
    if (name.isEmpty())
        return;
    try {
        // The table is opened only to list its field names and closed again.
        db::Table table(m_db, name.toStdString());
        table.Open();
        for (const auto& field : table.Fields())
            ui.LbFields->addItem(QString::fromStdString(field->Name()));
        table.Close();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// ---- Test run ----------------------------------------------------------------------------------

void TFormODAReport::BtStartClick()
{
    // Runs only a saved script; a failed save leaves the text modified and the run is skipped.
    SaveScript();
    if (Modified())
        return; // not saved: the run would not see the edited text
    std::vector<std::string> parameters;
    {
        // The run lets windows take their events (its progress window with "Abbruch", QUERY's
        // input): the editor takes none meanwhile, so no keystroke reaches the script and no
        // button saves, closes or starts again.
        m_running = true;
        setEnabled(false);
        // The guard re-enables the dialog and clears m_running also when RunScript throws.
        const auto enable = qScopeGuard([this] {
            setEnabled(true);
            m_running = false;
        });
        RunScript(parameters, Name(), true, 1);
    }
    ui.Editor->setFocus();
    const ScriptRunState& run = LastScriptRun();
    // A positive offset marks where the run stopped on an error; the caret is placed there and the
    // offset cleared so the next run starts without it.
    if (run.ErrorOffset > 0) {
        QTextCursor cursor = ui.Editor->textCursor();
        cursor.setPosition(static_cast<int>(EditorPosition(ui.Editor->toPlainText(),
                                                           run.ErrorOffset)));
        ui.Editor->setTextCursor(cursor);
        ui.Editor->ensureCursorVisible();
        ClearScriptErrorOffset();
    }
}

// ---- Files -------------------------------------------------------------------------------------

void TFormODAReport::MnOeffnenClick()
{
    // Unsaved edits may be saved to the database before the file's text replaces them.
    if (Modified() && AskYesNo("Script speichern ?"))
        SaveScript();
    const QString file = chooseFile(false);
    if (file.isEmpty())
        return;
    const auto text = ReadScriptFile(file.toStdString());
    if (!text) {
        ShowError(text.Error());
        return;
    }
    ui.Editor->setPlainText(QString::fromStdString(*text));
    // Marked modified because the file's text is not in the database yet: the save button is
    // enabled and closing asks to save.
    ui.Editor->document()->setModified(true);
    UpdateEditorStatus();
}

void TFormODAReport::MnSpeichernalsClick()
{
    const QString chosen = chooseFile(true);
    if (chosen.isEmpty())
        return;
    // A name typed without extension gets ".qrd", so that "Aus Datei laden" finds the file.
    const QString file = WithScriptExtension(chosen);
    const auto written = WriteScriptFile(file.toStdString(), ui.Editor->toPlainText().toStdString());
    if (!written)
        ShowError(written.Error());
}

// ---- Search and replace ------------------------------------------------------------------------

void TFormODAReport::SelectRange(qsizetype start, qsizetype end)
{
    QTextCursor cursor = ui.Editor->textCursor();
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    ui.Editor->setTextCursor(cursor);
    ui.Editor->ensureCursorVisible();
    ui.Editor->setFocus();
}

// Searches from the caret; selects an occurrence found. With `askReplace` asks "Ersetzen ?" and
// replaces the selection on "Ja".
bool TFormODAReport::SearchForward(bool askReplace)
{
    EditorState& state = State();
    // Searches from the caret, so repeated calls step through the text; a negative result means
    // nothing further was found.
    const qsizetype at = FindForward(ui.Editor->toPlainText(), ui.Editor->textCursor().position(),
                                     state.SearchText);
    if (at < 0)
        return false;
    // An occurrence at 10 of a 3-character search text selects 10 to 13 with the caret at 13.
    SelectRange(at, at + state.SearchText.size());
    if (askReplace) {
        // Repainted now so the selection is visible behind the modal question.
        ui.Editor->viewport()->repaint();
        if (AskYesNo("Ersetzen ?"))
            ui.Editor->textCursor().insertText(state.ReplaceText);
    }
    return true;
}

void TFormODAReport::MnsuchenClick()
{
    EditorState& state = State();
    ResetInput();
    InputxFields& input = FormInputx();
    input.Caption = "Text suchen";
    input.Header = "Bitte geben Sie den Suchbegriff ein. Groß/Kleinschreibung ist beleibig.";
    input.Count = 1;
    input.Label[0] = "Suchen";
    input.Value[0] = state.SearchText.toStdString();
    if (!ExecuteInput())
        return;
    state.SearchText = QString::fromStdString(input.Value[0]);
    // A plain search leaves replace mode, so F3 afterwards only searches.
    state.ReplacePending = false;
    SearchForward(false);
    ui.Editor->setFocus();
}

void TFormODAReport::MnWeiterClick()
{
    // F3 repeats the last search, asking to replace only after a replace dialog.
    if (!SearchForward(State().ReplacePending))
        ShowInfo("Kein weiters Vorkommen gefunden");
}

// Shared by "Ersetzen" and "Alle ersetzen"; on cancel the stored texts and ReplacePending stay as
// they were.
static bool AskReplaceTexts(const std::string& header)
{
    EditorState& state = State();
    ResetInput();
    InputxFields& input = FormInputx();
    input.Caption = "Text ersetzen";
    input.Header = header;
    input.Count = 2;
    input.Label[0] = "Suchen";
    input.Value[0] = state.SearchText.toStdString();
    input.Label[1] = "Ersetzen";
    input.Value[1] = state.ReplaceText.toStdString();
    if (!ExecuteInput())
        return false;
    state.ReplacePending = true;
    state.SearchText = QString::fromStdString(input.Value[0]);
    state.ReplaceText = QString::fromStdString(input.Value[1]);
    return true;
}

void TFormODAReport::MnErsetzenClick()
{
    if (!AskReplaceTexts(""))
        return;
    if (!SearchForward(true))
        ShowInfo("Kein Vorkommen gefunden");
}

void TFormODAReport::MnAlleErsetzenClick()
{
    // The header's lines are separated by "\r".
    if (!AskReplaceTexts("Alle Vorkommen des Suchtextes\rwerden durch den Ersetztext ersetzt!\r"
                         "Es erfolgt keine Sicherheitsabfrage."))
        return;
    const EditorState& state = State();
    // The new text is built in one pass and goes into the editor as one change, from the first
    // replacement to the last: one undo step, and the time grows with the text, not with the
    // number of replacements times the text.
    const QString before = ui.Editor->toPlainText();
    int count = 0;
    // ReplaceAllOccurrences sets where the caret goes after the replacement.
    qsizetype caret = 0; // the start of the text when nothing is found
    const QString after =
        ReplaceAllOccurrences(before, state.SearchText, state.ReplaceText, &count, &caret);
    QTextCursor cursor(ui.Editor->document());
    if (count > 0) {
        // Only the span between the first and the last difference of the two texts is replaced, as
        // one edit of the document.
        const TextChange change = ChangeBetween(before, after);
        cursor.setPosition(static_cast<int>(change.position));
        cursor.setPosition(static_cast<int>(change.position + change.removed.size()),
                           QTextCursor::KeepAnchor);
        cursor.insertText(change.inserted);
    }
    // Placed also when nothing was replaced; the text then stays untouched.
    cursor.setPosition(static_cast<int>(caret));
    ui.Editor->setTextCursor(cursor);
    ui.Editor->ensureCursorVisible();
    ui.Editor->setFocus();
}

// ---- History -----------------------------------------------------------------------------------

// Saves a changed text first, so that what is archived is what the user sees.
void TFormODAReport::MnArchivClick()
{
    // A blank name archives nothing.
    const std::string name = Name();
    if (!HasNonBlank(name))
        return;
    if (Modified()) {
        SaveScript();
        if (Modified())
            return; // not saved: the message has been shown
    }
    try {
        // The result holds the archived version number or an error text to show.
        const auto version = ArchiveScript(m_db, name, now());
        if (!version) {
            ShowError(version.Error());
            return;
        }
        ShowInfo("Version " + std::to_string(*version) + " von " + name + " archiviert");
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormODAReport::MnRestoreClick()
{
    const std::string name = Name();
    if (!HasNonBlank(name))
        return;
    try {
        // Both tables are opened here for this restore, so an earlier test run that closed the
        // store's tables does not matter; the history stays limited to this script. Its texts
        // are not read here: the chosen one is read once its size is known.
        db::Table history(m_db, "qrdscript_hist.adt");
        // Only these fields are declared, so the script texts of the history rows are not read
        // while choosing.
        history.SetDeclaredFields({"Name", "Version", "Datum", "Aenderdatum"});
        history.SetIndexFieldNames("NAME;VERSION;DATUM");
        history.Open();
        // The range keeps the choice to the rows of this script's name.
        history.SetRange({name}, {name});
        if (history.IsEmpty()) {
            ShowInfo("Keine archivierten Reports vorhanden");
            return;
        }
        // On success the table stands on the chosen row; false when the choice was cancelled.
        if (!SelectFromDataset(history, "Auswahl archivierter Reports",
                               {"Version", "Datum", "Aenderdatum"}, {100, 200, 200},
                               {"Version", "Datum", "Änderungsdatum"}, {name}, {name}, true))
            return;
        // Restores only a row whose Name is this script's name.
        if (history.FieldByName("Name").AsString() != name) {
            ShowError("Die gewählte Version gehört nicht zum Script " + name);
            return;
        }
        // The chosen row is found again by its bookmark and only its text is read.
        const auto version = LoadScriptVersion(m_db, history.GetBookmark(), name);
        if (!version) {
            ShowError("Die gewählte Version von " + name + " ist nicht mehr vorhanden");
            return;
        }
        const std::string& text = *version;
        db::Table scripts(m_db, "qrdscript.adt");
        scripts.SetIndexFieldNames("NAME");
        scripts.Open();
        // The restore overwrites the existing script row and never creates one.
        if (!scripts.FindKey({name})) {
            ShowError("Das Script " + name + " ist nicht mehr vorhanden");
            return;
        }
        EnsureEdit(scripts);
        // The chosen version replaces the stored text without the comparison SaveScript makes.
        scripts.FieldByName("Script").SetAsString(text);
        PostNormalized(scripts);
        // The restored text becomes the comparison base and the editor's unmodified content.
        RememberStored(name, text);
        ui.Editor->setPlainText(QString::fromStdString(text));
        ui.Editor->document()->setModified(false);
        UpdateEditorStatus();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

// ---- Window ------------------------------------------------------------------------------------

void TFormODAReport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Set true while the dialog is shown and false again in hideEvent.
    SetScriptEditorVisible(true); // runs from here are develop runs
    Storage().RestorePlacement();
    m_showRead.Run();
}

// Every way out (the close button, the window's cross, Escape) passes here.
void TFormODAReport::reject()
{
    if (m_running)
        return; // the window's cross during a test run: the run ends first
    if (Modified() && AskYesNo("Script speichern ?"))
        SaveScript();
    QDialog::reject();
}

void TFormODAReport::hideEvent(QHideEvent* event)
{
    // The placement saved here is restored by showEvent the next time the dialog is shown.
    Storage().SavePlacement();
    SetScriptEditorVisible(false);
    QDialog::hideEvent(event);
}

bool TFormODAReport::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.Editor && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Enter is taken; with a modifier the key goes on to the editor.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers() == Qt::NoModifier) {
            // A new line starts with the indentation of the line it breaks.
            QTextCursor cursor = ui.Editor->textCursor();
            const QString line = cursor.block().text();
            qsizetype indent = 0;
            // Leading blanks and tabs are copied: breaking the line "\t  x = 1" starts the new
            // line with "\t  ".
            while (indent < line.size() && (line[indent] == QLatin1Char(' ')
                                            || line[indent] == QLatin1Char('\t')))
                ++indent;
            cursor.insertText(QStringLiteral("\n") + line.left(indent));
            ui.Editor->setTextCursor(cursor);
            // Returning true swallows the key so the editor does not add a second line break.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void OpenScriptEditor(db::Connection& db, const std::string& name, QWidget* parent)
{
    // A blank name opens nothing.
    if (!HasNonBlank(name))
        return;
    TFormODAReport editor(db, name, parent);
    // Not shown when the script was not found and not created, or when loading failed.
    if (!editor.LoadScript())
        return;
    // Modal; the dialog lives on the stack, so its destructor stores the table choice when exec
    // returns.
    editor.exec();
}

} // namespace kavor::output
