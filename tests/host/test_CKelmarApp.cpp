#include "HostTestSupport.h"
#include "host/CKelmarApp.h"
#include "host/CKelmarDlg.h"
#include "host/HostResources.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

using namespace dravon;

namespace
{

struct Start {
    const char* name;
    QStringList args;
    const char* storedLanguage; // nullptr: none stored
    uint32_t userDefault;
    uint32_t language;
    std::optional<uint32_t> storedAfter; // nullopt: still no value
};

// Test names carry the case; the listing needs no bytes.
void PrintTo(const Start& c, std::ostream* out)
{
    *out << c.name;
}

class StartLanguage : public testing::TestWithParam<Start>
{
};

TEST_P(StartLanguage, ComesFromTheOptionOrTheSettingsAndIsStoredOnlyWithoutTheOption)
{
    test::FakeInstall install;
    test::MessageRecorder messages;
    SettingsStore settings(install.settingsFile());
    if (GetParam().storedLanguage != nullptr)
        settings.setValue(QStringLiteral("Settings"), QStringLiteral("Language"),
                          QString::fromLatin1(GetParam().storedLanguage));
    {
        CKelmarApp app({install.programFile(), GetParam().userDefault, &settings, false});
        ASSERT_TRUE(app.InitInstance(GetParam().args)) << messages.texts.join(u'\n').toStdString();
        EXPECT_EQ(app.language(), GetParam().language);
        EXPECT_EQ(app.mainDialog()->language(), GetParam().language);
        EXPECT_EQ(app.mainDialog()->menuId(), GetParam().language == LCID_HOST_GERMAN ? 2100u : 1100u);
        app.ExitInstance();
    }
    const QVariant stored =
        QSettings(install.settingsFile(), QSettings::IniFormat).value("Settings/Language");
    if (GetParam().storedAfter) {
        EXPECT_EQ(stored.toString(), QString::number(*GetParam().storedAfter));
    } else if (GetParam().storedLanguage != nullptr) {
        EXPECT_EQ(stored.toString(), QString::fromLatin1(GetParam().storedLanguage));
    } else {
        EXPECT_FALSE(stored.isValid());
    }
    EXPECT_TRUE(messages.texts.isEmpty());
}

const Start kStarts[] = {
    {"Option1031LeavesStoredEnglish", {"/I1031"}, "1033", 1033, LCID_HOST_GERMAN, std::nullopt},
    {"Option2055IsEnglish", {"-i2055"}, "1031", 1031, LCID_HOST_ENGLISH, std::nullopt},
    {"OptionAloneGermanUser", {"-I"}, nullptr, 1031, LCID_HOST_GERMAN, std::nullopt},
    {"OptionAloneSwissUser", {"/i"}, nullptr, 2055, LCID_HOST_ENGLISH, std::nullopt},
    {"NothingStoredGermanUser", {}, nullptr, 1031, LCID_HOST_GERMAN, 1031},
    {"NothingStoredSwissUser", {}, nullptr, 2055, LCID_HOST_ENGLISH, 1033},
    {"StoredGerman", {}, "1031", 1033, LCID_HOST_GERMAN, 1031},
    {"StoredAustrianIsEnglish", {}, "3079", 1031, LCID_HOST_ENGLISH, 1033},
    {"StoredGarbageTakesTheUserDefault", {}, "deutsch", 1031, LCID_HOST_GERMAN, 1031},
    {"OtherParametersIgnored", {"devices.csv", "/x"}, "1031", 1033, LCID_HOST_GERMAN, 1031},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartLanguage, testing::ValuesIn(kStarts),
                         [](const testing::TestParamInfo<Start>& row) { return row.param.name; });

TEST(KelmarApp, QuitAndTheCloseBoxEndTheProgramTheSameWay)
{
    for (const bool quit : {true, false}) {
        test::FakeInstall install;
        test::MessageRecorder messages;
        SettingsStore settings(install.settingsFile());
        CKelmarApp app({install.programFile(), 1033, &settings, false});
        int result = -1;
        QTimer::singleShot(0, [&] {
            CKelmarDlg* dialog = app.mainDialog();
            result = dialog->isVisible() ? 0 : -2;
            dialog->commandAction(ID_PROTOCOL_DCP)->trigger();
            dialog->commandAction(ID_LANGUAGE_GERMAN)->trigger();
            if (quit)
                dialog->commandAction(ID_QUIT)->trigger();
            else
                dialog->close();
        });
        EXPECT_EQ(app.Run({}), 0) << quit;
        EXPECT_EQ(result, 0) << "the main window was shown while the program ran";
        EXPECT_EQ(app.mainDialog(), nullptr);
        QSettings stored(install.settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(stored.value("Settings/ProtocolFilter").toUInt(), 1u) << quit;
        EXPECT_EQ(stored.value("Settings/Language").toUInt(), LCID_HOST_GERMAN) << quit;
        EXPECT_TRUE(messages.texts.isEmpty());
    }
}

TEST(KelmarApp, AMissingControlEndsTheProgramWithAMessageNamingTheFile)
{
    const struct {
        QStringList args;
        const char* start;
    } cases[] = {
        {{}, "The Dravon control could not be loaded."},
        {{"/I1031"}, "Das Dravon-Steuerelement konnte nicht geladen werden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        test::FakeInstall install(QStringLiteral("../../lib/dravon/libKelmarCtrl.so"));
        test::MessageRecorder messages;
        SettingsStore settings(install.settingsFile());
        CKelmarApp app({install.programFile(), 1033, &settings, false});
        EXPECT_EQ(app.Run(c.args), 1);
        ASSERT_EQ(messages.texts.size(), 1);
        const QString expectedFile =
            QDir::cleanPath(install.path(QStringLiteral("lib/dravon/libKelmarCtrl.so")));
        EXPECT_TRUE(messages.texts[0].startsWith(QString::fromUtf8(c.start)))
            << messages.texts[0].toStdString();
        EXPECT_TRUE(messages.texts[0].contains(expectedFile + u':')) << messages.texts[0].toStdString();
        EXPECT_EQ(app.mainDialog(), nullptr);
        EXPECT_FALSE(QFile::exists(install.settingsFile())) << "nothing was chosen, nothing is stored";
    }
}

TEST(KelmarApp, WithoutItsOwnPathTheProgramSaysSo)
{
    test::FakeInstall install;
    test::MessageRecorder messages;
    SettingsStore settings(install.settingsFile());
    CKelmarApp app({QString(), 1033, &settings, false});
    EXPECT_EQ(app.Run({}), 1);
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Error reading program path information!")});
}

} // namespace
