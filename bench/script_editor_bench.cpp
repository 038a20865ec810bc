// The report-script editor on a 5,000-line script: the time from typing one character to the
// highlighting being up to date. Typing inside a line re-highlights that line; typing a "%" or a
// quote at the top opens a comment or string that re-highlights every line below it (the worst
// case). Beside them the highlighting rules alone over all lines, without the editor, and
// "Alle ersetzen" of 20,000 occurrences in a script of 0.55 MB, in the window and in the rules
// alone.
#include "gui_main.h"
#include "output/script_editor.h"
#include "output/windows/Oreport.h"
#include "shell/divdialogs.h"
#include "shell/new_database.h"

#include "test_database.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <benchmark/benchmark.h>

using namespace kavor;
using namespace kavor::output;

namespace {

constexpr int Lines = 5000;

QString LongScript()
{
    QStringList source;
    for (const auto& starter : StarterReports())
        source += QString::fromStdString(starter.text).split(QLatin1Char('\n'));
    QStringList lines;
    while (lines.size() < Lines)
        lines += source;
    return lines.mid(0, Lines).join(QLatin1Char('\n'));
}

struct Editor
{
    Editor()
        : db(test::TestDatabase::Create())
        , form(db.Connection(), "BENCH")
    {
        form.ui.Editor->setPlainText(LongScript());
        form.resize(804, 537);
        form.show();
        QApplication::processEvents();
    }
    test::TestDatabase db;
    TFormODAReport form;
};

void TypeAt(benchmark::State& state, int line, const QString& typed)
{
    Editor editor;
    QPlainTextEdit* text = editor.form.ui.Editor;
    const QTextBlock block = text->document()->findBlockByNumber(line);
    for (auto _ : state) {
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
        cursor.insertText(typed); // the highlighter runs inside this call
        state.PauseTiming();
        editor.form.ui.Editor->Undo();
        state.ResumeTiming();
    }
}

void BM_TypeInsideALine(benchmark::State& state)
{
    TypeAt(state, Lines / 2, QStringLiteral("x"));
}
BENCHMARK(BM_TypeInsideALine)->Unit(benchmark::kMillisecond);

void BM_TypeCommentAtTheTop(benchmark::State& state)
{
    TypeAt(state, 1, QStringLiteral("%"));
}
BENCHMARK(BM_TypeCommentAtTheTop)->Unit(benchmark::kMillisecond);

void BM_TypeQuoteAtTheTop(benchmark::State& state)
{
    TypeAt(state, 1, QStringLiteral("'"));
}
BENCHMARK(BM_TypeQuoteAtTheTop)->Unit(benchmark::kMillisecond);

void BM_RulesOverAllLines(benchmark::State& state)
{
    const QStringList lines = LongScript().split(QLatin1Char('\n'));
    std::vector<HighlightSpan> spans;
    for (auto _ : state) {
        int s = InCode;
        for (const QString& line : lines) {
            spans.clear();
            s = HighlightScriptLine(line, s, spans);
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RulesOverAllLines)->Unit(benchmark::kMillisecond);

// 20,000 lines of 28 characters (0.55 MB), each with one "t1." to replace.
QString ReplaceScript()
{
    const QString line = QStringLiteral("  put l:30, t1.name;    nl;\n");
    QString text;
    text.reserve(line.size() * 20000);
    for (int i = 0; i < 20000; ++i)
        text += line;
    return text;
}

void BM_ReplaceAllInTheWindow(benchmark::State& state)
{
    Editor editor;
    dialogs::Recorder dialogs;
    const QString script = ReplaceScript();
    for (auto _ : state) {
        state.PauseTiming();
        editor.form.ui.Editor->setPlainText(script);
        dialogs::Answer texts;
        texts.yes = true;
        texts.values = {"t1.", "t2."};
        dialogs.QueueAnswer(texts);
        state.ResumeTiming();
        editor.form.MnAlleErsetzenClick();
        QApplication::processEvents();
    }
    if (!editor.form.ui.Editor->toPlainText().startsWith(QStringLiteral("  put l:30, t2.name;")))
        state.SkipWithError("nothing was replaced");
}
BENCHMARK(BM_ReplaceAllInTheWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplaceAllRules(benchmark::State& state)
{
    const QString script = ReplaceScript();
    for (auto _ : state) {
        int count = 0;
        benchmark::DoNotOptimize(
            ReplaceAllOccurrences(script, QStringLiteral("t1."), QStringLiteral("t2."), &count));
        if (count != 20000)
            state.SkipWithError("not 20,000 replacements");
    }
}
BENCHMARK(BM_ReplaceAllRules)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return kavor::bench::RunWithApplication<QApplication>(argc, argv);
}
