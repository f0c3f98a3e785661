/*
 * Converts UTF-8 text to GBK through Qt, then copies the longest run of whole characters that
 * still leaves room for a NUL.
 */
#include "AdapterText.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTextCodec>

#include <cstring>

namespace IpHelperLinux {

void ToGbk(const std::string& strUtf8, char* szOut, std::size_t nOutSize)
{
    if (szOut == nullptr || nOutSize == 0)
        return;
    // The zero fill supplies the NUL after the copied bytes, as the memcpy below adds none.
    std::memset(szOut, 0, nOutSize);
    QTextCodec* codec = QTextCodec::codecForName("GBK");
    const QString text = QString::fromUtf8(strUtf8.data(), static_cast<int>(strUtf8.size()));
    const QByteArray bytes = codec != nullptr ? codec->fromUnicode(text) : text.toLatin1();

    // A GBK character is one byte below 0x81, else a lead byte and a trail byte.
    std::size_t nUsed = 0;
    while (nUsed < static_cast<std::size_t>(bytes.size())) {
        const unsigned char lead = static_cast<unsigned char>(bytes[static_cast<int>(nUsed)]);
        if (lead == 0)
            break;
        const std::size_t nChar = lead >= 0x81 ? 2 : 1;
        // With nOutSize 4 and two 2-byte characters, the first brings nUsed to 2; the second would
        // make 4, over the limit of 3, and is dropped whole.
        if (nUsed + nChar > nOutSize - 1 || nUsed + nChar > static_cast<std::size_t>(bytes.size()))
            break;
        nUsed += nChar;
    }
    std::memcpy(szOut, bytes.constData(), nUsed);
}

} // namespace IpHelperLinux
