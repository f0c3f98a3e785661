// libFuzzer target for the adapter descriptions' conversion to GBK: any bytes as the UTF-8
// text (an adapter's product name comes from udev's database and the kernel), into
// fields of several widths. Checked: the field is zero after the text and terminated
// within its width, the text is whole GBK characters (a lead byte 0x81-0xFE is followed by
// its trail byte 0x40-0xFE but 0x7F), and it converts back without a broken character.
#include <QtCore/QTextCodec>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "AdapterText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strUtf8(reinterpret_cast<const char*>(pData), nSize);
    QTextCodec* pCodec = QTextCodec::codecForName("GBK");
    for (size_t nWidth : {size_t(1), size_t(2), size_t(3), size_t(16), size_t(132), size_t(300)}) {
        char field[301];
        std::memset(field, 0x5A, sizeof field);
        IpHelperLinux::ToGbk(strUtf8, field, nWidth);
        if (field[nWidth] != 0x5A)
            __builtin_trap(); // written past the field
        const size_t nLength = strnlen(field, nWidth);
        if (nLength >= nWidth)
            __builtin_trap(); // not terminated within the field
        for (size_t i = nLength; i < nWidth; ++i)
            if (field[i] != 0)
                __builtin_trap();
        const unsigned char* p = reinterpret_cast<const unsigned char*>(field);
        for (size_t i = 0; i < nLength; ++i) {
            if (p[i] < 0x81 || p[i] == 0xFF)
                continue;
            if (i + 1 >= nLength || p[i + 1] < 0x40 || p[i + 1] == 0x7F || p[i + 1] == 0xFF)
                __builtin_trap(); // a lead byte without its trail byte
            ++i;
        }
        if (pCodec != nullptr) {
            QTextCodec::ConverterState state;
            pCodec->toUnicode(field, static_cast<int>(nLength), &state);
            if (state.remainingChars != 0 || state.invalidChars != 0)
                __builtin_trap();
        }
    }
    return 0;
}
