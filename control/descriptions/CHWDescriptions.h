#pragma once

#include "core/DeviceDescriptionLookup.h"

#include <QString>

#include <pugixml.hpp>

namespace dravon
{

// "0x" and eight hexadecimal digits, upper or lower case; the x is always lower case.
QString FormatClassNumber(uint32_t number, bool upper);

// The folder of the maker's device description files: "Fabrivo/HWIdentification" below
// the first folder of XDG_DATA_DIRS (default /usr/share).
QString descriptionFolder();

// Every description file of the folder merged into one document that is read, never
// changed, by the scan workers.
class CHWDescriptions : public DeviceDescriptionLookup
{
public:
    CHWDescriptions();

    // Merges the "*.xml" files of the description folder; failures end quietly.
    void LoadHWDescriptions();
    // Appends the document element of each "*.xml" file of the folder (no subfolders), in
    // name order; the first file that does not load ends the merge. False when it ended so.
    bool MergeDescriptionFiles(const QString& folder);
    // Appends the document element of one file's bytes; false when they hold no document.
    bool MergeDescription(const QByteArray& bytes);

    bool LookupDisplayName(uint32_t deviceClass, QString& displayName) const override;

    // The number of files merged.
    int mergedFiles() const;

private:
    pugi::xml_document m_document;
    pugi::xml_node m_root;
};

} // namespace dravon
