// SPDX-License-Identifier: MIT
// The real program on a private session bus (dbus-run-session): MPRIS calls drive it, its
// properties and signals say what plays, playerctl reads the same, and a second copy ended
// by SIGTERM hands its songs to the first. Skipped, with the reason, without the bus tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUrl>

#include "CassetteWriter.h"
#include "Fakes.h"
#include "ProgramFixture.h"
#include "QtApp.h"
#include "SongWriters.h"
#include "model/CassetteCodec.h"
#include "platform/AppPaths.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela::fakes {
namespace {

// The object path that every call and signal below uses; the three names after it are the root
// interface, the player interface and the well-known bus name that the tests wait for.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kName = "org.mpris.MediaPlayer2.tovela";

// Counts the signals the program sends on the bus.
class SignalLog : public QObject {
  Q_OBJECT
 public:
  // Counted by a slot that ignores the message's content; a test zeroes it before a window it
  // wants to watch.
  int propertiesChanged = 0;
  // Positions carried by Seeked signals, in microseconds as MPRIS gives them, in the order they
  // arrive.
  std::vector<qlonglong> seeked;
 public slots:
  // The slot's signature must match the SLOT() string that the test passes to connect(), or the
  // connection fails.
  void onPropertiesChanged(const QDBusMessage&) { ++propertiesChanged; }
  void onSeeked(qlonglong at) { seeked.push_back(at); }
};

// Bus signals reach SignalLog only while events are processed; each call spends at most 10 ms
// doing so.
void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

struct MprisBus : ProgramFixture {
  std::unique_ptr<Child> bus;
  std::string address;
  std::optional<QDBusConnection> conn;
  std::vector<std::string> songs;
  std::string cassetteFile;

  // The skip comes before ProgramFixture::SetUp, so a missing tool ends the test before anything
  // of the fixture is set up.
  void SetUp() override {
    TestApp();
    const std::string runSession = OnPath("dbus-run-session");
    if (runSession.empty())
      GTEST_SKIP() << "dbus-run-session is not installed (Debian package dbus-bin)";
    ProgramFixture::SetUp();
    // The bus lives while its `cat` waits for input that never comes.
    bus = std::make_unique<Child>(
        std::vector<std::string>{runSession, "--", "/bin/sh", "-c",
                                 "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"},
        EnvironmentWith({{"DBUS_SESSION_BUS_ADDRESS", ""}}), Sink::Captured());
    bus->endsWithInput = true;
    // The shell's first printed line is the address that dbus-run-session gave its child; the
    // outer address was emptied for that child.
    ASSERT_TRUE(bus->readLine(address, 10s)) << "no private bus: " << bus->output();
    ASSERT_FALSE(address.empty());
    // The connection is named so that TearDown can disconnect it by that name; conn stays empty if
    // SetUp stops earlier, and TearDown then does nothing.
    conn = QDBusConnection::connectToBus(QString::fromStdString(address), "mpris-test");
    ASSERT_TRUE(conn->isConnected()) << conn->lastError().message().toStdString();

    std::vector<Song> list;
    const char* names[] = {"一曲目.wav", "two.wav", "三.wav"};
    const char* titles[] = {"Song One", "Song Two", "Song Three"};
    for (int i = 0; i < 3; ++i) {
      // Song files of 20000 ms each, which the Metadata check later sees as about 20,000,000 µs;
      // the names are partly non-ASCII, so file URLs are compared in encoded form.
      songs.push_back(dir.write(std::string("m/") + names[i], WavSilence(20000)));
      list.push_back({songs.back(), titles[i]});
    }
    // The cassette's name without its extension is what the program shows as xesam:album, here
    // テープ.
    cassetteFile = dir.file("テープ.cas");
    fs::writeTextLines(cassetteFile, EncodeCassette(list, 0, 0));
  }
  void TearDown() override {
    if (conn) QDBusConnection::disconnectFromBus("mpris-test");
  }

  // Every copy started here gets the private bus address, so it registers only on that bus.
  std::unique_ptr<Child> start(const std::vector<std::string>& names) {
    return startTovela(names, {{"DBUS_SESSION_BUS_ADDRESS", address}});
  }
  // If the query itself fails, value() gives false, so the waits around it just keep polling.
  bool registered(const QString& name) {
    return conn->interface()->isServiceRegistered(name).value();
  }
  // The name another copy took beside the first: kName + ".instance" + its process id.
  QString instanceName(pid_t pid) { return QString(kName) + ".instance" + QString::number(pid); }

  // Blocks for up to 10 s. A failure comes back as an error message rather than an exception, and
  // most callers ignore it.
  QDBusMessage call(const QString& service, const char* interface, const char* method,
                    const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, kPath, interface, method);
    m.setArguments(args);
    return conn->call(m, QDBus::Block, 10000);
  }
  // The reply's single argument is a QDBusVariant around the value. A failed Get gives an empty
  // QVariant, so status() reads as an empty string.
  QVariant get(const QString& service, const char* interface, const char* property) {
    QDBusMessage r = call(service, "org.freedesktop.DBus.Properties", "Get", {interface, property});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
    return r.arguments().at(0).value<QDBusVariant>().variant();
  }
  QString status(const QString& service = kName) {
    return get(service, kPlayer, "PlaybackStatus").toString();
  }
  QVariantMap metadata(const QString& service = kName) {
    const QVariant v = get(service, kPlayer, "Metadata");
    // Metadata is an a{sv} map that arrives as a QDBusArgument inside the variant, so it has to be
    // demarshalled with qdbus_cast.
    return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
  }
  // Microseconds, for example 12 s reads as 12,000,000.
  qlonglong position() { return get(kName, kPlayer, "Position").toLongLong(); }
  bool waitStatus(const QString& want, const QString& service = kName) {
    return WaitUntil([&] { return status(service) == want; }, 10s);
  }
  // xesam:trackNumber counts from 1, so waitTrack(2) waits for the second song, Song Two.
  bool waitTrack(int number) {
    return WaitUntil([&] { return metadata()["xesam:trackNumber"].toInt() == number; }, 10s);
  }
  // Runs playerctl on the private bus; its output without the line end, and its exit code.
  std::string playerctl(const std::vector<std::string>& args, int expectedExit = 0) {
    // With "-p tovela", playerctl talks only to the player whose bus name ends in tovela, that is
    // kName.
    std::vector<std::string> argv{OnPath("playerctl"), "-p", "tovela"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv, EnvironmentWith({{"DBUS_SESSION_BUS_ADDRESS", address}}), Sink::Captured());
    // EXPECT rather than ASSERT: a wrong exit code is reported and the output is still returned.
    // args[0] means every caller passes at least one argument.
    EXPECT_EQ(c.wait(10s), expectedExit) << args[0] << ": " << c.output();
    std::string out = c.output();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
};

TEST_F(MprisBus, CallsDriveThePlayAndPropertiesShowTheSongInPlay) {
  auto run = start({cassetteFile});
  // Startup gets a longer wait than the 10 s that later property waits use.
  ASSERT_TRUE(WaitUntil([&] { return registered(kName); }, 15s)) << "no MPRIS name on the bus";
  EXPECT_EQ(get(kName, kRoot, "Identity").toString(), "TOVELA");
  EXPECT_EQ(get(kName, kRoot, "DesktopEntry").toString(), "tovela");
  EXPECT_TRUE(get(kName, kPlayer, "CanControl").toBool());

  // An opened cassette plays at once.
  ASSERT_TRUE(waitStatus("Playing"));
  QVariantMap m = metadata();
  // The track id uses the zero-based row, so the first song is Track/0 while its trackNumber is 1.
  EXPECT_EQ(m["mpris:trackid"].value<QDBusObjectPath>().path(), "/io/github/tovela/Track/0");
  EXPECT_EQ(m["xesam:title"].toString(), "Song One");
  EXPECT_EQ(m["xesam:album"].toString(), "テープ");
  EXPECT_EQ(m["xesam:url"].toString(),
            QUrl::fromLocalFile(QString::fromStdString(songs[0])).toString(QUrl::FullyEncoded));

  SignalLog log;
  // An empty service string matches these signals from any sender on the connection.
  ASSERT_TRUE(conn->connect(QString(), kPath, "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", &log, SLOT(onPropertiesChanged(QDBusMessage))));
  ASSERT_TRUE(conn->connect(QString(), kPath, kPlayer, "Seeked", &log, SLOT(onSeeked(qlonglong))));

  call(kName, kPlayer, "PlayPause");
  ASSERT_TRUE(waitStatus("Paused"));
  call(kName, kPlayer, "PlayPause");
  ASSERT_TRUE(waitStatus("Playing"));

  call(kName, kPlayer, "Next");
  ASSERT_TRUE(waitTrack(2));
  m = metadata();
  EXPECT_EQ(m["xesam:title"].toString(), "Song Two");
  // mpris:length appears only once the program knows the length. 20000 ms of audio gives
  // 20,000,000 µs, and 0.1 s of slack is allowed.
  ASSERT_TRUE(WaitUntil([&] { return metadata().contains("mpris:length"); }, 10s));
  EXPECT_NEAR(metadata()["mpris:length"].toLongLong(), 20'000'000, 100'000);

  // Plain play sends nothing: no signal at the tick's rate.
  for (int i = 0; i < 50; ++i) pump();
  // Zeroed only after the pumping above, so signals from Next and the length update fall outside
  // the quiet window.
  log.propertiesChanged = 0;
  const auto quiet = SteadyClock::now() + 1500ms;
  while (SteadyClock::now() < quiet) pump();
  EXPECT_EQ(log.propertiesChanged, 0);

  // Seek is relative to where the song is. Song Two has been playing for a few seconds, so a jump
  // of 8 s lands between 8 and 12 s.
  call(kName, kPlayer, "Seek", {qlonglong(8'000'000)});
  // pump is passed so that the Seeked slot can run while the wait polls.
  ASSERT_TRUE(WaitUntil([&] { return !log.seeked.empty(); }, 10s, pump));
  EXPECT_GE(log.seeked[0], 8'000'000);
  EXPECT_LT(log.seeked[0], 12'000'000);
  EXPECT_GE(position(), 8'000'000);
  EXPECT_EQ(status(), "Playing");

  // Wrap-around: back from the first song to the last.
  call(kName, kPlayer, "Previous");
  // From Song Two, one Previous reaches the first song, and the next one wraps to the third.
  ASSERT_TRUE(waitTrack(1));
  call(kName, kPlayer, "Previous");
  ASSERT_TRUE(waitTrack(3));
  EXPECT_EQ(status(), "Playing");

  call(kName, kPlayer, "Stop");
  ASSERT_TRUE(waitStatus("Stopped"));

  // The normal exit: this cassette is unchanged, so nothing is asked.
  call(kName, kRoot, "Quit");
  // Quit ends the process with exit code 0, and the settings file then still names the opened
  // cassette.
  ASSERT_EQ(run->wait(15s), 0);
  EXPECT_EQ(ini().readString("CASSET", "OpenFile", ""), cassetteFile);
}

TEST_F(MprisBus, PlayerctlReadsAndDrivesTheSame) {
  if (OnPath("playerctl").empty())
    GTEST_SKIP() << "playerctl is not installed (Debian package playerctl)";
  auto run = start({cassetteFile});
  ASSERT_TRUE(WaitUntil([&] { return registered(kName); }, 15s));
  ASSERT_TRUE(waitStatus("Playing"));
  EXPECT_EQ(playerctl({"status"}), "Playing");
  EXPECT_EQ(playerctl({"metadata", "title"}), "Song One");

  playerctl({"next"});
  ASSERT_TRUE(waitTrack(2));
  EXPECT_EQ(playerctl({"metadata", "title"}), metadata()["xesam:title"].toString().toStdString());
  EXPECT_EQ(playerctl({"metadata", "xesam:url"}), metadata()["xesam:url"].toString().toStdString());
  EXPECT_EQ(playerctl({"metadata", "xesam:trackNumber"}), "2");

  // Seeking is allowed only once CanSeek is reported, so the wait comes before the pause and the
  // position change.
  ASSERT_TRUE(WaitUntil([&] { return get(kName, kPlayer, "CanSeek").toBool(); }, 10s));
  playerctl({"pause"});
  ASSERT_TRUE(waitStatus("Paused"));
  EXPECT_TRUE(get(kName, kPlayer, "CanSeek").toBool());
  ASSERT_TRUE(waitStatus("Paused"));
  EXPECT_EQ(playerctl({"status"}), "Paused");
  // playerctl takes seconds, so 12 becomes a Position of 12,000,000 µs.
  playerctl({"position", "12"});
  ASSERT_TRUE(WaitUntil([&] { return position() >= 12'000'000; }, 10s));
  EXPECT_EQ(status(), "Paused");

  // The play methods: continuous play comes back to the first song, so it loops the playlist.
  EXPECT_EQ(playerctl({"loop"}), "Playlist");
  // Each value reads back as it was set, and the last one restores Playlist, the value read at the
  // start.
  for (const char* loop : {"Track", "None", "Playlist"}) {
    playerctl({"loop", loop});
    EXPECT_EQ(playerctl({"loop"}), loop);
  }

  // Ending by SIGTERM also exits with code 0.
  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(15s), 0);
}

TEST_F(MprisBus, NoPlaylistLoopWhenTheCassettesEndChangesTheCassette) {
  if (OnPath("playerctl").empty())
    GTEST_SKIP() << "playerctl is not installed (Debian package playerctl)";
  // Notify=2 is written before the program starts, so it reads the setting at startup. With it,
  // LoopStatus reads None, and Playlist is refused in both states below.
  IniFile::update(paths().iniFile, [](IniFile& i) { i.writeInt("SETUP", "Notify", 2); });
  auto run = start({cassetteFile});
  ASSERT_TRUE(WaitUntil([&] { return registered(kName); }, 15s));
  ASSERT_TRUE(waitStatus("Playing"));
  EXPECT_EQ(playerctl({"loop"}), "None");
  // Refused with an error, not a success that changes nothing.
  playerctl({"loop", "Playlist"}, 1);
  EXPECT_EQ(playerctl({"loop"}), "None");
  playerctl({"loop", "Track"});
  EXPECT_EQ(playerctl({"loop"}), "Track");
  playerctl({"loop", "Playlist"}, 1);
  EXPECT_EQ(playerctl({"loop"}), "Track");
  // The same refusal over the raw Properties interface carries the program's own error name.
  const QDBusMessage r =
      call(kName, "org.freedesktop.DBus.Properties", "Set",
           {kPlayer, "LoopStatus", QVariant::fromValue(QDBusVariant("Playlist"))});
  EXPECT_EQ(r.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(r.errorName(), "org.mpris.MediaPlayer2.tovela.Error.NoSuchPlayMethod");

  run->signal(SIGTERM);
  EXPECT_EQ(run->wait(15s), 0);
}

TEST_F(MprisBus, ASecondCopyEndedBySigtermHandsItsSongsToTheFirst) {
  // The first copy's restore record, from an earlier run.
  const std::string unsaved = dir.write("m/unsaved.wav", WavSilence(2000));
  fs::writeTextLines(paths().handoffFile, EncodeCassette({{unsaved, "Unsaved"}}, 0, 0));
  // Settings as an earlier run of the first copy left them: a restore record that points at the
  // hand-off file with a change marked.
  IniFile::update(paths().iniFile, [&](IniFile& i) {
    i.writeBool("CASSET", "Return", true);
    i.writeString("CASSET", "FileName", paths().handoffFile);
    i.writeInt("CASSET", "Change", 1);
  });
  // A snapshot of the hand-off file, so the test can check that the second copy leaves it exactly
  // as it was.
  const auto firstCopysSongs = fs::readTextLines(paths().handoffFile);

  auto first = start({cassetteFile});
  ASSERT_TRUE(WaitUntil([&] { return registered(kName); }, 15s));
  // Started without songs while kName is taken, this copy registers under its own pid-suffixed
  // name.
  auto second = start({});
  const QString secondName = instanceName(second->pid());
  ASSERT_TRUE(WaitUntil([&] { return registered(secondName); }, 15s));

  // The second copy gets a song of its own from the desktop.
  const std::string added = dir.write("m/added.wav", WavSilence(2000));
  // With no title line, the added song's title is its file name.
  call(secondName, kPlayer, "OpenUri",
       {QUrl::fromLocalFile(QString::fromStdString(added)).toString()});
  ASSERT_TRUE(WaitUntil(
      [&] { return metadata(secondName)["xesam:title"].toString() == "added.wav"; }, 10s));

  second->signal(SIGTERM);
  ASSERT_EQ(second->wait(15s), 0);
  EXPECT_EQ(fs::readTextLines(paths().handoffFile), firstCopysSongs);
  EXPECT_EQ(ini().readString("CASSET", "FileName", ""), paths().handoffFile);
  EXPECT_EQ(ini().readInt("CASSET", "Change", 0), 1);

  // The first copy takes the song from its tick: it is the fourth song now.
  ASSERT_TRUE(WaitUntil([&] { return !ini().readBool("SHELL", "ShellEx", false); }, 10s));
  // Previous from the first song wraps to the last one, which is the handed-over song after the
  // three on the cassette.
  call(kName, kPlayer, "Previous");
  ASSERT_TRUE(WaitUntil([&] { return metadata()["xesam:title"].toString() == "added.wav"; }, 10s));
  EXPECT_EQ(metadata()["xesam:trackNumber"].toInt(), 4);

  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(15s), 0);
}

// A data folder that cannot take the hand-off file: a later start hands its cassette over the
// bus instead, and without a bus it ends with a message, never as a second window.
TEST_F(MprisBus, ALaterStartHandsOverTheBusWhenTheDataFolderTakesNoFile) {
  const std::string other = dir.file("もう一本.cas");
  const std::string song = dir.write("m/other.wav", WavSilence(20000));
  // A second cassette with one song, whose title line tells it apart from the first cassette.
  fs::writeTextLines(other, EncodeCassette({{song, "The Other One"}}, 0, 0));

  auto first = start({cassetteFile});
  ASSERT_TRUE(WaitUntil([&] { return registered(kName); }, 15s));
  ASSERT_TRUE(waitStatus("Playing"));
  // The hand-off file refuses every write (even root's).
  ASSERT_TRUE(fs::writeTextLines(paths().handoffQueue, {}));
  ASSERT_EQ(::chmod(paths().handoffQueue.c_str(), 0444), 0);

  // The later copy ends with code 0 after handing its cassette over, and the first copy then plays
  // that cassette's song.
  auto later = start({other});
  EXPECT_EQ(later->wait(20s), 0);
  EXPECT_TRUE(
      WaitUntil([&] { return metadata()["xesam:title"].toString() == "The Other One"; }, 10s));

  // An address with no bus behind it: with neither a writable file nor a bus, the copy exits with
  // 1 and prints the message checked below.
  auto noBus = startTovela({other}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}},
                           Sink::Captured(), Sink::Captured());
  EXPECT_EQ(noBus->wait(20s), 1);
  EXPECT_NE(noBus->output().find("ファイルを渡せませんでした"), std::string::npos)
      << noBus->output();
  // Both failed hand-offs leave the first copy running.
  EXPECT_TRUE(first->running());

  ::chmod(paths().handoffQueue.c_str(), 0644);
  first->signal(SIGTERM);
  ASSERT_EQ(first->wait(15s), 0);
}

}  // namespace
}  // namespace tovela::fakes

#include "MprisBusTest.moc"
