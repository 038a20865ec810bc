/*
 * Implements the markup box. The layout that kavor::LayoutMarkup computes from the joined lines
 * becomes labels and one-pixel rules created as children, plus up to four fixed buttons moved into
 * place. ShowMarkup builds the box, runs it modally and clears it again. A button returns its
 * number through m_result.
 */
#include "shell/windows/SInfo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace kavor {

static QFont ArialFont(int size, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    // A size of 0 or less falls back to 10 points.
    font.setPointSize(size > 0 ? size : 10);
    font.setBold(bold);
    return font;
}

int ArialTextWidth(const std::string& text, int size, bool bold)
{
    return QFontMetrics(ArialFont(size, bold)).horizontalAdvance(QString::fromStdString(text));
}

TFormsInfo::TFormsInfo(QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this); // forms/SInfo.ui
    QPushButton* buttons[] = {ui.Bt01, ui.Bt02, ui.Bt03, ui.Bt04};
    for (int i = 0; i < 4; ++i)
        connect(buttons[i], &QPushButton::clicked, this, [this, i] {
            // Bt01 returns 1, Bt04 returns 4.
            m_result = i + 1;
            accept();
        });
}

void TFormsInfo::LayoutMarkup(const std::vector<std::string>& lines)
{
    ClearLayout();
    const QScreen* screen = QApplication::primaryScreen();
    // With no primary screen the layout gets height 0 and the box is not moved.
    const int screenHeight = screen ? screen->geometry().height() : 0;
    const MarkupLayout layout = kavor::LayoutMarkup(JoinInfoText(lines), ArialTextWidth,
                                                    screenHeight);
    for (const MarkupLabel& l : layout.labels) {
        auto* label = new QLabel(QString::fromStdString(l.text), this);
        label->setObjectName(QString::fromStdString(l.name));
        label->setFont(ArialFont(l.size, l.bold));
        // Colours are stored as the original's numbers: 0x00BBGGRR.
        const QColor colour(l.colour & 0xFF, (l.colour >> 8) & 0xFF, (l.colour >> 16) & 0xFF);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        if (l.rightAlign)
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->adjustSize();
        label->setGeometry(l.x, l.y, l.width, label->height());
        label->show();
    }
    for (const MarkupRule& r : layout.rules) {
        auto* rule = new QFrame(this);
        rule->setObjectName(QString::fromStdString(r.name));
        rule->setStyleSheet(QStringLiteral("background: black;"));
        rule->setGeometry(r.x, r.y, r.width, 1);
        rule->show();
    }
    QPushButton* buttons[] = {ui.Bt01, ui.Bt02, ui.Bt03, ui.Bt04};
    for (const MarkupButton& b : layout.buttons) {
        // Button numbers 1 to 4 index the array from 0.
        QPushButton* button = buttons[b.number - 1];
        button->setText(QString::fromStdString(b.caption));
        button->move(b.x, b.y);
        button->show();
    }
    resize(layout.width, layout.height);
    if (screen) {
        const QWidget* main = parentWidget() ? parentWidget() : QApplication::activeWindow();
        // Centred horizontally over the parent or active window and vertically on the screen: a
        // 400 px high box on a 1080 px screen goes to y 340.
        const int x = main ? main->geometry().center().x() - layout.width / 2
                           : screen->geometry().center().x() - layout.width / 2;
        move(x, (screenHeight - layout.height) / 2);
    }
}

void TFormsInfo::ClearLayout()
{
    // Collected first, since deleting while walking children() would change the list being walked.
    QList<QObject*> created;
    for (QObject* child : children()) {
        const QString name = child->objectName();
        // Only six-character names such as "L_0012" are removed; the form's own widgets keep their
        // longer names.
        if (name.size() == 6
            && (name.startsWith(QLatin1String("L_")) || name.startsWith(QLatin1String("S_"))))
            created << child;
    }
    qDeleteAll(created);
    for (QPushButton* button : {ui.Bt01, ui.Bt02, ui.Bt03, ui.Bt04}) {
        button->hide();
        // Hidden buttons are parked at the same spot until a layout places them.
        button->move(480, 20);
    }
}

int TFormsInfo::ShowMarkup(const std::vector<std::string>& lines)
{
    // Reset so that closing without a button returns 0.
    m_result = 0;
    LayoutMarkup(lines);
    exec();
    ClearLayout();
    return m_result;
}

} // namespace kavor
