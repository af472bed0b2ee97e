#pragma once

#include "core/V2ApplyRules.h"
#include "ident/CEthVintrelDevice.h"
#include "ident/V2PropertyRefusal.h"
#include "ident/VintrelV2Packet.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dravon
{

// A device found by the second generation of the identification protocol: the record of its
// property list and the handle for configuring it from a property document.
class CEthVintrelV2Device : public CEthVintrelDevice
{
public:
    CEthVintrelV2Device();
    ~CEthVintrelV2Device() override;

    [[nodiscard]] HRESULT ShowIpConfigDialog(const DeviceDialogs&, QWidget*) override { return E_NOTIMPL; }
    [[nodiscard]] HRESULT SetIpAddress(uint32_t, uint32_t, const Reply&, bool) override { return E_NOTIMPL; }
    // Starts the V2 signal request; the reply is the device's code, or -1 without answer.
    [[nodiscard]] HRESULT SendSignal(const Reply& reply) override;

    // Starts the V2 scan worker; alsoV1 sends the V1 identify request as well. False (after
    // posting finished with -1) when no thread can be made.
    static bool StartScanThread(TargetRef window, uint32_t foundMessage, uint32_t finishedMessage,
                                bool alsoV1, uint32_t timeoutMs,
                                std::shared_ptr<const DeviceDescriptionLookup> lookup = nullptr);
    // Stops the scan and waits up to 5 s; a scan that does not end in time is abandoned.
    static bool StopScanThread();

    // Builds the request from the property document and starts the configuration worker.
    // A document that gives no request returns its error and starts nothing (no reply).
    [[nodiscard]] HRESULT SetConfiguration(const QString& document, const Reply& reply);
    // Stops the running configuration (its reply is 0x3C000001) and waits up to 4 s; false
    // when the worker did not end in time and was abandoned.
    static bool StopConfiguration();

    // The PropertyList document of the stored records.
    [[nodiscard]] HRESULT GetPropertyDocument(QString* out) const;
    // The request builder: on success configRequest and configRequestLength hold the request.
    // E_FAIL for text that does not parse or holds no Property; E_INVALIDARG for a value that
    // cannot be sent as given, a request above 250 bytes, a read-only property (one the protocol
    // never sends, or one the device flags 0) whose value is not the device's own, and a
    // document whose MAC Address is another device's.
    // The device's own values go unsent when the document leaves them as they are: the name,
    // which may break rules it was never checked by, and a mode that is no valid choice.
    [[nodiscard]] HRESULT BuildConfigurationRequest(const QString& document);
    // The same; a refused document also says which property and why, and addresses receives the
    // address values the request sends, for the checks before it goes out.
    [[nodiscard]] HRESULT BuildConfigurationRequest(const QString& document, V2PropertyRefusal* refusal,
                                                    V2AddressTexts* addresses = nullptr);

    // Fills the record from an identify answer (its stored bytes); 0, the answer's non-zero
    // result code, or -1 for a record list that ends early or holds an unknown ID.
    [[nodiscard]] int32_t fillFromAnswerV2(std::span<const uint8_t> answer,
                                           const DeviceDescriptionLookup* lookup);

    std::vector<VintrelV2Record> propertyRecords;
    std::vector<uint8_t> configRequest;
    uint16_t configRequestLength = 0;
    QString deviceNameText;

private:
    static WorkerSlot& v2ScanWorker();
    static WorkerSlot& configurationWorker();
};

// Texts of the property document.
QString v2ModeText(uint16_t id, uint32_t code); // "OFF", "DHCP", "BOOTP", "DHCP & BOOTP", "not defined"
QString v2ModeChoices(uint16_t id, uint16_t offered);
QString v2FlagText(uint16_t flag); // "Read only" ... ; empty above 3
// "OFF" 0, "DHCP" 1, "BOOTP" 2, any other text 3.
uint16_t v2ModeCode(const QString& text);

} // namespace dravon
