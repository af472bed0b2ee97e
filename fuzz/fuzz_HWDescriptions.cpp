// Device description files are whatever the maker's installers left in the data folder: any
// bytes must merge as the XML helper loads them or stop the merge, and a lookup must find what a
// plain walk of the same files finds. The input holds up to four files, separated by a NUL byte.
#include "control/descriptions/CHWDescriptions.h"
#include "xml/CDOMCreator.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace dravon;

namespace
{

constexpr size_t kMaxFiles = 4;
constexpr size_t kMaxLookups = 8;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The display name of the first DeviceClass, in file and document order, whose number is
// written exactly so and that has a display name.
std::optional<std::string> walk(const std::vector<std::unique_ptr<pugi::xml_document>>& files,
                                const std::string& number)
{
    for (const auto& file : files) {
        const pugi::xml_node root = file->document_element();
        if (std::strcmp(root.name(), "HWDescription") != 0)
            continue;
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || std::strcmp(c.name(), "DeviceClass") != 0)
                continue;
            bool matches = false;
            const char* display = nullptr;
            std::set<std::string> names;
            for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
                require(names.insert(a.name()).second); // a loaded file repeats no attribute
                if (std::strcmp(a.name(), "vintrelNumber") == 0 && number == a.value())
                    matches = true;
                if (!display && std::strcmp(a.name(), "displayName") == 0)
                    display = a.value();
            }
            if (matches && display)
                return std::string(display);
        }
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<QByteArray> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= size && pieces.size() < kMaxFiles; ++i) {
        if (i == size || data[i] == 0) {
            pieces.emplace_back(text + start, static_cast<qsizetype>(i - start));
            start = i + 1;
        }
    }

    CHWDescriptions descriptions;
    std::vector<std::unique_ptr<pugi::xml_document>> merged;
    for (const QByteArray& piece : pieces) {
        const bool loaded = descriptions.MergeDescription(piece);
        CDOMCreator creator;
        std::unique_ptr<pugi::xml_document> own;
        require(loaded ==
                (creator.CreateFromBytes(piece, QString(), &own) == S_OK && own->document_element()));
        if (!loaded)
            break; // the first file that does not load ends the merge
        merged.push_back(std::move(own));
    }
    require(descriptions.mergedFiles() == static_cast<int>(merged.size()));

    // The numbers the files name, and a few that no file is likely to name.
    std::set<uint32_t> numbers{0, 1, 0xFFFFFFFFu};
    for (const auto& file : merged) {
        for (const pugi::xpath_node& n : file->select_nodes("//@vintrelNumber")) {
            const std::string value = n.attribute().value();
            if (value.size() == 10 && value.compare(0, 2, "0x") == 0)
                numbers.insert(static_cast<uint32_t>(std::strtoul(value.c_str() + 2, nullptr, 16)));
            if (numbers.size() >= kMaxLookups)
                break;
        }
    }
    for (const uint32_t number : numbers) {
        QString found;
        const bool described = descriptions.LookupDisplayName(number, found);
        std::optional<std::string> expected = walk(merged, FormatClassNumber(number, true).toStdString());
        if (!expected)
            expected = walk(merged, FormatClassNumber(number, false).toStdString());
        require(described == expected.has_value());
        if (described)
            require(found == QString::fromUtf8(expected->c_str()));
    }
    return 0;
}
