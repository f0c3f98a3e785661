// A scriptable GetAdaptersInfo for tests. Built as libiphlpapi.so in the fakes folder; a test
// that links it directly puts it in place of the real one for the library.
//
// By default it behaves like the real call for the scripted adapters. Forced results make
// single calls fail or lie; records can be made malformed. Safe from several threads.
#ifndef DEVICEENUMMNG_TESTS_FAKEIPHELPER_H
#define DEVICEENUMMNG_TESTS_FAKEIPHELPER_H

#include <cstdint>
#include <string>
#include <vector>

namespace FakeIpHelper {

enum class NextMode {
    Chain,        // the following record, null after the last
    IntoEnd,      // a record that starts inside the buffer but runs past its end
    Wild,         // an address nowhere near the buffer
    BackToFirst,  // the first record again: the list loops
};

struct FakeAdapter
{
    // Raw bytes of Description: at most 132 are written, NUL-terminated only when shorter.
    std::string strDescription;
    std::uint32_t nAddressLength = 6;
    std::vector<std::uint8_t> vecAddress;  // at most 8 bytes written
    NextMode eNext = NextMode::Chain;
};

// Forgets adapters, forced results and the call counter.
void Reset();
void SetAdapters(const std::vector<FakeAdapter>& vecAdapters);

// Forces the result of the next call not yet forced; calls past the forced ones behave
// normally. A forced 111 writes the size that the list needs (or the one set below); a
// forced 0 writes as many whole records as fit, none when not even one fits; any other
// code writes nothing.
void PushResult(std::uint32_t nCode);
// Size that a 111 writes instead of the size needed (0: the size needed).
void SetReportedSize(std::uint32_t nSize);

// SendARP: the addresses (host order) that answer; every other gets no answer. The
// addresses asked, in order (host order), and the source addresses they were asked from.
void SetArpAnswers(const std::vector<std::uint32_t>& vecAnswering);
std::vector<std::uint32_t> ArpAsked();
std::vector<std::uint32_t> ArpAskedFrom();

int CallCount();
// Sizes passed by the calls, in order.
std::vector<std::uint32_t> PassedSizes();

} // namespace FakeIpHelper

#endif
