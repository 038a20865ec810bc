/*
 * Translates between FieldType and its display name, the column type text a table is created with,
 * and a declared column type read back from the engine. It also gives Value the copy that builds
 * an alternative whole before a variant holds it. DeclaredTypeOf writes the type text for a
 * FieldDef. FieldTypeOfDeclared reads a type text back, with the primary-key flag passed
 * separately, and falls back on affinity rules for columns declared by hand.
 */
#include "db/types.h"

#include "db/names.h"

#include <cstdlib>
#include <type_traits>

namespace kavor::db {

Value::Variant Value::Copied(const Variant& v)
{
    // The alternative is made whole before a variant holds it, so a copy that throws leaves
    // nothing to destroy.
    return std::visit(
        [](const auto& x) { return Variant(std::in_place_type<std::decay_t<decltype(x)>>, x); }, v);
}

const char* FieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return "Integer";
    case FieldType::Short: return "Short";
    case FieldType::Double: return "Double";
    case FieldType::Money: return "Money";
    case FieldType::Char: return "Char";
    case FieldType::Date: return "Date";
    case FieldType::Time: return "Time";
    case FieldType::TimeStamp: return "TimeStamp";
    case FieldType::Logical: return "Logical";
    case FieldType::Memo: return "Memo";
    case FieldType::Blob: return "Blob";
    case FieldType::Image: return "Image";
    case FieldType::AutoInc: return "AutoInc";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "?";
}

bool IsDateType(FieldType type)
{
    return type == FieldType::Date || type == FieldType::Time || type == FieldType::TimeStamp;
}

bool IsIntegerType(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::Short || type == FieldType::AutoInc;
}

bool IsFloatType(FieldType type)
{
    return type == FieldType::Double || type == FieldType::Money;
}

FieldType FieldTypeOfDeclared(std::string_view decl, bool primaryKey, int& size)
{
    size = 0;
    // Upper-casing lets "char(30)" and "CHAR(30)" match the same way.
    const std::string d = UpperAscii7(decl);
    // A prefix test, so "CHARACTER(10)" also gives Char with size 10.
    if (d.starts_with("CHAR")) {
        const auto open = d.find('(');
        // atoi stops at the closing parenthesis: "CHAR(30)" gives 30. Without a parenthesis the
        // size stays 0.
        if (open != std::string::npos)
            size = std::atoi(d.c_str() + open + 1);
        return FieldType::Char;
    }
    // Exact names are tested before the substring rules, so only a column declared exactly
    // "INTEGER" becomes AutoInc as a primary key. "BIGINT" falls to the INT rule and stays
    // Integer.
    if (d == "INTEGER")
        return primaryKey ? FieldType::AutoInc : FieldType::Integer;
    if (d == "SMALLINT")
        return FieldType::Short;
    if (d == "DOUBLE")
        return FieldType::Double;
    if (d == "MONEY")
        return FieldType::Money;
    if (d == "DATE")
        return FieldType::Date;
    if (d == "TIME")
        return FieldType::Time;
    if (d == "TIMESTAMP")
        return FieldType::TimeStamp;
    if (d == "BOOLEAN")
        return FieldType::Logical;
    if (d == "TEXT")
        return FieldType::Memo;
    if (d == "BLOB")
        return FieldType::Blob;
    if (d == "IMAGE")
        return FieldType::Image;
    // Columns made by hand in SQL: go by the engine's affinity rules.
    if (d.find("INT") != std::string::npos)
        return FieldType::Integer;
    // For example, "REAL", "FLOAT" and "NUMERIC(10,2)" all give Double.
    if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos
        || d.find("DOUB") != std::string::npos || d.find("NUM") != std::string::npos)
        return FieldType::Double;
    // Any other text, such as "VARCHAR(20)" (which does not start with CHAR), is read as Memo.
    return FieldType::Memo;
}

std::string DeclaredTypeOf(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::Integer: return "INTEGER";
    case FieldType::Short: return "SMALLINT";
    case FieldType::Double: return "DOUBLE";
    case FieldType::Money: return "MONEY";
    case FieldType::Char: return "CHAR(" + std::to_string(f.size) + ")";
    case FieldType::Date: return "DATE";
    case FieldType::Time: return "TIME";
    case FieldType::TimeStamp: return "TIMESTAMP";
    case FieldType::Logical: return "BOOLEAN";
    case FieldType::Memo: return "TEXT";
    case FieldType::Blob: return "BLOB";
    case FieldType::Image: return "IMAGE";
    // AutoInc carries its key clause, so the type text alone makes the column the table's
    // autoincrementing key.
    case FieldType::AutoInc: return "INTEGER PRIMARY KEY AUTOINCREMENT";
    }
    return "TEXT";
}

} // namespace kavor::db
