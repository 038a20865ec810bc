#include "db/types.h"

namespace kavor::db {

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

} // namespace kavor::db
