// A small JSON object writer that keeps members in the order they are added (QJsonObject
// sorts them), so that every line starts with its "signal" or "event" member.
#ifndef DEVENUM_JSONWRITER_H
#define DEVENUM_JSONWRITER_H

#include <QtCore/QString>
#include <QtCore/QStringList>

class JsonObject
{
public:
    JsonObject& Add(const QString& strName, const QString& strValue);
    JsonObject& Add(const QString& strName, const char* szValue);
    JsonObject& Add(const QString& strName, long long nValue);
    JsonObject& Add(const QString& strName, bool bValue);
    JsonObject& AddNull(const QString& strName);
    JsonObject& Add(const QString& strName, const JsonObject& object);
    // A member whose value is already JSON text (an array built by JsonArray).
    JsonObject& AddRaw(const QString& strName, const QString& strJson);
    // Without int and unsigned overloads a call with an int would be ambiguous.
    JsonObject& Add(const QString& strName, int nValue) { return Add(strName, static_cast<long long>(nValue)); }
    JsonObject& Add(const QString& strName, unsigned int nValue) { return Add(strName, static_cast<long long>(nValue)); }

    QString Text() const;

private:
    QStringList m_listMembers;
};

// "[a,b,c]" from JSON texts.
QString JsonArray(const QStringList& listItems);
// A JSON string literal, quotes included.
QString JsonString(const QString& strValue);

#endif
