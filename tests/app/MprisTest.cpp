// SPDX-License-Identifier: MIT
// The desktop's media controls (MPRIS) on the core with a fake player, without a bus: what
// they show, which commands their calls run, and what they announce.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDir>
#include <QUrl>

#include "PlaybackCore.h"
#include "Process.h"
#include "QtApp.h"
#include "SongWriters.h"
#include "Wait.h"
#include "app/CoverCache.h"
#include "app/Mpris.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

struct MprisTest : ::testing::Test, PlaybackCore<> {
  bool busy = false;
  bool restoreSeen = false, closeSeen = false;
  std::vector<QVariantMap> changes;
  std::vector<qlonglong> seeks;
  std::unique_ptr<Mpris> mpris;

  void SetUp() override {
    TestApp();
    // The window's way: the command, then the refresh, which feeds MPRIS.
    mpris = std::make_unique<Mpris>(
        jb,
        [this](const std::function<void()>& command) {
          command();
          render();
        },
        [this] { return busy; },
        Mpris::Announcer{[this](const QString& interface, const QVariantMap& changed) {
                           EXPECT_EQ(interface, Mpris::kPlayerInterface);
                           changes.push_back(changed);
                         },
                         [this](qlonglong at) { seeks.push_back(at); }});
  }
  void render() {
    jb.Refresh(true);
    for (const WindowRequest& r : jb.TakeRequests()) {
      restoreSeen = restoreSeen || r.kind == WindowRequest::Kind::Restore;
      closeSeen = closeSeen || r.kind == WindowRequest::Kind::Close;
    }
    mpris->Update();
  }
  // The window's 50 ms tick, with time going on.
  void run(int ms) {
    for (int t = 0; t < ms; t += 50) {
      player.advance(50);
      clock.ms += 50;
      jb.Tick();
      jb.Refresh(false);
      mpris->Update();
    }
  }
  QString status() const { return mpris->State().status; }
  int shownRow() const { return mpris->State().track.row; }
  qlonglong positionMs() const { return mpris->Position() / 1000; }
  QDBusObjectPath track(int row) const { return Mpris::TrackId(row); }
};

TEST_F(MprisTest, ShowsTheSongInPlayOrTheOneThatPlayWouldStart) {
  EXPECT_TRUE(mpris->Metadata().isEmpty());
  EXPECT_EQ(status(), "Stopped");
  EXPECT_FALSE(mpris->State().canPlay);
  EXPECT_FALSE(mpris->State().canGoNext);

  cassette().setFileName("/cas/box/テープ.cas");
  cassette().appendSong({"/music/曲 1.mid", "一曲目"});
  cassette().appendSong({"sub/two.wav", "Two -Artist"});
  cassette().appendSong({"*arc/pack.zip\\x/three.mid", "Three"});
  player.lengths["/music/曲 1.mid"] = 90000;

  // Nothing selected: play starts the first song.
  QVariantMap m = mpris->Metadata();
  EXPECT_EQ(m["mpris:trackid"].value<QDBusObjectPath>().path(), "/io/github/tovela/Track/0");
  EXPECT_EQ(m["xesam:title"].toString(), "一曲目");
  EXPECT_EQ(m["xesam:url"].toString(), "file:///music/%E6%9B%B2%201.mid");
  EXPECT_EQ(m["xesam:trackNumber"].toInt(), 1);
  EXPECT_EQ(m["xesam:album"].toString(), "テープ");
  EXPECT_FALSE(m.contains("mpris:length"));  // known once it plays

  // The selection; a relative path and an archive song are shown as the files behind them.
  jb.Select(1);
  m = mpris->Metadata();
  EXPECT_EQ(m["xesam:url"].toString(), "file:///cas/box/sub/two.wav");
  EXPECT_EQ(m["xesam:trackNumber"].toInt(), 2);
  jb.Select(2);
  EXPECT_EQ(mpris->Metadata()["xesam:url"].toString(), "file:///cas/box/arc/pack.zip");

  jb.Select(0);
  ASSERT_TRUE(mpris->PlayPause());
  EXPECT_EQ(status(), "Playing");
  m = mpris->Metadata();
  EXPECT_EQ(m["mpris:length"].toLongLong(), 90000000);
  EXPECT_EQ(m["mpris:trackid"].value<QDBusObjectPath>(), track(0));
  EXPECT_TRUE(mpris->State().canSeek);
  // While a song plays, a click elsewhere in the list does not change what is shown.
  jb.Select(2);
  EXPECT_EQ(shownRow(), 0);

  cassette().setFileName(std::string(kNewCassetteName));
  EXPECT_EQ(mpris->Metadata()["xesam:album"].toString(), "新規カセット");
}

TEST_F(MprisTest, CallsRunTheButtonsCommands) {
  songs(3);
  ASSERT_TRUE(mpris->Pause());  // nothing plays: nothing to pause
  ASSERT_TRUE(mpris->Stop());
  EXPECT_EQ(opens(), 0u);
  EXPECT_EQ(status(), "Stopped");

  ASSERT_TRUE(mpris->Play());
  EXPECT_EQ(status(), "Playing");
  EXPECT_EQ(jb.cassette().current(), 0);
  run(1000);
  // Play on a song in play does not restart it.
  ASSERT_TRUE(mpris->Play());
  EXPECT_EQ(opens(), 1u);
  EXPECT_EQ(positionMs(), 1000);

  ASSERT_TRUE(mpris->Pause());
  EXPECT_EQ(status(), "Paused");
  EXPECT_EQ(jb.ui().appTitle, "Stop Song 1");
  run(500);
  ASSERT_TRUE(mpris->Pause());
  EXPECT_EQ(status(), "Paused");
  ASSERT_TRUE(mpris->PlayPause());  // resumes where it was
  EXPECT_EQ(status(), "Playing");
  EXPECT_EQ(positionMs(), 1000);

  // Wrap-around at both ends, as the buttons do.
  ASSERT_TRUE(mpris->Previous());
  EXPECT_EQ(jb.cassette().current(), 2);
  ASSERT_TRUE(mpris->Next());
  EXPECT_EQ(jb.cassette().current(), 0);
  EXPECT_EQ(player.fileName(), path(0));

  // Stop is the stop button's full stop.
  ASSERT_TRUE(mpris->Stop());
  EXPECT_EQ(status(), "Stopped");
  EXPECT_EQ(jb.cassette().current(), -1);
  EXPECT_EQ(jb.ui().appTitle, "TOVELA");

  // Stopped, next only moves the selection.
  const std::size_t before = opens();
  ASSERT_TRUE(mpris->Next());
  EXPECT_EQ(opens(), before);
  EXPECT_EQ(status(), "Stopped");
  EXPECT_EQ(shownRow(), 1);

  ASSERT_TRUE(mpris->Raise());
  EXPECT_TRUE(restoreSeen);
  ASSERT_TRUE(mpris->Quit());
  EXPECT_TRUE(closeSeen);
}

TEST_F(MprisTest, NextOverAnUnplayableSongFollowsThePolicy) {
  songs(3);
  player.unplayable.insert(path(1));
  settings().deleteFileOnError = 1;  // skip it, keep it
  ASSERT_TRUE(mpris->Play());
  ASSERT_TRUE(mpris->Next());
  EXPECT_EQ(jb.cassette().current(), 2);
  EXPECT_EQ(status(), "Playing");
  EXPECT_EQ(jb.cassette().count(), 3);

  settings().deleteFileOnError = 2;  // ask: "Yes" removes it
  prompts.answers = {Answer::Yes};
  ASSERT_TRUE(mpris->Previous());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA 再生エラー");
  EXPECT_EQ(jb.cassette().count(), 2);
  EXPECT_EQ(status(), "Playing");
}

TEST_F(MprisTest, LoopStatusIsThePlayMethod) {
  songs(1);
  struct Row {
    int method, notify;
    const char* set;
    bool accepted;
    const char* reads;
    int methodAfter;
  };
  const Row rows[] = {
      {0, 0, "Track", true, "Track", 1},
      {1, 0, "Playlist", true, "Playlist", 0},
      {0, 1, "None", true, "None", 2},  // after a full shuffle the tape starts again too
      {2, 0, "Playlist", true, "Playlist", 0},
      {1, 0, "None", true, "None", 2},
      {2, 0, "None", true, "None", 2},
      {7, 0, "Track", true, "Track", 7},  // the display program's odd value repeats as well
      // The cassette's end changes the cassette: continuous play is no loop, and nothing
      // here loops the tape.
      {0, 2, "None", true, "None", 0},
      {1, 2, "Playlist", false, "Track", 1},
      {0, 2, "Playlist", false, "None", 0},
      {0, 0, "Shuffle", false, "Playlist", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.method) + " " + std::to_string(r.notify) + " " + r.set);
    ui().playMethod = r.method;
    settings().notify = r.notify;
    EXPECT_EQ(mpris->SetLoopStatus(r.set), r.accepted);
    EXPECT_EQ(jb.ui().playMethod, r.methodAfter);
    EXPECT_EQ(mpris->State().loop, r.reads);
  }
}

// Waits until the tags asked for are read and their result is back on this thread.
void waitForTags(Mpris& mpris) {
  ASSERT_TRUE(WaitUntil(
      [&] {
        QCoreApplication::processEvents();
        mpris.Metadata();  // asks for the shown song's tags
        return !mpris.TagsPending();
      },
      10s));
}

TEST_F(MprisTest, MetadataFromTheSongsTagsWithTheCoverInTheCache) {
  const std::string cache = dir.file("cache");
  struct CacheHome {
    explicit CacheHome(const std::string& at) { setenv("XDG_CACHE_HOME", at.c_str(), 1); }
    ~CacheHome() { unsetenv("XDG_CACHE_HOME"); }
  } cacheHome(cache);
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, 'j');
  const std::string tagged =
      dir.write("m/tagged.mp3", Id3v2({{"TIT2", "曲名"},
                                       {"TPE1", std::string("Band A\0Band B", 13)},
                                       {"TALB", "Live"},
                                       {"TRCK", "7/12"}},
                                      jpeg) +
                                    MpegBody());
  const std::string sameCover =
      dir.write("m/same.mp3", Id3v2({{"TIT2", "Other"}}, jpeg) + MpegBody());
  const std::string notAPicture =
      dir.write("m/junk.mp3", Id3v2({{"TIT2", "Junk"}}, "<html>") + MpegBody());
  const std::string plain = dir.write("m/plain.wav", WavSilence(100));
  cassette().setFileName(dir.file("テープ.cas"));
  cassette().appendSong({tagged, "the title line"});
  cassette().appendSong({plain, "Plain -Someone"});
  cassette().appendSong({sameCover, "same"});
  cassette().appendSong({notAPicture, "junk"});
  mpris->Update();
  changes.clear();

  // The window's thread does not wait: the title line first, the tags once read.
  EXPECT_EQ(mpris->Metadata()["xesam:title"].toString(), "the title line");
  waitForTags(*mpris);
  QVariantMap m = mpris->Metadata();
  EXPECT_EQ(m["xesam:title"].toString(), "曲名");
  EXPECT_EQ(m["xesam:artist"].toStringList(), (QStringList{"Band A", "Band B"}));
  EXPECT_EQ(m["xesam:album"].toString(), "Live");
  EXPECT_EQ(m["xesam:trackNumber"].toInt(), 7);
  const QUrl art(m["mpris:artUrl"].toString());
  ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
  const std::string cover = art.toLocalFile().toStdString();
  EXPECT_EQ(cover.rfind(cache + "/tovela/covers/", 0), 0u) << cover;
  EXPECT_EQ(fs::readFile(cover), jpeg);
  // The read is announced.
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back()["Metadata"].toMap()["xesam:title"].toString(), "曲名");

  // No tags: the title line, the cassette's name, the place on the cassette; no artist, no art.
  jb.Select(1);
  waitForTags(*mpris);
  m = mpris->Metadata();
  EXPECT_EQ(m["xesam:title"].toString(), "Plain -Someone");
  EXPECT_EQ(m["xesam:album"].toString(), "テープ");
  EXPECT_EQ(m["xesam:trackNumber"].toInt(), 2);
  EXPECT_FALSE(m.contains("xesam:artist"));
  EXPECT_FALSE(m.contains("mpris:artUrl"));

  // One picture in two songs is one file; bytes that are no picture give no art.
  jb.Select(2);
  waitForTags(*mpris);
  EXPECT_EQ(mpris->Metadata()["mpris:artUrl"].toUrl(), art);
  jb.Select(3);
  waitForTags(*mpris);
  EXPECT_EQ(mpris->Metadata()["xesam:title"].toString(), "Junk");
  EXPECT_FALSE(mpris->Metadata().contains("mpris:artUrl"));
  EXPECT_EQ(QDir(QString::fromStdString(cache + "/tovela/covers")).entryList(QDir::Files).size(),
            1);

  // A cover pruned from the cache is written again when its song is shown.
  ASSERT_TRUE(fs::removeFile(cover));
  jb.Select(0);
  waitForTags(*mpris);
  EXPECT_EQ(mpris->Metadata()["mpris:artUrl"].toUrl(), art);
  EXPECT_EQ(fs::readFile(cover), jpeg);

  // A song in an archive: its title line until it plays, then the tags of the unpacked file.
  if (OnPath("zip").empty()) GTEST_SKIP() << "zip is not installed (Debian package zip)";
  ASSERT_EQ(
      std::system(
          ("cd '" + dir.file("m") + "' && timeout 30 zip -q -X ../songs.zip tagged.mp3").c_str()),
      0);
  cassette().appendSong({"*" + dir.file("songs.zip") + "\\tagged.mp3", "packed"});
  jb.Select(4);
  waitForTags(*mpris);
  EXPECT_EQ(mpris->Metadata()["xesam:title"].toString(), "packed");
  ASSERT_TRUE(mpris->Play());
  ASSERT_EQ(jb.cassette().current(), 4);
  waitForTags(*mpris);
  m = mpris->Metadata();
  EXPECT_EQ(m["xesam:title"].toString(), "曲名");
  EXPECT_EQ(m["mpris:artUrl"].toUrl(), art);
  EXPECT_EQ(m["xesam:url"].toUrl(),
            QUrl::fromLocalFile(QString::fromStdString(dir.file("songs.zip"))));
}

TEST(CoverCache, KeepsTheNewestCoversAndOnlyRemovesItsOwn) {
  TempDir dir;
  const std::string folder = dir.file("covers");
  const std::string foreign = dir.write("covers/notes.txt", "mine");
  std::string last;
  for (int i = 0; i < 5; ++i)
    last = StoreCover(folder, "\x89PNG\r\n\x1A\n" + std::to_string(i), ".png", 3);
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(fs::readFile(last), "\x89PNG\r\n\x1A\n4");
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files).size(), 4);  // 3 + notes
  // No cache folder to be had: no cover, no failure.
  EXPECT_EQ(StoreCover("", "\x89PNG\r\n\x1A\n", ".png"), "");
}

TEST_F(MprisTest, SeekMovesWithinTheSongAndPastItsEndPlaysTheNext) {
  songs(3);
  ASSERT_TRUE(mpris->Play());
  run(2000);
  seeks.clear();
  ASSERT_TRUE(mpris->Seek(60'000'000));
  EXPECT_EQ(positionMs(), 62000);
  EXPECT_EQ(status(), "Playing");
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0], 62'000'000);
  ASSERT_TRUE(mpris->Seek(-100'000'000));
  EXPECT_EQ(positionMs(), 0);

  // Meant for another song, or beyond this one: ignored.
  const std::size_t before = opens();
  ASSERT_TRUE(mpris->SetPosition(track(1), 5'000'000));
  ASSERT_TRUE(mpris->SetPosition(track(0), 181'000'000));
  ASSERT_TRUE(mpris->SetPosition(track(0), -1));
  EXPECT_EQ(opens(), before);
  ASSERT_TRUE(mpris->SetPosition(track(0), 30'000'000));
  EXPECT_EQ(positionMs(), 30000);

  // A paused song stays paused at its new place and resumes there.
  ASSERT_TRUE(mpris->Pause());
  ASSERT_TRUE(mpris->SetPosition(track(0), 90'000'000));
  EXPECT_EQ(status(), "Paused");
  EXPECT_TRUE(jb.play().paused);
  EXPECT_EQ(player.mode(), PlayerMode::Stopped);
  EXPECT_EQ(positionMs(), 90000);
  ASSERT_TRUE(mpris->PlayPause());
  EXPECT_EQ(positionMs(), 90000);
  EXPECT_EQ(player.mode(), PlayerMode::Playing);

  // Past the end: the next song, as Next.
  ASSERT_TRUE(mpris->Seek(100'000'000));
  EXPECT_EQ(jb.cassette().current(), 1);
  EXPECT_EQ(positionMs(), 0);

  // The song's file went away: the seek meets it as an unplayable song.
  settings().deleteFileOnError = 1;
  player.unplayable.insert(path(1));
  ASSERT_TRUE(mpris->SetPosition(track(1), 10'000'000));
  EXPECT_EQ(jb.cassette().current(), 2);
  EXPECT_EQ(status(), "Playing");
}

TEST_F(MprisTest, CdTracksCannotBeSought) {
  cassette().appendSong({"/cd/Track02.cda", "Track 2"});
  ASSERT_TRUE(mpris->Play());
  EXPECT_EQ(status(), "Playing");
  EXPECT_FALSE(mpris->State().canSeek);
  const std::size_t before = opens();
  ASSERT_TRUE(mpris->Seek(5'000'000));
  EXPECT_EQ(opens(), before);
}

TEST_F(MprisTest, AnnouncesOnlyWhatChanged) {
  songs(2);
  player.lengths[path(0)] = 3000;
  player.lengths[path(1)] = 3000;
  mpris->Update();
  changes.clear();

  ASSERT_TRUE(mpris->PlayPause());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["PlaybackStatus"].toString(), "Playing");
  EXPECT_EQ(changes[0]["Metadata"].toMap()["mpris:length"].toLongLong(), 3000000);
  EXPECT_TRUE(changes[0].contains("CanSeek"));
  EXPECT_FALSE(changes[0].contains("CanPlay"));  // unchanged

  // Play going on is not announced: clients follow the position themselves.
  changes.clear();
  run(2500);
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(seeks.empty());

  // The next song: its metadata, and no seek.
  run(1000);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].keys(), QStringList{"Metadata"});
  EXPECT_EQ(changes[0]["Metadata"].toMap()["xesam:trackNumber"].toInt(), 2);
  EXPECT_TRUE(seeks.empty());

  // The same song again under repeat-one: a jump back to its start.
  changes.clear();
  ASSERT_TRUE(mpris->SetLoopStatus("Track"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].keys(), QStringList{"LoopStatus"});
  run(3500);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_LT(seeks[0], 1'000'000);

  // A seek on the window's bar is a jump too.
  seeks.clear();
  jb.BarKeyDown(BarKey::Shift);
  jb.MoveBar(90);
  jb.BarKeyUp(BarKey::Shift);
  render();
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_EQ(seeks[0], 2'700'000);

  changes.clear();
  ASSERT_TRUE(mpris->Stop());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]["PlaybackStatus"].toString(), "Stopped");
  EXPECT_EQ(changes[0]["CanSeek"].toBool(), false);
}

TEST_F(MprisTest, RefusesCommandsWhileAQuestionIsOpen) {
  songs(2);
  busy = true;
  EXPECT_FALSE(mpris->PlayPause());
  EXPECT_FALSE(mpris->Next());
  EXPECT_FALSE(mpris->Quit());
  EXPECT_FALSE(mpris->SetLoopStatus("Track"));
  EXPECT_EQ(opens(), 0u);
  EXPECT_EQ(jb.ui().playMethod, 0);
  // Raising the window brings the question into view.
  EXPECT_TRUE(mpris->Raise());
  EXPECT_TRUE(restoreSeen);

  busy = false;
  {
    // A command of the window is running (its question runs a nested event loop).
    Gate::Scope command(jb.gate, Entry::Command);
    EXPECT_FALSE(mpris->Play());
  }
  EXPECT_EQ(opens(), 0u);
  EXPECT_TRUE(mpris->Play());
  EXPECT_EQ(opens(), 1u);
}

TEST_F(MprisTest, OpenUriHandsALocalFileOverLikeTheFileManager) {
  songs(1);
  const std::string song = dir.file("新しい曲.wav");
  fs::writeTextLines(song, {"RIFF"});
  ASSERT_TRUE(mpris->OpenUri(QUrl::fromLocalFile(QString::fromStdString(song)).toString()));
  ASSERT_EQ(jb.cassette().count(), 2);
  EXPECT_EQ(jb.cassette().song(1).path, song);
  EXPECT_TRUE(jb.cassette().modified());

  for (const char* uri : {"http://example.invalid/a.mp3", "relative.mid", "file:///a%0Ab.mid", ""})
    EXPECT_FALSE(mpris->OpenUri(uri)) << uri;
  // A name longer than any file's (4 million folders) is refused before it is looked at.
  QString deep = "file://";
  for (int i = 0; i < 4'000'000; ++i) deep += "/a";
  EXPECT_FALSE(mpris->OpenUri(deep + "/x.mid"));
  EXPECT_EQ(jb.cassette().count(), 2);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST(MprisTypes, AreTheDesktopEntrysTypes) {
  auto lines = fs::readTextLines(std::string(TOVELA_SOURCE_DIR) + "/packaging/tovela.desktop");
  ASSERT_TRUE(lines);
  QStringList types;
  for (const auto& l : *lines)
    if (l.rfind("MimeType=", 0) == 0)
      types = QString::fromStdString(l.substr(9)).split(';', Qt::SkipEmptyParts);
  EXPECT_EQ(Mpris::MimeTypes(), types);
}

}  // namespace
}  // namespace tovela::fakes
