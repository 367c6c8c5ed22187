#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "support/within.h"
#include "user_settings.h"

namespace {

class UserSettingsTest : public ::testing::Test {
  protected:
    QString path(const QString& name = QStringLiteral("sub/settings.yaml")) const {
        return QDir(dir_.path()).filePath(name);
    }
    static ::testing::AssertionResult write_file(const QString& file_path,
                                                 const QByteArray& content) {
        QDir().mkpath(QFileInfo(file_path).absolutePath());
        QFile file(file_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return ::testing::AssertionFailure() << "cannot write " << file_path.toStdString();
        return ::testing::AssertionSuccess();
    }
    static QByteArray read_file(const QString& file_path) {
        QFile file(file_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void remember(UserSettings& s) {
        s.set_if_ip_address("192.168.0.10");
        s.set_lo_ip_address("1234");
        s.set_xmu_ip_address("xmu-bench.local");
    }

    QTemporaryDir dir_;
};

TEST_F(UserSettingsTest, FirstStartHasNoFileAndNoAddresses) {
    UserSettings s(path());
    EXPECT_FALSE(s.exists());
    EXPECT_FALSE(s.if_ip_address());
    EXPECT_FALSE(s.lo_ip_address());
    EXPECT_FALSE(s.xmu_ip_address());
}

TEST_F(UserSettingsTest, SavedAddressesReadBackAsTheSameTexts) {
    UserSettings s(path());
    remember(s);
    ASSERT_TRUE(s.save());  // creates the missing folder too

    const YAML::Node file = YAML::Load(read_file(path()).toStdString());
    ASSERT_TRUE(file.IsMap());
    EXPECT_EQ(file.size(), 3u);
    // An address that looks like a number is written as text.
    EXPECT_NE(read_file(path()).indexOf("\"1234\""), -1) << read_file(path()).toStdString();

    UserSettings again(path());
    EXPECT_TRUE(again.exists());
    EXPECT_EQ(again.if_ip_address(), "192.168.0.10");
    EXPECT_EQ(again.lo_ip_address(), "1234");
    EXPECT_EQ(again.xmu_ip_address(), "xmu-bench.local");
}

// A file made by hand reads as its next save writes it, and the settings read after that save
// are the settings saved: an address that is not UTF-8 text (it could not be written back as
// it was read) is left out, and a key written twice counts with its last value.
TEST_F(UserSettingsTest, AHandMadeFileReadsAsItsSaveWritesIt) {
    const struct {
        const char* name;
        QByteArray file;
        std::optional<std::string> if_address, xmu_address;
    } cases[] = {
        {"not UTF-8",
         "if ip address: \"192.168.1.20\"\nxmu ip address: \"[fe80::1]:5\xcf"
         "25\"\n",
         "192.168.1.20", std::nullopt},
        {"key twice",
         "if ip address: \"192.168.1.20\"\nxmu ip address: \"192.168.1.30\"\n"
         "if ip address: \"192.168.1.21\"\n",
         "192.168.1.21", "192.168.1.30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(path(), c.file));
        UserSettings s(path());
        EXPECT_EQ(s.if_ip_address(), c.if_address);
        EXPECT_EQ(s.xmu_ip_address(), c.xmu_address);
        ASSERT_TRUE(s.save());
        const UserSettings again(path());
        EXPECT_EQ(again.if_ip_address(), c.if_address);
        EXPECT_EQ(again.xmu_ip_address(), c.xmu_address);
    }
}

TEST_F(UserSettingsTest, UnknownKeysSurviveASave) {
    ASSERT_TRUE(
        write_file(path(), "if ip address: 10.0.0.1\nnote: \"kept by hand\"\nlimits: [1, 2]\n"));
    UserSettings s(path());
    EXPECT_EQ(s.if_ip_address(), "10.0.0.1");
    EXPECT_FALSE(s.lo_ip_address());  // a missing key reads as no value
    remember(s);
    ASSERT_TRUE(s.save());
    const YAML::Node file = YAML::Load(read_file(path()).toStdString());
    EXPECT_EQ(file["note"].as<std::string>(), "kept by hand");
    EXPECT_EQ(file["limits"].size(), 2u);
    EXPECT_EQ(file.size(), 5u);
}

struct BadFileCase {
    const char* name;
    QByteArray content;
    bool keeps_backup;
};

class UserSettingsBadFile : public UserSettingsTest,
                            public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(UserSettingsBadFile, GivesNoAddressesAndIsReplacedByTheNextSave) {
    const auto& c = GetParam();
    ASSERT_TRUE(write_file(path(), c.content));
    UserSettings s(path());
    EXPECT_TRUE(s.exists());
    EXPECT_FALSE(s.if_ip_address());
    EXPECT_FALSE(s.xmu_ip_address());

    remember(s);
    ASSERT_TRUE(s.save());
    EXPECT_EQ(UserSettings(path()).xmu_ip_address(), "xmu-bench.local");
    const QString backup = path() + QStringLiteral(".bak");
    EXPECT_EQ(QFile::exists(backup), c.keeps_backup);
    if (c.keeps_backup) {
        EXPECT_EQ(read_file(backup), c.content);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UserSettingsBadFile,
                         ::testing::Values(BadFileCase{"empty", "", false},
                                           BadFileCase{"only_comments", "# nothing here\n", false},
                                           BadFileCase{"not_yaml", "if ip address: [unclosed\n",
                                                       true},
                                           BadFileCase{"a_list", "- 10.0.0.1\n- 10.0.0.2\n", true},
                                           BadFileCase{"a_number", "42\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserSettingsTest, KeptValueOfNestedAliasesIsNotWrittenOutInFull) {
    // Nine levels of ten aliases each: 10^9 scalars if written out.
    QByteArray text =
        "if ip address: 10.0.0.1\nlo ip address: \"5025\"\nxmu ip address: xmu\n"
        "laughs:\n  l0: &l0 [ha, ha, ha, ha, ha, ha, ha, ha, ha, ha]\n";
    for (int level = 1; level <= 9; ++level) {
        const QByteArray alias = "*l" + QByteArray::number(level - 1);
        text +=
            "  l" + QByteArray::number(level) + ": &l" + QByteArray::number(level) + " [" + alias;
        for (int i = 1; i < 10; ++i) text += ", " + alias;
        text += "]\n";
    }
    text += "note: kept\n";
    ASSERT_TRUE(write_file(path(), text));
    UserSettings s(path());
    ASSERT_EQ(s.if_ip_address(), "10.0.0.1");

    ::testing::internal::CaptureStderr();
    const bool saved = s.save();
    const std::string warning = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved);
    EXPECT_LT(QFileInfo(path()).size(), 8192);
    EXPECT_NE(warning.find("'laughs'"), std::string::npos) << warning;
    UserSettings again(path());
    EXPECT_EQ(again.if_ip_address(), "10.0.0.1");
    EXPECT_EQ(again.lo_ip_address(), "5025");
    EXPECT_EQ(again.xmu_ip_address(), "xmu");
    EXPECT_EQ(again.settings()["note"].as<std::string>(), "kept");
}

TEST_F(UserSettingsTest, KeptValuesTogetherStayWithinTheBound) {
    // Each value is small, but every one of them stands for the same 2 kB list.
    QByteArray text = "if ip address: 10.0.0.1\nbig: &big [";
    for (int i = 0; i < 100; ++i)
        text += QByteArray(i ? ", " : "") + "item" + QByteArray::number(i);
    text += "]\n";
    for (int i = 0; i < 200; ++i) text += "copy" + QByteArray::number(i) + ": *big\n";
    ASSERT_TRUE(write_file(path(), text));
    UserSettings s(path());
    remember(s);
    ::testing::internal::CaptureStderr();
    const bool saved = s.save();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved);
    EXPECT_LT(QFileInfo(path()).size(), 8192);
    EXPECT_EQ(UserSettings(path()).xmu_ip_address(), "xmu-bench.local");
}

#ifdef Q_OS_UNIX
TEST_F(UserSettingsTest, FifoInPlaceOfTheFileIsNeitherReadNorWritten) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    ::testing::internal::CaptureStderr();
    // Whether an address was read, and whether the save went through.
    const auto outcome = within<std::pair<bool, bool>>(5000, [file = path()] {
        UserSettings s(file);
        const bool any = s.if_ip_address() || s.lo_ip_address() || s.xmu_ip_address();
        remember(s);
        return std::make_pair(any, s.save());
    });
    const std::string warning = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome) << "blocked on a FIFO";
    EXPECT_FALSE(outcome->first);
    EXPECT_FALSE(outcome->second);
    EXPECT_NE(warning.find("settings.yaml"), std::string::npos) << warning;
    const QFileInfo still(path());
    EXPECT_TRUE(still.exists() && !still.isFile());
}
#endif

TEST_F(UserSettingsTest, SaveWithEmptyMapDeletesTheFile) {
    ASSERT_TRUE(write_file(path(), "if ip address: 10.0.0.1\n"));
    UserSettings s(path());
    s.clear();
    EXPECT_FALSE(s.exists());
    ASSERT_TRUE(write_file(path(), "{}\n"));
    UserSettings empty(path());
    EXPECT_TRUE(empty.save());
    EXPECT_FALSE(empty.exists());
}

TEST_F(UserSettingsTest, SaveFailsWhereTheFolderCannotBeMade) {
    ASSERT_TRUE(write_file(path(QStringLiteral("blocker")), "a file, not a folder"));
    UserSettings s(path(QStringLiteral("blocker/settings.yaml")));
    remember(s);
    EXPECT_FALSE(s.save());
    EXPECT_EQ(s.if_ip_address(), "192.168.0.10");  // the map keeps the new values
}

// A session on the simulated bench remembers its made-up addresses in a file of its own: the
// real file, which the next real session and xmu-ctl read, stays as it was to the byte.
class SettingsSessions : public UserSettingsTest {
  protected:
    void SetUp() override {
        saved_home_ = qgetenv("XDG_DATA_HOME");
        had_home_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
    }
    void TearDown() override {
        use_settings_session(SettingsSession::real);
        if (had_home_)
            qputenv("XDG_DATA_HOME", saved_home_);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QByteArray saved_home_;
    bool had_home_ = false;
};

TEST_F(SettingsSessions, DebugSessionLeavesTheRealFileByteForByte) {
    const QString real = settings_filename(SettingsSession::real);
    const QString debug = settings_filename(SettingsSession::debug);
    EXPECT_TRUE(real.startsWith(dir_.path()));
    EXPECT_EQ(QFileInfo(debug).dir(), QFileInfo(real).dir());
    EXPECT_NE(debug, real);
    // Hand-written, with a comment and an order a save would not keep.
    const QByteArray original =
        "# the lab bench\nxmu ip address: xmu.lab\nif ip address: \"10.0.0.1\"\n";
    ASSERT_TRUE(write_file(real, original));

    use_settings_session(SettingsSession::debug);
    EXPECT_EQ(settings_session(), SettingsSession::debug);
    EXPECT_EQ(user_settings().filename(), debug);
    EXPECT_FALSE(user_settings().if_ip_address());  // the real addresses are not the debug ones
    user_settings().set_if_ip_address("127.0.0.1");
    user_settings().set_xmu_ip_address("127.0.0.1:5027");
    ASSERT_TRUE(user_settings().save());
    // What a later debug session, or xmu-ctl --debug, reads.
    EXPECT_EQ(UserSettings().xmu_ip_address(), "127.0.0.1:5027");
    EXPECT_EQ(read_file(real), original);

    // Forgetting them (a failed connection) does not touch the real file either.
    user_settings().clear();
    EXPECT_FALSE(QFileInfo::exists(debug));
    EXPECT_EQ(read_file(real), original);

    use_settings_session(SettingsSession::real);
    EXPECT_EQ(user_settings().filename(), real);
    EXPECT_EQ(user_settings().if_ip_address(), "10.0.0.1");
    EXPECT_EQ(UserSettings().xmu_ip_address(), "xmu.lab");
}

TEST(Keys, Texts) {
    EXPECT_EQ(to_str(Keys::if_ip_address), "if ip address");
    EXPECT_EQ(to_str(Keys::lo_ip_address), "lo ip address");
    EXPECT_EQ(to_str(Keys::xmu_ip_address), "xmu ip address");
}

}  // namespace

namespace {

// Every key of the program's own, addresses with their ports and cable files alike, reads back
// as written, and is written whatever other keys the file keeps.
TEST(UserSettingsKeys, EveryOwnKeyReadsBackAsWritten) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("settings.yaml"));
    {
        QFile big(file);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Kept values that fill the budget for others: the own keys are written all the same.
        big.write("note: \"" + QByteArray(5000, 'x') + "\"\n");
    }
    UserSettings s(file);
    for (const Keys key : all_keys())
        s.set(key, to_str(key) == "xmu ip address" ? "[fe80::1]:5026" : "/lab/" + to_str(key));
    ASSERT_TRUE(s.save());
    const UserSettings again(file);
    for (const Keys key : all_keys())
        EXPECT_EQ(again.get(key),
                  to_str(key) == "xmu ip address" ? "[fe80::1]:5026" : "/lab/" + to_str(key))
            << to_str(key);
    EXPECT_EQ(again.xmu_ip_address(), "[fe80::1]:5026");
}

}  // namespace
