// A log sink for tests that keeps every formatted line. Built as libLogSink.so in the
// fakes folder; a test that links it directly puts it in place of the real log library.
#ifndef DEVICEENUMMNG_TESTS_CAPTURINGLOGSINK_H
#define DEVICEENUMMNG_TESTS_CAPTURINGLOGSINK_H

#include <string>
#include <vector>

namespace CapturingLogSink {

struct Line
{
    int nLevel;
    std::string strTag;
    std::string strText;
};

std::vector<Line> Lines();
// The formatted texts only.
std::vector<std::string> Texts();
void Clear();

} // namespace CapturingLogSink

#endif
