// Report-script data access: the slots T1 to T10, SQL and REL, FOR and NEXT over a slot, field
// operands, TS, FOR TEXT with TEXTFIELD and its wrapping, QUERY and DATABASE.
#include "output/script_data.h"

#include "output/script_interp.h"

#include "db/connection.h"
#include "db/table.h"

namespace kavor::output {

class ScriptQuery
{
};

DataSlots::DataSlots(db::Connection& c)
    : connection(c)
{
}

DataSlots::~DataSlots() = default;

db::Dataset* DataSlots::Current(int)
{
    return nullptr;
}

void DataSlots::ResetKinds()
{
    for (auto& s : slots)
        s.isTable = false;
}

void DataSlots::CloseAll()
{
}

void ScriptInterpreter::CloseSlots()
{
    m_data->CloseAll();
}

void ScriptInterpreter::StatementAlias(bool) { ScriptError("Befehl erwartet"); }
void ScriptInterpreter::StatementSql(const std::string&, bool) { ScriptError("Befehl erwartet"); }
void ScriptInterpreter::StatementRel(const std::string&, bool) { ScriptError("Befehl erwartet"); }
void ScriptInterpreter::StatementNext(bool) { ScriptError("Befehl erwartet"); }
void ScriptInterpreter::StatementFor(bool) { ScriptError("Befehl erwartet"); }
void ScriptInterpreter::StatementForText(bool) { ScriptError("Befehl erwartet"); }
void ScriptInterpreter::StatementQuery(bool) { ScriptError("Befehl erwartet"); }
void ScriptInterpreter::StatementDatabase() { ScriptError("Befehl erwartet"); }

void ScriptInterpreter::ReadFieldValue(const std::string&, tExVar& v)
{
    ClearExVar(v);
    v.Text = "?";
}

void ScriptInterpreter::FunctionTs(tExVar& v)
{
    ClearExVar(v);
    ScriptError("( erwartet");
}

void ScriptInterpreter::TextFieldOperand(const std::string&, tExVar& v)
{
    v.Typ = VarString;
    v.Text = ToUtf8(L().memoLine);
}

int ScriptInterpreter::SlotOfWord(const std::string&)
{
    return 0;
}

} // namespace kavor::output
