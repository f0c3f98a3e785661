/*
 * Builds JSON as plain text, with no document tree in between. Each value is turned into its JSON
 * form as it is added and kept as a finished "name":value member, and the members are joined by
 * commas when the object's text is asked for. Nested objects and arrays are put together from
 * texts that are JSON already.
 */
#include "DeviceEnumJson.h"

namespace DeviceEnumJson {

QString JsonString(const QString& strValue)
{
    QString out;
    out.reserve(strValue.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : strValue) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Other control characters, and the two line separators that some JSON
            // readers treat as line ends, are written as escapes.
            if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

JsonObject& JsonObject::Add(const QString& strName, const QString& strValue)
{
    return AddRaw(strName, JsonString(strValue));
}

// Without this overload a string literal would go to the bool one, because C++ prefers the
// built-in pointer-to-bool conversion to building a QString.
JsonObject& JsonObject::Add(const QString& strName, const char* szValue)
{
    return Add(strName, QString::fromUtf8(szValue));
}

JsonObject& JsonObject::Add(const QString& strName, long long nValue)
{
    return AddRaw(strName, QString::number(nValue));
}

JsonObject& JsonObject::Add(const QString& strName, bool bValue)
{
    return AddRaw(strName, bValue ? QStringLiteral("true") : QStringLiteral("false"));
}

JsonObject& JsonObject::AddNull(const QString& strName)
{
    return AddRaw(strName, QStringLiteral("null"));
}

// The nested object is rendered now; members added to it later do not appear here.
JsonObject& JsonObject::Add(const QString& strName, const JsonObject& object)
{
    return AddRaw(strName, object.Text());
}

// The name is escaped but strJson goes in as it is, so it must be valid JSON already. Repeated
// names are not merged.
JsonObject& JsonObject::AddRaw(const QString& strName, const QString& strJson)
{
    m_listMembers.append(JsonString(strName) + QLatin1Char(':') + strJson);
    return *this;
}

QString JsonObject::Text() const
{
    return QLatin1Char('{') + m_listMembers.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString JsonArray(const QStringList& listItems)
{
    return QLatin1Char('[') + listItems.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace DeviceEnumJson
