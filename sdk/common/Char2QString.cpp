/*
 * Decodes a NUL-terminated byte string to a QString through a named Qt codec; a null argument or
 * unknown codec gives an empty string.
 */
#include "CommonLib.h"

#include <QtCore/QTextCodec>

namespace VDXInterface {

QString char2QString(const char* text, const char* codecName)
{
    if (text == nullptr || codecName == nullptr)
        return QString("");
    QTextCodec* codec = QTextCodec::codecForName(codecName);
    if (codec == nullptr)
        return QString("");
    return codec->toUnicode(text);
}

} // namespace VDXInterface
