/*
 * Keeps per-user values under a root key and keeps windows inside their screen's available area.
 * UserSettings turns the root into a QSettings organisation. FormStorage opens a fresh QSettings
 * on each call and reads or writes "section/name" keys. RestorePlacement restores the stored
 * geometry and fits it to the screen at once; a hidden window is fitted once more, by FitOnShow,
 * right after its first show.
 */
#include "ui/formstorage.h"

#include "ui/deferred_call.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace kavor::ui {

// Slashes become backslashes and a leading "software\" is dropped in any case, so
// "Software/Quillmarek" and "Software\Quillmarek" both give the organisation "Quillmarek"; an
// empty rest falls back to it too. The application name stays empty.
std::unique_ptr<QSettings> UserSettings(const QString& root)
{
    QString org = root;
    org.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString software = QStringLiteral("software\\");
    if (org.startsWith(software, Qt::CaseInsensitive))
        org = org.mid(software.size());
    if (org.isEmpty())
        org = QStringLiteral("Quillmarek");
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, org,
                                       QString());
}

QRect ClampToArea(const QRect& frame, const QRect& area)
{
    if (!area.isValid())
        return frame;
    QRect r = frame;
    // The size is capped first, so the upper bound of each clamp below is never under its lower
    // bound. Example: an area 1920 wide from x 0 and a frame at x 1800, 300 wide: the left edge
    // goes to 1919 - 300 + 1 = 1620.
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
    return r;
}

void FitToScreen(QWidget* window)
{
    if (!window || !window->isWindow()
        || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect frame = window->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect fitted = ClampToArea(frame, screen->availableGeometry());
    if (fitted == frame)
        return;
    // The frame (title bar and borders) around the client area stays as it is.
    const QRect client = window->geometry();
    // The title bar and borders on each side, taken as frame minus client, so the fitted frame can
    // be turned back into the client geometry that setGeometry expects.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    window->setGeometry(fitted.marginsRemoved(margins));
}

void PlaceAt(QWidget* window, const QPoint& topLeft)
{
    if (!window)
        return;
    QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Before the first showing the frame is not known: the window's own size stands for it.
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    QRect placed(topLeft, size);
    if (screen) // a window larger than the area comes to its top left corner
        placed = ClampToArea(placed, screen->availableGeometry());
    window->move(placed.topLeft());
}

void CentreAt(QWidget* window, const QPoint& centre)
{
    // Half the window's own size, without its frame, is taken off the centre.
    if (window)
        PlaceAt(window, centre - QPoint(window->width() / 2, window->height() / 2));
}

namespace {

// Fits a window once more right after it is first shown: only then is its frame (title bar and
// borders) known.
class FitOnShow : public QObject
{
public:
    explicit FitOnShow(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            // Deferred so the show in progress has finished and the frame is known. The filter
            // then deletes itself, so only the first show is fitted, and returning false lets
            // every event go on.
            CallDeferred(window, [window] { FitToScreen(window); });
            deleteLater();
        }
        return false;
    }
};

} // namespace

FormStorage::FormStorage(QWidget* form, QString root, QString section)
    : m_form(form)
    , m_root(std::move(root))
    , m_section(std::move(section))
{
}

void FormStorage::SavePlacement() const
{
    if (!m_form)
        return;
    SetValue(QStringLiteral("Placement"), m_form->saveGeometry());
}

bool FormStorage::RestorePlacement() const
{
    if (!m_form)
        return false;
    const QByteArray geometry = Value(QStringLiteral("Placement")).toByteArray();
    // Nothing stored, or bytes restoreGeometry refuses: false, and the window keeps its place.
    if (geometry.isEmpty() || !m_form->restoreGeometry(geometry))
        return false;
    FitToScreen(m_form);
    // Only a hidden top-level window needs the second fit; the filter is a child of the window and
    // goes with it.
    if (m_form->isWindow() && !m_form->isVisible())
        new FitOnShow(m_form);
    return true;
}

void FormStorage::SetValue(const QString& name, const QVariant& value) const
{
    auto settings = UserSettings(m_root);
    // The key is "section/name". Every call opens its own settings object, which is released again
    // when it returns.
    settings->setValue(m_section + QLatin1Char('/') + name, value);
}

QVariant FormStorage::Value(const QString& name, const QVariant& fallback) const
{
    auto settings = UserSettings(m_root);
    return settings->value(m_section + QLatin1Char('/') + name, fallback);
}

} // namespace kavor::ui
