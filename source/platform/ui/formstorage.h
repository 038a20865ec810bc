// formstorage.h: per-user stored values (the registry on Windows, an ini file elsewhere) under a
// root such as "Software\Quillmarek", one section per window or grid. A window keeps its
// placement and chosen values here; tests point QSettings at a temporary folder.
#pragma once

#include <QRect>
#include <QString>
#include <QVariant>

#include <memory>

class QSettings;
class QWidget;

namespace kavor::ui {

inline const QString QuillmarekKey = QStringLiteral("Software\\Quillmarek");

// The settings of a root key: "Software\Quillmarek" is the organisation "Quillmarek" of the
// current user.
std::unique_ptr<QSettings> UserSettings(const QString& root);

// The frame moved, and shrunk where it is larger, to lie inside the area (a screen's available
// area); unchanged when it lies inside already.
QRect ClampToArea(const QRect& frame, const QRect& area);
// Moves and shrinks a top-level window so that its frame, title bar included, lies inside the
// available area of the screen it is on; a maximised or full-screen window is left alone.
void FitToScreen(QWidget* window);

// Puts a popup or dialog with its top left corner at `topLeft` (global): there, unless its frame
// would then leave the available area of the screen at that point; then it moves just inside
// (a window larger than the area keeps its top left corner inside).
void PlaceAt(QWidget* window, const QPoint& topLeft);
// The same with the window's centre at `centre`.
void CentreAt(QWidget* window, const QPoint& centre);

// One window's section: its placement and its chosen values.
class FormStorage
{
public:
    FormStorage(QWidget* form, QString root, QString section);

    const QString& Root() const { return m_root; }
    const QString& Section() const { return m_section; }

    void SavePlacement() const;
    // Restores a stored placement, clamped to the screen (a placement stored on a larger or
    // another screen stays reachable); false (window untouched) when none is stored or it is
    // unreadable.
    bool RestorePlacement() const;

    void SetValue(const QString& name, const QVariant& value) const;
    QVariant Value(const QString& name, const QVariant& fallback = {}) const;

private:
    QWidget* m_form;
    QString m_root;
    QString m_section;
};

} // namespace kavor::ui
