// query.h: a statement text run on a connection; a result set is read whole and walked like a
// table (read only). Statements that write run through ExecSQL.
#pragma once

#include "db/dataset.h"

#include <string>
#include <vector>

namespace kavor::db {

class Connection;

class Query : public Dataset
{
public:
    explicit Query(Connection& connection);
    ~Query() override;

    void SetSQL(std::string text); // only while closed
    const std::string& SQL() const { return m_sql; }
    // Values for "?" in the text, in order.
    void SetParams(std::vector<Value> params) { m_params = std::move(params); }

    void Open() override; // runs the text; the last statement's rows are the result
    void ExecSQL();       // runs the text as a batch, without a result

    void First() override;
    void Last() override;
    void Next() override;
    void Prior() override;
    std::int64_t RecordCount() override { return static_cast<std::int64_t>(m_rows.size()); }
    void Refresh() override;
    void GotoBookmark(Bookmark bookmark) override; // the row number, from 1
    std::vector<Bookmark> ViewBookmarks() override;

protected:
    void DoClose() override;
    void DoPost() override;
    void DoDelete() override;
    bool ReadOnly() const override { return true; }
    std::optional<std::vector<Value>> LoadRow(Bookmark bookmark) override;

private:
    void Show(int index);

    Connection& m_connection;
    std::string m_sql;
    std::vector<Value> m_params;
    std::vector<std::vector<Value>> m_rows;
    int m_pos = -1;
};

} // namespace kavor::db
