/*
 * Turns configuration text into the emulator's device list and run settings. loadConfigFile writes
 * global settings straight into SimConfig and gathers the other lines into one key/value map per
 * [device] group; expandGroup then applies a map to a template device and stamps out numbered
 * copies of it. Each key is offered to a chain of setters, where no value means the key is not
 * theirs, false means a known key with a bad value, and true means taken. Failures travel up as
 * false plus an error text, to which loadConfigFile adds the path.
 */
#include "sim/SimConfig.h"

#include "ident/VintrelV2Packet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace dravon::sim
{

namespace
{

// Carriage returns go along with blanks and tabs, so a file with CRLF line ends parses like one
// with LF. Text made of these characters alone gives an empty string.
std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Writes value on success only, so a caller's default survives a failed parse.
bool parseNumber(const std::string& text, uint32_t& value)
{
    try {
        std::size_t used = 0;
        // Base 0 takes the base from the prefix: "0x10" is 16, "010" is octal 8, "10" is ten. "-1"
        // wraps to a huge number inside stoull, which the 32-bit limit below then rejects.
        const unsigned long long v = std::stoull(text, &used, 0);
        // stoull stops at the first character it cannot use, so comparing the used length with the
        // whole rejects trailing text: "12ab" uses 2 of 4 characters.
        if (used != text.size() || v > 0xFFFFFFFFull)
            return false;
        value = static_cast<uint32_t>(v);
        return true;
    } catch (...) {
        // stoull throws for text without a number, such as an empty value, and for one too large
        // for its type; both become a plain false.
        return false;
    }
}

// Names go into the set as they are read, so an unknown one returns false with those before it
// already added. expandGroup gives up its template device in that case, so the partial set reaches
// no device.
bool parseFaults(const std::string& text, std::set<Fault>& faults)
{
    static const std::map<std::string, Fault> names{{"reject-set", Fault::RejectSet},
                                                    {"no-answer", Fault::NoAnswer},
                                                    {"mute", Fault::Mute},
                                                    {"late", Fault::Late},
                                                    {"duplicate", Fault::Duplicate},
                                                    {"wrong-key", Fault::WrongKey},
                                                    {"bad-magic", Fault::BadMagic},
                                                    {"short", Fault::Short},
                                                    {"service-error", Fault::ServiceError},
                                                    {"malformed", Fault::Malformed},
                                                    {"oversize", Fault::Oversize},
                                                    {"vlan", Fault::Vlan},
                                                    {"keep-value", Fault::KeepValue},
                                                    {"not-supported", Fault::NotSupported},
                                                    {"busy-identify", Fault::BusyIdentify},
                                                    {"late-set", Fault::LateSet},
                                                    {"cut-ip", Fault::CutIp},
                                                    {"no-ip", Fault::NoIp},
                                                    {"error-result", Fault::ErrorResult},
                                                    {"unknown-property", Fault::UnknownProperty},
                                                    {"big-signal", Fault::BigSignal}};
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        item = trim(item);
        // Lets "none" stand for an empty list and tolerates stray commas, as in "late,,vlan".
        if (item.empty() || item == "none")
            continue;
        const auto it = names.find(item);
        if (it == names.end())
            return false;
        faults.insert(it->second);
    }
    return true;
}

// Replaces each "%d" by hand instead of using the pattern as a printf format, so any other '%' in
// a configured name is copied as it stands. "Sim Device %d" with index 3 gives "Sim Device 3".
std::string formatName(const std::string& pattern, unsigned index)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            out += std::to_string(index);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Adds n to the address as one big-endian number, from the last byte backwards, and stops once
// nothing is left to add. 02-00-5E-00-00-FF plus 1: the last byte sums to 0x100 and becomes 00,
// the carry makes the byte before it 01, giving 02-00-5E-00-01-00.
MacAddress addToMac(MacAddress mac, uint32_t n)
{
    for (int i = 5; i >= 0 && n; --i) {
        const uint32_t sum = mac[static_cast<std::size_t>(i)] + (n & 0xFF);
        mac[static_cast<std::size_t>(i)] = static_cast<uint8_t>(sum);
        n = (n >> 8) + (sum >> 8);
    }
    return mac;
}

} // namespace

std::string macText(const MacAddress& m)
{
    // Six pairs of digits and five dashes are 17 characters, plus the terminating null.
    char text[18];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

std::string ipText(uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

bool parseMac(const std::string& text, MacAddress& mac)
{
    unsigned v[6];
    char sep[5];
    // sscanf ignores whatever follows its last conversion, so the length check is what refuses
    // trailing text. The 11 conversions are six bytes and five separators.
    if (text.size() != 17 ||
        std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &v[0], &sep[0], &v[1], &sep[1], &v[2],
                    &sep[2], &v[3], &sep[3], &v[4], &sep[4], &v[5]) != 11)
        return false;
    for (char c : sep)
        if (c != '-' && c != ':')
            return false;
    // Reached after all checks, so mac is untouched when the text is refused.
    for (int i = 0; i < 6; ++i)
        mac[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v[i]);
    return true;
}

bool parseIpv4(const std::string& text, uint32_t& hostOrder)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    // Host order lets expandGroup count addresses up with plain addition.
    hostOrder = ntohl(a.s_addr);
    return true;
}

// A device's text as the config writes it: \xNN is the byte NN, so a test can give a device
// the control bytes a hostile device would send; \\ is a backslash.
std::string deviceText(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // Skipping the second backslash keeps it from starting an escape of its own: two
        // backslashes followed by x41 come out as one backslash and the text x41, not as the
        // letter A.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' &&
                   std::isxdigit(static_cast<unsigned char>(value[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(value[i + 3]))) {
            // Both digits were checked above, so stoi cannot throw here. Since loadConfigFile cuts
            // lines at '#', \x23 is the way to get that character into a name. An escape that fits
            // neither form is copied unchanged.
            out += static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += value[i];
        }
    }
    return out;
}

namespace
{

// The first device of a group before its settings: MAC, serial and address count up from here.
SimDevice groupDefaults()
{
    SimDevice first;
    first.mac = {0x02, 0x00, 0x5E, 0x00, 0x00, 0x01};
    first.serialNumber = 1000;
    first.deviceClass = 100;
    first.name = "Sim Device %d";
    first.ipAddress = 0x0A000064; // 10.0.0.100
    first.subnetMask = 0xFFFFFF00;
    return first;
}

bool parseProtocols(const std::string& value, std::set<std::string>& protocols)
{
    // A SimDevice starts out with v1, so without the clear "dcp" would mean v1 and dcp together.
    protocols.clear();
    std::stringstream list(value);
    std::string item;
    while (std::getline(list, item, ','))
        if (!trim(item).empty())
            protocols.insert(trim(item));
    // all_of is true for an empty set, hence the separate check that at least one protocol was
    // named.
    return !protocols.empty() && std::all_of(protocols.begin(), protocols.end(), [](const std::string& p) {
        return p == "v1" || p == "v2" || p == "dcp";
    });
}

bool parseDhcpMode(const std::string& value, DhcpMode& mode)
{
    static const std::map<std::string, DhcpMode> modes{{"none", DhcpMode::None},
                                                       {"mac", DhcpMode::ByMac},
                                                       {"name", DhcpMode::ByName},
                                                       {"client-id", DhcpMode::ByClientId}};
    const auto it = modes.find(value);
    if (it == modes.end())
        return false;
    mode = it->second;
    return true;
}

bool parseReadOnly(const std::string& value, std::set<uint16_t>& readOnly)
{
    static const std::map<std::string, uint16_t> properties{
        {"ip", V2PropIpAddress},    {"mask", V2PropSubnetMask},
        {"gateway", V2PropGateway}, {"config-mode", V2PropConfigurationMode},
        {"name", V2PropDeviceName}, {"dhcp-server", V2PropDhcpServer}};
    std::stringstream list(value);
    std::string item;
    bool ok = true;
    // Unlike parseFaults, an empty item between commas is an error here, as it matches no
    // property. An empty value yields no items at all and is accepted, leaving every property
    // writable.
    while (ok && std::getline(list, item, ',')) {
        const auto it = properties.find(trim(item));
        ok = it != properties.end();
        if (ok)
            readOnly.insert(it->second);
    }
    return ok;
}

// The settings every protocol knows; no value: not one of them.
std::optional<bool> applyCommonSetting(const std::string& key, const std::string& value, uint32_t& count,
                                       SimDevice& first)
{
    if (key == "count")
        return parseNumber(value, count);
    if (key == "mac")
        return parseMac(value, first.mac);
    if (key == "serial")
        return parseNumber(value, first.serialNumber);
    if (key == "class")
        return parseNumber(value, first.deviceClass);
    if (key == "reference-id")
        return parseNumber(value, first.referenceId);
    if (key == "name") {
        first.name = deviceText(value);
        return true;
    }
    if (key == "ip")
        return parseIpv4(value, first.ipAddress);
    if (key == "mask")
        return parseIpv4(value, first.subnetMask);
    // The assignment runs for a valid word only. The comma operator then yields true, because the
    // assigned value itself is false for "broadcast" and would read as a bad value.
    if (key == "answer")
        return (value == "broadcast" || value == "unicast") && ((first.unicast = value == "unicast"), true);
    if (key == "fault")
        return parseFaults(value, first.faults);
    if (key == "late-ms") {
        uint32_t ms = 0;
        const bool ok = parseNumber(value, ms);
        first.lateMs = static_cast<int>(ms);
        return ok;
    }
    if (key == "interface") {
        first.interfaceName = value;
        return true;
    }
    return std::nullopt;
}

// The DCP identity's numbers: the two IDs take 16 bits, the role and the block errors 8.
std::optional<bool> applyDcpNumber(const std::string& key, const std::string& value, SimDevice& first)
{
    // Foreign keys must leave before the number is parsed; otherwise they would be reported as bad
    // values instead of passing on to applyV2Setting.
    if (key != "vendor-id" && key != "device-id" && key != "role" && key != "block-error" &&
        key != "ip-block-error")
        return std::nullopt;
    uint32_t n = 0;
    // The limit depends on the key: "vendor-id = 256" is fine, "role = 256" is not. The field
    // below is assigned even when the check fails, cut to its width, but the false result makes
    // expandGroup drop the template.
    const bool ok =
        parseNumber(value, n) && n <= (key == "vendor-id" || key == "device-id" ? 0xFFFFu : 0xFFu);
    if (key == "vendor-id")
        first.vendorId = static_cast<uint16_t>(n);
    else if (key == "device-id")
        first.deviceId = static_cast<uint16_t>(n);
    else if (key == "role")
        first.role = static_cast<uint8_t>(n);
    else if (key == "ip-block-error")
        first.ipBlockError = static_cast<uint8_t>(n);
    else
        first.blockError = static_cast<uint8_t>(n);
    return ok;
}

std::optional<bool> applyDcpSetting(const std::string& key, const std::string& value, SimDevice& first)
{
    if (key == "station-name") {
        first.stationName = deviceText(value);
        return true;
    }
    if (key == "station-type") {
        first.stationType = deviceText(value);
        return true;
    }
    if (key == "gateway")
        return parseIpv4(value, first.gateway);
    if (key == "ip-by-dhcp")
        return (value == "0" || value == "1") && ((first.ipByDhcp = value == "1"), true);
    if (key == "dhcp")
        return parseDhcpMode(value, first.dhcp);
    if (key == "client-id") {
        first.clientId = value;
        return true;
    }
    return applyDcpNumber(key, value, first);
}

std::optional<bool> applyV2Setting(const std::string& key, const std::string& value, SimDevice& first)
{
    if (key == "config-mode" || key == "dhcp-server" || key == "config-modes" || key == "dhcp-server-modes") {
        uint32_t n = 0;
        // config-mode is stored in 8 bits, the other three in 16, so the limit has to follow the
        // field's type.
        const bool ok = parseNumber(value, n) && n <= (key == "config-mode" ? 0xFFu : 0xFFFFu);
        if (key == "config-mode")
            first.configMode = static_cast<uint8_t>(n);
        else if (key == "dhcp-server")
            first.dhcpServerMode = static_cast<uint16_t>(n);
        else if (key == "config-modes")
            first.configModesOffered = static_cast<uint16_t>(n);
        else
            first.dhcpServerOffered = static_cast<uint16_t>(n);
        return ok;
    }
    if (key == "read-only")
        return parseReadOnly(value, first.readOnlyV2);
    if (key == "config-result")
        return parseNumber(value, first.configResult);
    return std::nullopt;
}

// One setting of a group; false with the error set for a key or value it cannot take.
bool applyGroupSetting(const std::string& key, const std::string& value, uint32_t& count, SimDevice& first,
                       std::string& error)
{
    // Handled ahead of the chain so that its error can list the accepted names.
    if (key == "protocols") {
        if (parseProtocols(value, first.protocols))
            return true;
        error = "protocols: a comma list of v1, v2 and dcp";
        return false;
    }
    // The tests on ok ask whether a setter knew the key, not whether the value was good. A false
    // result therefore ends the chain too, and is told apart from an unknown key further down.
    std::optional<bool> ok = applyCommonSetting(key, value, count, first);
    if (!ok)
        ok = applyDcpSetting(key, value, first);
    if (!ok)
        ok = applyV2Setting(key, value, first);
    if (!ok) {
        error = "unknown device setting '" + key + "'";
        return false;
    }
    if (!*ok) {
        error = "bad value '" + value + "' for '" + key + "'";
        return false;
    }
    return true;
}

} // namespace

// Appends to out, and does so after every setting has been accepted, so a refused group adds no
// devices.
bool expandGroup(const std::map<std::string, std::string>& group, std::vector<SimDevice>& out,
                 std::string& error)
{
    uint32_t count = 1;
    SimDevice first = groupDefaults();
    // The map hands out keys in alphabetical order, not in the order of the file, so a setter must
    // not rely on another key having been applied before it.
    for (const auto& [key, value] : group)
        if (!applyGroupSetting(key, value, count, first, error))
            return false;
    // Exactly 100000 is still allowed; a count of 0 passes and adds nothing.
    if (count > 100000) {
        error = "count above 100000";
        return false;
    }
    const std::string pattern = first.name;
    const std::string stationPattern = first.stationName;
    for (uint32_t i = 0; i < count; ++i) {
        SimDevice d = first;
        d.mac = addToMac(first.mac, i);
        d.serialNumber = first.serialNumber + i;
        // 0.0.0.0 stays 0.0.0.0: such a device has no address to count up.
        d.ipAddress = first.ipAddress ? first.ipAddress + i : 0;
        // Names count from 1 while the offsets above count from 0. deviceText has already run on
        // the pattern, so a "%d" spelled with \x25 is replaced as well.
        d.name = formatName(pattern, i + 1);
        d.stationName = formatName(stationPattern, i + 1);
        out.push_back(std::move(d));
    }
    return true;
}

// Works in two passes: all lines are read first, then the groups are expanded. Global settings are
// stored during the first pass, so config may be partly filled when false is returned.
bool loadConfigFile(const std::string& path, SimConfig& config, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<std::map<std::string, std::string>> groups;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The cut comes before trimming, so blanks in front of a comment vanish too. A '#' inside
        // a value also starts a comment.
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        if (line == "[device]") {
            // An empty group is valid and expands to one device with the defaults.
            groups.emplace_back();
            continue;
        }
        // Splitting at the first '=' lets a value contain further ones.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            error = path + ":" + std::to_string(number) + ": expected 'key = value' or [device]";
            return false;
        }
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        // Until the first [device] line there is no group to fill, so keys are global. "interface"
        // exists in both places: here it adds to the served interfaces, in a group it binds the
        // devices to one.
        if (groups.empty()) {
            if (key == "spread-ms" || key == "burst-ms") {
                uint32_t ms = 0;
                // "-1" fails here, so the burst default of -1, meaning the request's own
                // ResponseDelay, is kept by leaving burst-ms out.
                if (!parseNumber(value, ms) || ms > 60000) {
                    error = path + ":" + std::to_string(number) + ": bad " + key;
                    return false;
                }
                (key == "spread-ms" ? config.spreadMs : config.burstMs) = static_cast<int>(ms);
            } else if (key == "interface") {
                config.interfaces.push_back(value);
            } else if (key == "log-get" && (value == "yes" || value == "no")) {
                config.logGets = value == "yes";
            } else if (key == "identify-delay" && (value == "even" || value == "random")) {
                config.randomDelay = value == "random";
            } else if (key == "log-qualifier" && (value == "yes" || value == "no")) {
                config.logQualifiers = value == "yes";
            } else {
                error = path + ":" + std::to_string(number) + ": '" + key + "' belongs into a [device] group";
                return false;
            }
            continue;
        }
        // A key repeated within a group replaces the earlier value. Nothing is checked until
        // expandGroup runs, which is why errors from there carry the path but no line number.
        groups.back()[key] = value;
    }
    // Groups expand in file order into one list, so devices of earlier groups stay in
    // config.devices when a later group fails.
    for (const auto& g : groups)
        if (!expandGroup(g, config.devices, error)) {
            error = path + ": " + error;
            return false;
        }
    return true;
}

} // namespace dravon::sim
