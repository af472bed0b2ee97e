#include "control/CDravonCtrl.h"
#include "platform/SettingsStore.h"
#include "strings/Language.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScriptedDevice.h"

#include <QMetaObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace dravon;
using dravon::test::ScriptedDevice;
using Kelmar::VARIANT_FALSE;
using Kelmar::VARIANT_TRUE;

namespace
{

class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::qtApp();
        qputenv(SettingsStore::kDirVariable, m_dir.path().toUtf8());
        qputenv("XDG_DATA_DIRS", m_dir.path().toUtf8());
        SettingsStore::resetProcessStores();
        UsedProtocols() = ProtoDcp;
        backends.scans.startV1 = [this](const TargetRef& w, uint32_t, uint32_t, uint32_t,
                                        std::shared_ptr<const DeviceDescriptionLookup>) {
            window = w;
            return true;
        };
        backends.scans.startDcp = backends.scans.startV1;
        backends.scans.stopV1 = [] { return true; };
        backends.scans.stopDcp = [] { return true; };
        backends.captureAvailable = [this] { return captureWorks; };
        backends.captureProblem = [] { return QStringLiteral("needs CAP_NET_RAW"); };
        backends.startSockets = [this] { return socketError; };
        backends.ports = [] { return std::vector<NetworkConnection>{{"veth0", "test port", true}}; };
        backends.setPortSelected = [this](const QString& name, bool on) {
            selections.push_back({name, on});
            return true;
        };
        previousSink = setMessageSink([this](const QString&, const QString& t) { boxes.push_back(t); });
    }
    void TearDown() override
    {
        setMessageSink(std::move(previousSink));
        (void)SetLanguage(LCID_ENGLISH);
        UsedProtocols() = ProtoDcp;
        qunsetenv(SettingsStore::kDirVariable);
        qunsetenv("XDG_DATA_DIRS");
        SettingsStore::resetProcessStores();
    }

    std::unique_ptr<CDravonCtrl> makeControl(bool withWindow)
    {
        auto c = std::make_unique<CDravonCtrl>(backends);
        if (withWindow) {
            // An EXPECT, since the ASSERT macros return without a value and do not compile in a
            // function that returns one.
            EXPECT_EQ(c->CreateControlWindow(), S_OK);
        }
        return c;
    }

    // Hands the device over in the message a scan would use, but calls dispatch directly. Tests
    // read the row straight after this call, without running an event loop. It needs a control
    // made with its window.
    void addDevice(CDravonCtrl& c, std::unique_ptr<CEthernetBaseDevice> d)
    {
        Message m{WM_DEVICE_FOUND, 0, 0, std::move(d)};
        c.listWindow()->dispatch(m);
    }

    QTemporaryDir m_dir;
    ControlBackends backends;
    TargetRef window;
    bool captureWorks = false;
    int socketError = 0;
    std::vector<std::pair<QString, bool>> selections;
    std::vector<QString> boxes;
    // Message boxes are shown from the event loop, after the handler that asked for them.
    const std::vector<QString>& shownBoxes()
    {
        // Delivers the queued calls of this thread's objects without entering the event loop. The
        // list is never cleared, so its size counts the boxes since the start of the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return boxes;
    }
    MessageSink previousSink;
};

TEST_F(ControlTest, WithoutTheListWindowOnlyTheWindowFreeMethodsWork)
{
    auto c = makeControl(false);
    uint32_t n = 0;
    Kelmar::VARIANT_BOOL active = 0;
    Kelmar::BSTR text;
    EXPECT_EQ(c->devices()->GetCount(&n), OLE_E_NOTRUNNING);
    EXPECT_EQ(c->information()->GetDeviceCount(0, &n), OLE_E_NOTRUNNING);
    EXPECT_EQ(c->information()->GetDeviceListDocument(1, 0, &text), OLE_E_NOTRUNNING);
    EXPECT_EQ(c->control()->StartScan(5000, &n), OLE_E_NOTRUNNING);
    EXPECT_EQ(c->control()->IsScanActive(&active), OLE_E_NOTRUNNING);
    EXPECT_EQ(c->control()->StopScan(), OLE_E_NOTRUNNING);
    EXPECT_EQ(c->control()->Signal(1, 0, &n), OLE_E_NOTRUNNING);
    EXPECT_EQ(c->control()->ShowControlElement(0, VARIANT_TRUE), OLE_E_NOTRUNNING);
    EXPECT_EQ(c->control()->EnableBuiltInMenu(VARIANT_TRUE), OLE_E_NOTRUNNING);

    // From here on come the calls that do work without a window.
    EXPECT_EQ(c->kelmarBase()->GetUsedProtocols(&n), S_OK);
    EXPECT_EQ(c->control()->GetNetworkDevicesList(&text), S_OK);
    EXPECT_NE(text.find(u"<NetworkConnectionsList protocolID=\"2\""), std::u16string::npos);
    EXPECT_EQ(text.find(u"<Connection"), std::u16string::npos); // no capture, no ports
    const Kelmar::BSTR port = u"veth0";
    EXPECT_EQ(c->control()->SelectNetworkDevice(&port, VARIANT_TRUE), S_OK);
    EXPECT_EQ(c->control()->SelectNetworkDevice(nullptr, VARIANT_TRUE), E_FAIL);
    // Two calls but one entry: the null name was refused before it reached the backend.
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].first, "veth0");
    // The pointer check comes first where the interface says so.
    EXPECT_EQ(c->control()->StartScan(5000, nullptr), E_POINTER);
    EXPECT_EQ(c->control()->IsScanActive(nullptr), E_POINTER);
}

TEST_F(ControlTest, StartScanWhileScanningLeavesTheCountInTheResult)
{
    auto c = makeControl(true);
    // Set directly and not through SetUsedProtocols, which would take DCP out again because
    // captureWorks is false.
    UsedProtocols() = ProtoVintrel | ProtoDcp;
    // Starts at a value that no scan count here reaches, so the 0 below proves that the call wrote
    // it.
    uint32_t running = 99;
    ASSERT_EQ(c->control()->StartScan(5000, &running), S_OK);
    EXPECT_EQ(running, 0u);
    // The second call is refused but still fills in the number of running scans: one for Vintrel
    // and one for DCP make 2.
    EXPECT_EQ(c->control()->StartScan(5000, &running), E_ACCESSDENIED);
    EXPECT_EQ(running, 2u);
    Kelmar::VARIANT_BOOL active = 0;
    ASSERT_EQ(c->control()->IsScanActive(&active), S_OK);
    EXPECT_EQ(active, VARIANT_TRUE);
    uint32_t n = 0;
    // Reading the list and signalling a device are both refused for as long as the scan runs.
    EXPECT_EQ(c->devices()->GetCount(&n), E_ACCESSDENIED);
    EXPECT_EQ(c->control()->Signal(1, 0, &n), E_ACCESSDENIED);
    // The document does not wait for the scan.
    Kelmar::BSTR doc;
    EXPECT_EQ(c->information()->GetDeviceListDocument(2, 0, &doc), S_OK);
    EXPECT_EQ(c->listWindow()->scanTimeout(), 5000u);
}

TEST_F(ControlTest, UsedProtocolsWithoutCaptureDropsDcp)
{
    auto c = makeControl(true);
    // DCP is bit 0x2, so 0x7 without it leaves 0x5. The interface method tells its caller by the
    // return code and shows no box; the property below has no return code and shows one.
    EXPECT_EQ(c->kelmarBase()->SetUsedProtocols(0x7), S_DCP_DROPPED);
    EXPECT_EQ(UsedProtocols(), 0x5u);
    EXPECT_TRUE(shownBoxes().empty());

    c->setProperty("UsedProtocols", 0x7u);
    EXPECT_EQ(c->property("UsedProtocols").toUInt(), 0x5u);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_TRUE(shownBoxes()[0].startsWith("Winpcap could not be loaded. DCP will be unavailable!"));
    EXPECT_TRUE(shownBoxes()[0].contains("needs CAP_NET_RAW"));

    captureWorks = true;
    EXPECT_EQ(c->kelmarBase()->SetUsedProtocols(0x7), S_OK);
    EXPECT_EQ(UsedProtocols(), 0x7u);
}

TEST_F(ControlTest, SocketStartFailureIsAnErrorEvent)
{
    auto c = makeControl(true);
    std::vector<uint> errors;
    // The lambda runs during the emit, in this thread, so the code is in the list by the time
    // SetUsedProtocols returns.
    QObject::connect(c.get(), &CDravonCtrl::Error, [&](uint e) { errors.push_back(e); });
    socketError = EACCES;
    // With capture working DCP stays, so the bits that disappear below are due to the sockets
    // alone.
    captureWorks = true;
    // Of 0x3 only 0x2 remains: the Vintrel bit 0x1 goes and DCP is kept. Through the property 0x7
    // also ends as 0x2, since 0x4 goes as well.
    EXPECT_EQ(c->kelmarBase()->SetUsedProtocols(0x3), DRAVON_E_VINTREL_STARTUP);
    EXPECT_EQ(UsedProtocols(), 0x2u);
    EXPECT_EQ(errors, std::vector<uint>{EACCES});
    // The dispatch form tells the user and drops both identification protocols.
    c->setProperty("UsedProtocols", 0x7u);
    EXPECT_EQ(UsedProtocols(), 0x2u);
    ASSERT_EQ(shownBoxes().size(), 1u);
    EXPECT_TRUE(shownBoxes()[0].startsWith("Error during startup.\n "));
}

TEST_F(ControlTest, LanguageThroughBothFaces)
{
    auto c = makeControl(true);
    // A language that is not accepted gives S_FALSE, not an error code, and leaves the current one
    // in place.
    EXPECT_EQ(c->kelmarBase()->SetLanguage(0x40C), S_FALSE);
    EXPECT_EQ(currentLanguage(), LCID_ENGLISH);
    bool accepted = false;
    // The method is looked up by name and argument type at run time, so renaming it or changing
    // its uint parameter would still compile and fail only here. The ASSERT covers the lookup;
    // accepted is the method's own answer.
    ASSERT_TRUE(
        QMetaObject::invokeMethod(c.get(), "SetLanguage", Q_RETURN_ARG(bool, accepted), Q_ARG(uint, 0x407u)));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(c->listWindow()->viewState().rescan.text, "Geräte &suchen");
    EXPECT_EQ(c->kelmarBase()->SetLanguage(0), S_OK);
    EXPECT_EQ(c->listWindow()->viewState().rescan.text, "&Search Devices");
}

TEST_F(ControlTest, ShowControlElementReportsWhetherItWasVisible)
{
    auto c = makeControl(true);
    auto* ctl = c->control();
    // The return code tells the state before the call, whatever was asked for: S_FALSE for hidden,
    // S_OK for visible. The export button starts hidden, so showing it twice gives S_FALSE and
    // then S_OK. An unknown element such as 7 also gives S_FALSE.
    EXPECT_EQ(ctl->ShowControlElement(Kelmar::enButtonExport, VARIANT_TRUE), S_FALSE);
    EXPECT_TRUE(c->listWindow()->viewState().exportButton.visible);
    EXPECT_EQ(c->listWindow()->viewState().exportButton.text, "&Export");
    EXPECT_EQ(ctl->ShowControlElement(Kelmar::enButtonExport, VARIANT_TRUE), S_OK);
    EXPECT_EQ(ctl->ShowControlElement(7, VARIANT_TRUE), S_FALSE);
    EXPECT_EQ(ctl->ShowControlElement(Kelmar::enProgressBar, VARIANT_FALSE), S_OK);
    EXPECT_FALSE(c->listWindow()->showProgress());

    // A hidden element keeps its empty text through a language switch.
    EXPECT_EQ(ctl->ShowControlElement(Kelmar::enButtonScan, VARIANT_FALSE), S_OK);
    EXPECT_TRUE(c->SetLanguage(LCID_GERMAN));
    EXPECT_TRUE(c->listWindow()->viewState().rescan.text.isEmpty());
    EXPECT_EQ(ctl->ShowControlElement(Kelmar::enButtonScan, VARIANT_TRUE), S_FALSE);
    // The text is that of the language in force when the button is shown again, not of the one in
    // which it was hidden.
    EXPECT_EQ(c->listWindow()->viewState().rescan.text, "Geräte &suchen");
    EXPECT_EQ(ctl->ShowControlElement(Kelmar::enGroupFindInList, VARIANT_FALSE), S_OK);
    EXPECT_EQ(ctl->ShowControlElement(Kelmar::enGroupFindInList, VARIANT_FALSE), S_FALSE);
}

TEST_F(ControlTest, GetDeviceForAV1DeviceAndItsPointerChecks)
{
    auto c = makeControl(true);
    auto d = std::make_unique<ScriptedDevice>(Protocol::Vintrel, 7, 0x0A000007);
    // Set on purpose although the mask is expected as 0 below: for this protocol GetDevice does
    // not pass on the mask the device holds.
    d->subnetMask = 0xFFFFFF00;
    d->deviceType = QStringLiteral("Gateway");
    addDevice(*c, std::move(d));

    // The output variables start with values other than the expected ones, so an output that is
    // not written shows up as a failure.
    Kelmar::BSTR mac, type, name = u"unchanged", client;
    uint32_t ip = 0, mask = 1, gateway = 1, protocol = 9;
    int32_t dhcp = 5;
    ASSERT_EQ(c->devices()->GetDevice(0, &mac, &type, &name, &ip, &mask, &gateway, &protocol, &dhcp, &client),
              S_OK);
    EXPECT_EQ(mac, u"00-0E-CF-A1-00-07");
    EXPECT_EQ(type, u"Gateway");
    EXPECT_EQ(name, u"unchanged"); // an empty name leaves the caller's text
    EXPECT_EQ(ip, 0x0A000007u);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(gateway, 0u);
    EXPECT_EQ(protocol, 1u);
    EXPECT_EQ(dhcp, -1);
    // One device in the list makes 0 the only valid index.
    EXPECT_EQ(c->devices()->GetDevice(1, &mac, &type, &name, &ip, &mask, &gateway, &protocol, &dhcp, &client),
              E_INVALIDARG);
    // Index 0 is valid here, so the missing pointer alone is the reason for the refusal.
    EXPECT_EQ(
        c->devices()->GetDevice(0, &mac, &type, &name, &ip, nullptr, &gateway, &protocol, &dhcp, &client),
        E_POINTER);
    EXPECT_EQ(
        c->devices()->GetDevice(0, nullptr, &type, &name, &ip, &mask, &gateway, &protocol, &dhcp, &client),
        E_POINTER);
}

TEST_F(ControlTest, InterfacesAreFoundByTheirIds)
{
    auto c = makeControl(true);
    void* p = nullptr;
    EXPECT_EQ(c->QueryInterface(Kelmar::IID_IDravonControl2, &p), S_OK);
    // With several base interfaces in one object each can have its own address, so the result must
    // be exactly the pointer of the interface asked for. Comparing with the object's own address
    // would be wrong.
    EXPECT_EQ(p, static_cast<void*>(static_cast<Kelmar::IDravonControl2*>(c->control())));
    Kelmar::IDravonDevices* list = nullptr;
    EXPECT_EQ(c->information()->GetDeviceList(&list), S_OK);
    EXPECT_EQ(list, c->devices());
    EXPECT_EQ(list->QueryInterface(Kelmar::IID_IKelmarBase, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(c->kelmarBase()));
    // p still holds the pointer of the successful query above, so the null check afterwards proves
    // that a failed query clears it.
    EXPECT_EQ(c->QueryInterface(Kelmar::DIID__DDravon, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    uint32_t count = 0;
    EXPECT_EQ(c->kelmarBase()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    void* info = &count;
    EXPECT_EQ(c->kelmarBase()->GetTypeInfo(0, 0, &info), S_OK);
    EXPECT_EQ(info, &count); // nothing written: late binding goes through the dispatch interface
}

TEST_F(ControlTest, RequestsGoThroughTheListWindow)
{
    auto c = makeControl(true);
    addDevice(*c, std::make_unique<ScriptedDevice>(Protocol::Dcp, 1, 0x0A000001));
    uint32_t r = 0;
    EXPECT_EQ(c->control()->SetDeviceAddress(2, u"00-0e-cf-a1-00-01", VARIANT_TRUE, 0x0A000063, 0xFFFFFF00, 0,
                                             1000, &r),
              S_OK);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(c->listWindow()->model().text(0, DeviceListModel::ColIp), "10.0.0.99");
    // Another marker value: when no device has the MAC, the result is left as the caller had it.
    r = 77;
    EXPECT_EQ(c->control()->Signal2(u"00-0E-CF-A1-00-02", 0, &r), S_NO_SUCH_DEVICE);
    EXPECT_EQ(r, 77u);
    // Uses the address that was set above. Unlike the unknown MAC, the empty name does write a
    // result, 1, and the reset that follows has to bring it back to 0.
    EXPECT_EQ(c->control()->SetDeviceName(0x0A000063, u"", VARIANT_TRUE, 0, &r), E_INVALIDARG);
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(c->control()->ResetDeviceToFactoryDefault2(u"00-0E-CF-A1-00-01", 0, &r), S_OK);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(c->control()->SetDeviceAddress(2, u"", VARIANT_TRUE, 1, 2, 3, 0, nullptr), E_POINTER);
}

TEST_F(ControlTest, WhatARequestSetTemporarilyIsKnownAsSuchUntilAPermanentSetAndAcrossARescan)
{
    auto c = makeControl(true);
    uint32_t running = 0;
    ASSERT_EQ(c->control()->StartScan(5000, &running), S_OK);
    auto scripted = std::make_unique<ScriptedDevice>(Protocol::Dcp, 1, 0x0A000001);
    scripted->deviceName = QStringLiteral("press-1");
    addDevice(*c, std::move(scripted));
    window.send(WM_SCAN_FINISHED, 0, ScanTagDcp);
    const auto device = [&] { return c->listWindow()->model().device(0); };
    uint32_t r = 0;
    ASSERT_EQ(c->control()->SetDeviceAddress(2, u"00-0E-CF-A1-00-01", VARIANT_FALSE, 0x0A000063, 0xFFFFFF00,
                                             0, 1000, &r),
              S_OK);
    ASSERT_EQ(c->control()->SetDeviceName2(u"00-0E-CF-A1-00-01", u"press-9", VARIANT_FALSE, 1000, &r), S_OK);
    EXPECT_TRUE(device()->addressTemporary);
    EXPECT_TRUE(device()->nameTemporary);

    // The next scan makes a new record of the device: what it still answers stays marked.
    const auto rescan = [&](const char* name, uint32_t ip) {
        ASSERT_EQ(c->control()->StartScan(5000, &running), S_OK);
        auto again = std::make_unique<ScriptedDevice>(Protocol::Dcp, 1, ip);
        again->deviceName = QString::fromLatin1(name);
        addDevice(*c, std::move(again));
        window.send(WM_SCAN_FINISHED, 0, ScanTagDcp);
    };
    rescan("press-9", 0x0A000063);
    EXPECT_TRUE(device()->addressTemporary);
    EXPECT_TRUE(device()->nameTemporary);
    // A device that restarted answers with other values: nothing temporary is left of them.
    rescan("press-1", 0x0A000001);
    EXPECT_FALSE(device()->addressTemporary);
    EXPECT_FALSE(device()->nameTemporary);

    ASSERT_EQ(c->control()->SetDeviceName2(u"00-0E-CF-A1-00-01", u"press-9", VARIANT_FALSE, 1000, &r), S_OK);
    ASSERT_EQ(c->control()->SetDeviceName2(u"00-0E-CF-A1-00-01", u"press-9", VARIANT_TRUE, 1000, &r), S_OK);
    EXPECT_FALSE(device()->nameTemporary);
    rescan("press-9", 0x0A000001);
    EXPECT_FALSE(device()->nameTemporary);
}

} // namespace
