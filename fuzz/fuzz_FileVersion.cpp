// Looks for the version stamp in arbitrary bytes taken as an ELF image, and formats the version of
// this program with the bytes taken as a format.
#include "xml/CFileVersion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

using namespace dravon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<std::string> stamp = FindVersionStamp(std::span<const unsigned char>(data, size));
    if (stamp && stamp->empty()) {
        std::abort();
    }

    static const CFileVersion own = [] {
        CFileVersion version;
        if (!version.ReadModule(CFileVersion::OwnModule())) {
            std::abort();
        }
        return version;
    }();
    const QString format =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)own.FormatFileVersion(format);
    return 0;
}
