// The control as a host gets it: the KelmarCtrl plugin loaded by path, its dispatch surface
// reached by name and its custom interfaces through the factory.
#include "tests/ui/UiTestSupport.h"

#include <kelmar/KelmarPlugin.h>

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class KelmarCtrlPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dravon::test::guiApp();
        ASSERT_TRUE(m_settings.isValid());
        qputenv("DRAVON_SETTINGS_DIR", m_settings.path().toUtf8());
        m_loader.setFileName(QStringLiteral(KELMAR_CTRL_PATH));
        factory = qobject_cast<Kelmar::IKelmarControlFactory*>(m_loader.instance());
        ASSERT_NE(factory, nullptr) << m_loader.errorString().toStdString();
    }
    void TearDown() override { qunsetenv("DRAVON_SETTINGS_DIR"); }

    QTemporaryDir m_settings;
    QPluginLoader m_loader;
    Kelmar::IKelmarControlFactory* factory = nullptr;
};

// Closes the first modal dialog that opens and tells its title.
QString titleOfNextDialog(const std::function<void()>& open)
{
    QString title;
    dravon::test::whenModal<QDialog>([&](QDialog* d) {
        title = d->windowTitle();
        d->reject();
    });
    open();
    return title;
}

TEST_F(KelmarCtrlPlugin, MakesTheControlByItsClassIdWithItsDispatchSurfaceAndInterfaces)
{
    EXPECT_EQ(factory->classId(), QString::fromLatin1(Kelmar::ClassId_Dravon));
    const QJsonObject meta = m_loader.metaData().value(QStringLiteral("MetaData")).toObject();
    EXPECT_EQ(meta.value(QStringLiteral("ClassId")).toString(), factory->classId());

    QWidget host;
    QWidget* control = factory->createControl(&host);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parent(), &host);

    EXPECT_EQ(control->property("UsedProtocols").toUInt(), 0x2u);
    ASSERT_TRUE(control->setProperty("UsedProtocols", 0u));
    EXPECT_EQ(control->property("UsedProtocols").toUInt(), 0u);
    QString version;
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "GetVersion", Q_RETURN_ARG(QString, version)));
    EXPECT_TRUE(version.contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))))
        << version.toStdString();
    bool accepted = false;
    ASSERT_TRUE(
        QMetaObject::invokeMethod(control, "SetLanguage", Q_RETURN_ARG(bool, accepted), Q_ARG(uint, 0x40Cu)));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(titleOfNextDialog([&] { QMetaObject::invokeMethod(control, "ShowDCPConfigDialog"); }),
              "DCP Configuration");
    EXPECT_EQ(titleOfNextDialog([&] { QMetaObject::invokeMethod(control, "AboutBox"); }),
              "About Dravon Control");
    ASSERT_TRUE(
        QMetaObject::invokeMethod(control, "SetLanguage", Q_RETURN_ARG(bool, accepted), Q_ARG(uint, 0x407u)));
    EXPECT_TRUE(accepted);
    EXPECT_EQ(titleOfNextDialog([&] { QMetaObject::invokeMethod(control, "ShowDCPConfigDialog"); }),
              "DCP Konfiguration");
    ASSERT_TRUE(
        QMetaObject::invokeMethod(control, "SetLanguage", Q_RETURN_ARG(bool, accepted), Q_ARG(uint, 0x409u)));

    Kelmar::IKelmarBase* base = factory->kelmarBase(control);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(factory->kelmarBase(&host), nullptr);
    uint32_t used = 77;
    ASSERT_EQ(base->GetUsedProtocols(&used), Kelmar::S_OK);
    EXPECT_EQ(used, 0u);
    Kelmar::IDravonControl2* ctrl = nullptr;
    ASSERT_EQ(base->QueryInterface(Kelmar::IID_IDravonControl2, reinterpret_cast<void**>(&ctrl)),
              Kelmar::S_OK);
    Kelmar::VARIANT_BOOL active = 1;
    ASSERT_EQ(ctrl->IsScanActive(&active), Kelmar::S_OK);
    EXPECT_EQ(active, Kelmar::VARIANT_FALSE);
    // The events are the widget's signals, by name.
    EXPECT_GE(control->metaObject()->indexOfSignal("DeviceSelected(int)"), 0);
    EXPECT_GE(control->metaObject()->indexOfSignal("ScanProgress(uint)"), 0);
}

TEST_F(KelmarCtrlPlugin, ExportDeviceListAsksForAFileAndWritesTheListThere)
{
    QWidget host;
    QWidget* control = factory->createControl(&host);
    ASSERT_NE(control, nullptr);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("plant.csv"));
    QString title;
    dravon::test::whenModal<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        // The name typed where the dialog asks for it, then Enter.
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(file);
        QTest::keyClick(name, Qt::Key_Return);
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(control, "ExportDeviceList"));
    EXPECT_EQ(title, "Export device list");
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << file.toStdString();
    // The export file is UTF-16, little-endian, as the list's CSV text.
    const QByteArray bytes = written.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Idx; Protocol; DeviceType; DeviceName; MACAddress")))
        << text.left(40).toStdString();
}

} // namespace
