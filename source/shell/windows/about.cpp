/*
 * Builds the "Programminformation" dialog. The constructor gathers facts from the global values,
 * the main connection and the login into AboutFacts, turns them into text lines with AboutLines
 * and shows them in the memo with tab stops aligned to the labels. The stored lines and the
 * injected clock then feed the print button, which records them into an output document and
 * previews it; the user-list button does the same for the connection's users. The history button
 * downloads a page into the program folder and opens it, and ShowAbout makes a fresh modal dialog
 * for each call.
 */
#include "shell/windows/about.h"

#include "download.h"
#include "output/output.h"
#include "output/qt_canvas.h"
#include "output/windows/output.h"
#include "shell/Global.h"
#include "shell/Tools.h"
#include "shell/about.h"
#include "shell/clock.h"
#include "shell/common.h"
#include "shell/divdialogs.h"
#include "shell/windows/common.h"

#include <QApplication>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace kavor {

// Without the build option the result is empty, which BtHistorieClick reports as "no server set".
std::string HistoryUrl()
{
#ifdef KAVOR_HISTORY_URL
    return KAVOR_HISTORY_URL;
#else
    return {};
#endif
}

// An unconnected connection gives an empty text; otherwise the flags are tried in the order local,
// remote, internet, so a server reporting both local and remote shows "Local".
static std::string ServerType(db::Connection& c)
{
    if (!c.Connected())
        return {};
    const auto types = c.GetServerTypes();
    return types.local ? "Local" : types.remote ? "Remote" : types.internet ? "Internet" : "";
}

TFormAbout::TFormAbout(TFormGlobal& global, std::function<double()> clock, QWidget* parent)
    : QDialog(parent)
    , m_global(global)
    , m_clock(std::move(clock))
{
    ui.setupUi(this); // forms/about.ui
    ui.LabelTitle->setText(QString::fromUtf8(ProgramTitle).replace("\r\n", "\n"));
    QPalette white = ui.PanelTop->palette();
    white.setColor(QPalette::Window, Qt::white);
    ui.PanelTop->setPalette(white);

    const auto& v = global.values;
    AboutFacts f;
    f.macAddress = v.macAddress;
    // A failing client-version query leaves clientVersion at its default, so the dialog still
    // opens.
    try {
        f.clientVersion = global.AdsMain.ClientVersion();
    } catch (const std::exception&) {
    }
    f.workstationName = v.hostName; // as the workstation table's "Cname" holds it
    f.loginName = Login().LoginName;
    f.loginPersNr = Login().LoginPersNr;
    f.loginUserName = Login().LoginUserName;
    f.loginRights = Login().LoginRights;
    f.databaseAlias = v.databaseAlias;
    f.programPath = v.programPath;
    f.dataPath = v.dataPath;
    f.serverType = ServerType(global.AdsMain);
    // The lines are kept: AlignValues measures them and BtPrintClick prints exactly what the memo
    // shows.
    m_lines = AboutLines(f);

    QFont arial(QStringLiteral("Arial"));
    ui.Memo->setFont(arial);
    QString text;
    for (const auto& line : m_lines)
        text += QString::fromStdString(line) + QLatin1Char('\n');
    ui.Memo->setPlainText(text);

    connect(ui.BtPrint, &QPushButton::clicked, this, &TFormAbout::BtPrintClick);
    connect(ui.BtNutzer, &QPushButton::clicked, this, &TFormAbout::BtNutzerClick);
    connect(ui.BtHistorie, &QPushButton::clicked, this, &TFormAbout::BtHistorieClick);
    connect(ui.BtClose, &QPushButton::clicked, this, &QDialog::accept);
    StyleForm(this);
    // Must stay after StyleForm, which can change the memo font that the tab widths are measured
    // in.
    AlignValues();
}

void TFormAbout::AlignValues()
{
    // Tab stops every 50 pixels put a value behind a short label ("Reports") one stop before
    // the values of the long ones: the first stop lies past the widest label, in the memo's
    // font as the styling left it, so that every value starts in one column.
    const QFontMetricsF metrics(ui.Memo->font());
    qreal widest = 0;
    for (const auto& line : m_lines) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            widest = std::max(
                widest, metrics.horizontalAdvance(QString::fromStdString(line.substr(0, tab))));
    }
    const qreal gap = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
    // Example: a widest label of 130 px and a gap of 8 px give ceil(138 / 50) * 50 = 150; with no
    // tab in any line, widest stays 0 and the distance is the minimum of 50.
    ui.Memo->setTabStopDistance(std::max<qreal>(50, std::ceil((widest + gap) / 50) * 50));
}

void TFormAbout::BtPrintClick()
{
    output::QtTextMeasurer measurer;
    output::OutputDocument doc(measurer, m_clock);
    doc.SetExportType(output::StoredExportType());
    RecordSystemInformation(doc, m_lines, m_clock());
    output::ShowDocument(doc, output::OutputPreview);
}

void TFormAbout::BtNutzerClick()
{
    try {
        output::QtTextMeasurer measurer;
        output::OutputDocument doc(measurer, m_clock);
        doc.SetExportType(output::StoredExportType());
        // Failures while reading the user list end in an error box rather than leaving the click
        // handler.
        RecordUserList(doc, m_global.AdsMain, m_clock());
        output::ShowDocument(doc, output::OutputPreview);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TFormAbout::BtHistorieClick()
{
    const std::string url = HistoryUrl();
    if (url.empty()) {
        ShowError("Für die Programmhistorie ist kein Server eingestellt.");
        return;
    }
    const std::string target = m_global.values.programPath + "raz_history.htm";
    // The wait cursor is restored before any error box, so the box is not shown under an
    // hourglass.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto loaded = DownloadFile(url, target);
    QApplication::restoreOverrideCursor();
    if (!loaded) {
        ShowError(loaded.Error());
        return;
    }
    // The downloaded page is opened with the program folder as working directory.
    ShellExecuteFile(target, "", m_global.values.programPath);
}

void ShowAbout(QWidget* parent)
{
    TFormGlobal* global = FormGlobal();
    // Without the global form no dialog appears.
    if (!global)
        return;
    TFormAbout form(*global, [] { return Now(); }, parent);
    form.exec();
}

} // namespace kavor
