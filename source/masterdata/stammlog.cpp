#include "masterdata/stammlog.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/table.h"

#include <utility>

namespace kavor {

MasterDataChangeLog::MasterDataChangeLog(db::Connection& db, db::Table& table, std::string area,
                                         std::function<std::string(db::Dataset&)> prefix,
                                         std::function<int()> loginPersNr,
                                         std::function<double()> clock)
    : m_db(db)
    , m_table(table)
    , m_area(std::move(area))
    , m_prefix(std::move(prefix))
    , m_loginPersNr(std::move(loginPersNr))
    , m_clock(std::move(clock))
{
    m_listener = m_table.Subscribe([this](db::Dataset&, db::DatasetEvent event, db::Field*) {
        switch (event) {
        case db::DatasetEvent::BeforeEdit:
            m_posted.reset();
            m_log.BeginChange(m_table);
            break;
        case db::DatasetEvent::StateChange:
            // Back in edit state without a new Edit: the post failed after its entry was made
            // and nothing of it is stored; the next post logs the same change.
            if (m_posted && m_table.State() == db::DatasetState::Edit)
                m_log = *std::exchange(m_posted, std::nullopt);
            break;
        case db::DatasetEvent::AfterInsert:
        case db::DatasetEvent::AfterCancel:
            // A snapshot of an abandoned edit must not be compared with another row.
            m_log = ChangeLog();
            m_posted.reset();
            break;
        case db::DatasetEvent::Destroying:
            m_listener = 0;
            break;
        default:
            break;
        }
    });
    m_posts.emplace(m_table, ChangeLogTable, [this](db::Table& posted) {
        m_posted = m_log;
        m_log.EndChange(m_db, m_area, m_prefix(posted), posted, m_loginPersNr ? m_loginPersNr() : 0,
                        m_clock ? m_clock() : 0.0);
    });
}

MasterDataChangeLog::~MasterDataChangeLog()
{
    m_posts.reset();
    if (m_listener)
        m_table.Unsubscribe(m_listener);
}

std::string ModelLogPrefix(db::Dataset& model)
{
    return "Zeitmodell " + model.FieldByName("Modell").AsString();
}

std::string RangeLogPrefix(db::Dataset& range)
{
    return "Zeitbereich in " + range.FieldByName("Modell").AsString();
}

std::string AccountLogPrefix(db::Dataset& account)
{
    return "ZeitKonto " + account.FieldByName("Nummer").AsString();
}

} // namespace kavor
