/*
 * Sends the V2 requests and judges their answers on top of BroadcastSend and Receive. Each send
 * method draws a fresh key and returns it through its reference parameter; the caller passes it to
 * the matching receive method, which uses it to recognise answers. The sender address is ignored,
 * so all sockets send identical bytes.
 */
#include "ident/CVintrelV2Protocol.h"

#include "platform/SettingsStore.h"

namespace dravon
{

namespace
{

constexpr std::size_t kIdentifyBuffer = 1500;
constexpr std::size_t kConfigurationBuffer = 1500;
constexpr int kNoRequestBytes = 13;

} // namespace

CVintrelV2Protocol::CVintrelV2Protocol() : m_testMode(readTestMode()) {}

uint32_t CVintrelV2Protocol::readTestMode()
{
    // As text, like the capture ring's size: the same before and after the file is rewritten.
    const auto stored = SettingsStore::machine().text(QStringLiteral("VintrelV2"), QStringLiteral("Test"));
    // A missing entry and text that is no unsigned decimal number both mean 0: " 1 " gives 1,
    // while "-1" or "on" gives 0.
    if (!stored)
        return 0;
    bool ok = false;
    const uint32_t value = stored->trimmed().toUInt(&ok);
    return ok ? value : 0;
}

int CVintrelV2Protocol::SendIdentifyRequestV2(VintrelKey& key)
{
    key = newRequestKey();
    const std::vector<uint8_t> request = buildIdentifyRequestV2(key);
    return BroadcastSend([&](uint32_t) { return request; }, "SendIdentifyRequestV2");
}

int CVintrelV2Protocol::SendConfiguration(const uint8_t* request, std::size_t length, VintrelKey& key)
{
    if (!request || length < kV2HeaderSize)
        return kNoRequestBytes;
    key = newRequestKey();
    std::vector<uint8_t> datagram(request, request + length);
    // Only the copy gets the key, from byte 12 on, so the caller's request stays unchanged and can
    // be sent again under a new key.
    std::copy(key.begin(), key.end(), datagram.begin() + 12);
    return BroadcastSend([&](uint32_t) { return datagram; }, nullptr);
}

int CVintrelV2Protocol::SendSignalV2(const MacAddress& mac, VintrelKey& key)
{
    key = newRequestKey();
    const std::vector<uint8_t> request = buildSignalRequestV2(key, mac);
    return BroadcastSend([&](uint32_t) { return request; }, nullptr);
}

// True when this pass accepted at least one datagram; a later refused one does not undo that.
bool CVintrelV2Protocol::ReceiveIdentifyAnswersV2(std::vector<std::vector<uint8_t>>& answers,
                                                  const VintrelKey& v1Key, const VintrelKey& v2Key,
                                                  int waitMs)
{
    bool accepted = false;
    Receive(
        waitMs, kIdentifyBuffer,
        [&](int, std::span<const uint8_t> datagram) {
            if (collectIdentifyAnswerV2(datagram, v1Key, v2Key, m_testMode != 0, answers))
                accepted = true;
        },
        "VintrelV2");
    return accepted;
}

// The tally lasts for one pass, so separate passes are judged independently. Without an answer,
// result keeps the caller's value.
bool CVintrelV2Protocol::receiveAnswer(uint32_t command, std::size_t bufferSize, const VintrelKey& key,
                                       int waitMs, uint32_t& result)
{
    V2AnswerTally tally(command, key);
    Receive(waitMs, bufferSize, [&](int, std::span<const uint8_t> datagram) { tally.judge(datagram); });
    if (tally.answered())
        result = tally.result();
    return tally.answered();
}

bool CVintrelV2Protocol::ReceiveConfigurationAnswer(const VintrelKey& key, int waitMs, uint32_t& result)
{
    return receiveAnswer(V2ConfigurationAnswer, kConfigurationBuffer, key, waitMs, result);
}

bool CVintrelV2Protocol::ReceiveSignalAnswerV2(const VintrelKey& key, int waitMs, uint32_t& result)
{
    // A larger datagram does not fit the buffer and counts as no answer.
    return receiveAnswer(V2SignalAnswer, kV2SignalAnswerSize, key, waitMs, result);
}

} // namespace dravon
