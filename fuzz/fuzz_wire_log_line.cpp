// SPDX-License-Identifier: GPL-3.0-or-later
// The wire log's reader under any line a CI job's log might hold: it never crashes, and its
// fast way with the writer's own lines reads every line as Qt's JSON reader does, record for
// record and fault for fault.
#include "wire_log_line.h"

#include <QByteArray>

#include <cstdlib>

using namespace drova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : content.split('\n')) {
        if (isBlankLine(line))
            continue;
        WireLogLineError fastError;
        WireLogLineError documentError;
        const auto fast = readWireLogLine(line, fastError);
        const auto document = readWireLogLineByDocument(line, documentError);
        if (fast.has_value() != document.has_value())
            std::abort();
        if (fast && *fast != *document)
            std::abort();
        if (!fast && fastError.fault != documentError.fault)
            std::abort();
    }
    return 0;
}
