#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dravon
{

// Reads the version that the build stamps into a module. Linux modules have no version resource;
// instead every module that carries this code holds an ELF note (owner "Dravon", type 1) whose
// descriptor is the version text, e.g. "1.4.0". A file without that note has no version.
class CFileVersion
{
public:
    // An address inside the module that carries this code, for ReadModule.
    static const void* OwnModule();

    // Reads the module that holds `addressInModule` (the running program for nullptr); false when
    // its file cannot be found, otherwise ReadFile.
    [[nodiscard]] bool ReadModule(const void* addressInModule);
    // True when the file is readable and carries a version stamp. Drops what was read before.
    [[nodiscard]] bool ReadFile(const QString& path);

    // The version numbers formatted with a printf-like format that receives major, minor, build and
    // revision as unsigned numbers; conversions %u %d %i %x %X %o with the flags 0 and - and a
    // width, and %%. "(n/a)" when nothing was read or the stamp is not 1 to 4 dotted numbers up to
    // 65535 (a suffix after - or + is allowed); empty for a format with other conversions.
    QString FormatFileVersion(const QString& format) const;

    // The stamp as read; empty when nothing was read.
    const std::string& GetVersionText() const { return m_versionBlock; }

private:
    std::optional<std::array<uint16_t, 4>> FixedFileVersion() const;

    std::string m_versionBlock;
};

// The version stamp in an ELF image in this machine's class and byte order; none when the image
// is no such ELF file, holds no stamp or is cut short.
[[nodiscard]] std::optional<std::string> FindVersionStamp(std::span<const unsigned char> image);

} // namespace dravon
