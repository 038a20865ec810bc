#include "ui/formstorage.h"

#include <QSettings>
#include <QWidget>

namespace kavor::ui {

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
    return !geometry.isEmpty() && m_form->restoreGeometry(geometry);
}

void FormStorage::SetValue(const QString& name, const QVariant& value) const
{
    auto settings = UserSettings(m_root);
    settings->setValue(m_section + QLatin1Char('/') + name, value);
}

QVariant FormStorage::Value(const QString& name, const QVariant& fallback) const
{
    auto settings = UserSettings(m_root);
    return settings->value(m_section + QLatin1Char('/') + name, fallback);
}

} // namespace kavor::ui
