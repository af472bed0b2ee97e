#pragma once

#include <QString>

#include <cstdint>

namespace dravon
{

// Why a property document gives no configuration request: which property, and what is wrong
// with its value. The texts for the user are made from it where texts are made.
struct V2PropertyRefusal {
    enum class Reason {
        None,
        NotADocument, // does not parse, or holds no Property
        NoValue,      // a property that is sent has no propertyValue
        NotAnAddress, // not four decimal parts of 0 to 255
        NameRule,     // the name breaks a Name of Station rule: nameRuleCode
        UnknownMode,  // not one of validValues
        TooLong,      // the request would exceed its 250 bytes
        ReadOnly,     // the document changes a property the device does not let change
        OtherDevice,  // the document's MAC Address (value) is not the device's (deviceValue)
    };
    Reason reason = Reason::None;
    uint16_t propertyId = 0; // the document's propertyID
    QString propertyName;    // as the property document names it
    QString value;           // the refused text
    QString deviceValue;     // what the device has (ReadOnly, OtherDevice); null when it has none
    int nameRuleCode = 0;
    QString validValues; // choices separated by ';'
};

} // namespace dravon
