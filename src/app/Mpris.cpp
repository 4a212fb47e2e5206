// SPDX-License-Identifier: MIT
#include "app/Mpris.h"

#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaProperty>
#include <QUrl>
#include <algorithm>

#include "app/CoverCache.h"
#include "archive/ArchiveSource.h"
#include "cassette/CassetteCommands.h"
#include "core/Jukebox.h"
#include "model/Paths.h"
#include "model/SongPath.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "playback/Playback.h"
#include "titles/SongTags.h"

namespace tovela {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* kBusyError = "org.mpris.MediaPlayer2.tovela.Error.Busy";
constexpr const char* kBusyText = "TOVELA waits for an answer in its window";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
constexpr const char* kLoopError = "org.mpris.MediaPlayer2.tovela.Error.NoSuchPlayMethod";

// Covers larger than this are not shown (real ones are a few hundred KiB).
constexpr std::size_t kMaxCoverBytes = 8u << 20;
// Songs whose tags are kept; more than a run meets in practice.
constexpr std::size_t kMaxTaggedSongs = 1024;

// A position read back may differ from the time that passed by what the engine buffers;
// anything beyond this margin is a jump, not play going on.
constexpr std::int64_t kJumpMs = 1000;

bool isCdSong(const std::string& path) { return UpperExtension(path) == ".CDA"; }

// The file behind a song, as a URL: an archive song is shown as its archive.
std::string SongUrl(const std::string& songPath, const std::string& cassetteName) {
  std::string file = ResolveSongPath(songPath, cassetteName);
  if (!file.empty() && file[0] == '*') file = ArchiveFileOf(file);
  if (file.empty()) return {};
  return QUrl::fromLocalFile(q(file)).toEncoded().toStdString();
}

std::string CassetteName(const std::string& fileName) {
  std::string name = PathPart(fileName, PathPartKind::Name);
  if (UpperExtension(name) == ".CAS") name.resize(name.size() - 4);
  return name;
}

}  // namespace

// --- the two interfaces on the bus; each forwards to Mpris ---

class MprisRootAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  explicit MprisRootAdaptor(Mpris* m) : QDBusAbstractAdaptor(m), m_(m) {}
  bool canQuit() const { return true; }
  bool canRaise() const { return true; }
  bool hasTrackList() const { return false; }
  QString identity() const { return "TOVELA"; }
  QString desktopEntry() const { return "tovela"; }
  QStringList supportedUriSchemes() const { return {"file"}; }
  QStringList supportedMimeTypes() const { return Mpris::MimeTypes(); }

 public slots:
  void Raise() { m_->Raise(); }
  void Quit() { Refused(!m_->Quit()); }

 private:
  void Refused(bool refused) {
    if (refused) m_->ReplyError(kBusyError, kBusyText);
  }
  Mpris* m_;
};

class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(bool Shuffle READ shuffle)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ canControl)

 public:
  explicit MprisPlayerAdaptor(Mpris* m) : QDBusAbstractAdaptor(m), m_(m) {}
  QString playbackStatus() const { return m_->State().status; }
  QString loopStatus() const { return m_->State().loop; }
  // A write from the bus goes through MprisPropertiesAdaptor, which can refuse it.
  void setLoopStatus(const QString& loop) { m_->SetLoopStatus(loop); }
  // One speed only; a request for another is ignored.
  double rate() const { return 1.0; }
  void setRate(double) {}
  bool shuffle() const { return false; }
  QVariantMap metadata() const { return m_->Metadata(); }
  double volume() const { return 1.0; }
  qlonglong position() const { return m_->Position(); }
  bool canGoNext() const { return m_->State().canGoNext; }
  bool canGoPrevious() const { return m_->State().canGoPrevious; }
  bool canPlay() const { return m_->State().canPlay; }
  bool canPause() const { return m_->State().canPause; }
  bool canSeek() const { return m_->State().canSeek; }
  bool canControl() const { return true; }

 public slots:
  void Next() { Refused(!m_->Next()); }
  void Previous() { Refused(!m_->Previous()); }
  void Pause() { Refused(!m_->Pause()); }
  void PlayPause() { Refused(!m_->PlayPause()); }
  void Stop() { Refused(!m_->Stop()); }
  void Play() { Refused(!m_->Play()); }
  void Seek(qlonglong offset) { Refused(!m_->Seek(offset)); }
  void SetPosition(const QDBusObjectPath& track, qlonglong position) {
    Refused(!m_->SetPosition(track, position));
  }
  void OpenUri(const QString& uri) {
    if (!m_->OpenUri(uri))
      m_->ReplyError(QDBusError::errorString(QDBusError::InvalidArgs),
                     "TOVELA opens local files only, when no question is open: " + uri);
  }

 signals:
  void Seeked(qlonglong position);

 private:
  friend class Mpris;
  void Refused(bool refused) {
    if (refused) m_->ReplyError(kBusyError, kBusyText);
  }
  Mpris* m_;
};

// The properties of the two interfaces, read and written for the bus. QtDBus' own handling
// cannot answer a write with an error; a refused LoopStatus must not look like a success.
class MprisPropertiesAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.DBus.Properties")
  // QtDBus lists the standard interface in the introspection data itself.
  Q_CLASSINFO("D-Bus Introspection", " ")

 public:
  MprisPropertiesAdaptor(Mpris* m, std::vector<QObject*> interfaces)
      : QDBusAbstractAdaptor(m), m_(m), interfaces_(std::move(interfaces)) {}

 public slots:
  QDBusVariant Get(const QString& interface, const QString& name) {
    QObject* owner = nullptr;
    const QMetaProperty p = Find(interface, name, &owner);
    if (!owner) return {};
    return QDBusVariant(p.read(owner));
  }
  QVariantMap GetAll(const QString& interface) {
    QVariantMap all;
    for (QObject* o : interfaces_) {
      if (!interface.isEmpty() && interface != InterfaceOf(o)) continue;
      const QMetaObject* mo = o->metaObject();
      for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
        all.insert(mo->property(i).name(), mo->property(i).read(o));
    }
    return all;
  }
  void Set(const QString& interface, const QString& name, const QDBusVariant& value) {
    QObject* owner = nullptr;
    QMetaProperty p = Find(interface, name, &owner);
    if (!owner) return;
    if (!p.isWritable()) {
      m_->ReplyError(QDBusError::errorString(QDBusError::PropertyReadOnly),
                     "Property " + name + " is read-only");
      return;
    }
    QVariant v = value.variant();
    if (!v.convert(p.metaType())) {
      m_->ReplyError(QDBusError::errorString(QDBusError::InvalidArgs),
                     "Wrong type for property " + name);
      return;
    }
    if (name == "LoopStatus") {
      if (m_->SetLoopStatus(v.toString())) return;
      if (m_->Busy())
        m_->ReplyError(kBusyError, kBusyText);
      else
        m_->ReplyError(kLoopError, "TOVELA has no play method for the loop status " + v.toString());
      return;
    }
    p.write(owner, v);
  }

 private:
  static QString InterfaceOf(const QObject* o) {
    const QMetaObject* mo = o->metaObject();
    return mo->classInfo(mo->indexOfClassInfo("D-Bus Interface")).value();
  }
  // The property, and in *owner the adaptor that has it; an error reply when none has it.
  QMetaProperty Find(const QString& interface, const QString& name, QObject** owner) {
    for (QObject* o : interfaces_) {
      if (!interface.isEmpty() && interface != InterfaceOf(o)) continue;
      const int i = o->metaObject()->indexOfProperty(name.toUtf8().constData());
      if (i >= o->metaObject()->propertyOffset()) {
        *owner = o;
        return o->metaObject()->property(i);
      }
    }
    m_->ReplyError(QDBusError::errorString(QDBusError::UnknownProperty),
                   "No property " + name + " in " + interface);
    return {};
  }

  Mpris* m_;
  std::vector<QObject*> interfaces_;
};

// --- Mpris ---

Mpris::Mpris(Jukebox& jb, Runner run, BusyCheck busy, Announcer announce, QObject* parent)
    : QObject(parent),
      jb_(jb),
      run_(std::move(run)),
      busy_(std::move(busy)),
      announce_(std::move(announce)) {
  root_ = new MprisRootAdaptor(this);
  player_ = new MprisPlayerAdaptor(this);
  new MprisPropertiesAdaptor(this, {root_, player_});
  readers_.setMaxThreadCount(1);
}

Mpris::~Mpris() {
  // A read still running hands its result to this object.
  readers_.clear();
  readers_.waitForDone();
  if (bus_) {
    if (!service_.isEmpty()) bus_->unregisterService(service_);
    bus_->unregisterObject(kObjectPath);
  }
}

bool Mpris::Register(QDBusConnection bus) {
  if (!bus.isConnected()) return false;
  if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) return false;
  QString name = kServiceName;
  // Copies that run side by side each take a name of their own, as MPRIS asks.
  if (!bus.registerService(name)) {
    name += ".instance" + QString::number(::getpid());
    if (!bus.registerService(name)) {
      bus.unregisterObject(kObjectPath);
      log::warning(log::Category::Handoff,
                   "MPRIS: the session bus refused the name " + name.toStdString());
      return false;
    }
  }
  service_ = name;
  bus_ = bus;
  if (!announce_.propertiesChanged) {
    announce_.propertiesChanged = [this](const QString& interface, const QVariantMap& changed) {
      QDBusMessage signal = QDBusMessage::createSignal(
          kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
      signal << interface << changed << QStringList();
      bus_->send(signal);
    };
  }
  if (!announce_.seeked) announce_.seeked = [this](qlonglong at) { emit player_->Seeked(at); };
  announced_ = State();
  return true;
}

QDBusObjectPath Mpris::TrackId(int row) {
  if (row < 0) return QDBusObjectPath(kNoTrack);
  return QDBusObjectPath("/io/github/tovela/Track/" + QString::number(row));
}

QStringList Mpris::MimeTypes() {
  // The types of the desktop entry: cassettes and the songs the jukebox plays. Archives are
  // read when dropped or added, but the jukebox is not their opener.
  return {"application/x-tovela-cassette",
          "audio/midi",
          "audio/x-midi",
          "audio/x-recomposer",
          "audio/x-wav",
          "audio/wav",
          "audio/vnd.wave",
          "audio/mpeg",
          "audio/x-ms-wma",
          "video/x-msvideo",
          "video/vnd.avi",
          "video/mpeg",
          "video/quicktime",
          "application/vnd.ms-asf",
          "video/x-ms-asf"};
}

int Mpris::ShownRow() const {
  const Cassette& c = jb_.cassette();
  if (c.empty()) return -1;
  if (jb_.play().playing && c.valid(c.current())) return c.current();
  int row = jb_.ShownSelection();
  if (!c.valid(row)) row = c.pathSelection();
  return c.valid(row) ? row : 0;
}

const MprisTrack& Mpris::TrackTexts(int row) const {
  const Cassette& c = jb_.cassette();
  TextsKey key{row, c.revision(), c.fileName(), jb_.play().playing && row == c.current()};
  if (textsKey_ != key) {
    textsKey_ = key;
    texts_ = {};
    texts_.row = row;
    if (c.valid(row)) {
      const Song& song = c.song(row);
      texts_.title = song.title;
      texts_.url = SongUrl(song.path, c.fileName());
      texts_.album = CassetteName(c.fileName());
      texts_.trackNumber = row + 1;
      if (const Tags* t = SongTagsOf(row)) {
        if (!t->title.empty()) texts_.title = t->title;
        if (!t->album.empty()) texts_.album = t->album;
        if (t->track > 0) texts_.trackNumber = t->track;
        texts_.artists = t->artists;
        texts_.artUrl = t->artUrl;
      }
    }
  }
  return texts_;
}

const Mpris::Tags* Mpris::SongTagsOf(int row) const {
  const Cassette& c = jb_.cassette();
  const std::string file = ResolveSongPath(c.song(row).path, c.fileName());
  if (file.empty() || isCdSong(file)) return nullptr;
  std::string source = file;
  if (file[0] == '*') {
    // A song in an archive: the unpacked file while it plays, else only its title line.
    const std::string& unpacked = jb_.play().tempPlayFile;
    if (!jb_.play().playing || row != c.current() || unpacked.empty()) return nullptr;
    source = unpacked;
  }
  const std::string key = file + '\n' + source;
  if (auto it = tags_.find(key); it != tags_.end()) {
    // The cache folder keeps only the newest covers: one gone is written again.
    const Tags& t = it->second;
    if (t.artUrl.empty() || fs::isRegularFile(QUrl(q(t.artUrl)).toLocalFile().toStdString()))
      return &t;
    tags_.erase(it);
  }
  if (reading_.insert(key).second) {
    Mpris* self = const_cast<Mpris*>(this);
    readers_.start([self, key, source] {
      const SongTags read = ReadSongTags(source, kMaxCoverBytes);
      Tags t{read.title, read.album, read.artists, read.track, {}};
      if (!read.cover.empty()) {
        const std::string cover = StoreCover(CoverFolder(), read.cover, read.coverExtension);
        if (!cover.empty()) t.artUrl = QUrl::fromLocalFile(q(cover)).toEncoded().toStdString();
      }
      QMetaObject::invokeMethod(
          self, [self, key, t] { self->TagsRead(key, t); }, Qt::QueuedConnection);
    });
  }
  return nullptr;
}

void Mpris::TagsRead(const std::string& key, const Tags& tags) {
  reading_.erase(key);
  if (tags_.size() >= kMaxTaggedSongs) tags_.clear();
  tags_[key] = tags;
  textsKey_.reset();
  Update();
}

std::optional<std::int64_t> Mpris::PlayerPositionMs() const {
  if (!jb_.play().playing) return std::nullopt;
  std::int64_t ms = 0;
  if (!jb_.player.position(ms)) return std::nullopt;
  return std::max<std::int64_t>(ms, 0);
}

MprisState Mpris::State() const {
  MprisState st;
  const Cassette& c = jb_.cassette();
  const PlayState& p = jb_.play();
  st.status = !p.playing ? "Stopped" : p.paused ? "Paused" : "Playing";
  st.loop = LoopOf(jb_.ui().playMethod, jb_.settings().notify);
  const bool songs = !c.empty();
  st.canGoNext = st.canGoPrevious = st.canPlay = st.canPause = songs;
  const int row = ShownRow();
  if (row < 0) return st;
  st.track = TrackTexts(row);
  if (p.playing && row == c.current()) {
    std::int64_t ms = 0;
    if (jb_.player.length(ms) && ms > 0) st.track.lengthUs = ms * 1000;
    // A CD track always starts at its beginning: it cannot be moved within.
    st.canSeek = st.track.lengthUs > 0 && !isCdSong(c.song(row).path);
  }
  return st;
}

QVariantMap Mpris::MetadataOf(const MprisTrack& t) {
  QVariantMap m;
  if (t.row < 0) return m;
  m["mpris:trackid"] = QVariant::fromValue(TrackId(t.row));
  m["xesam:title"] = q(t.title);
  if (!t.artists.empty()) {
    QStringList artists;
    for (const std::string& a : t.artists) artists << q(a);
    m["xesam:artist"] = artists;
  }
  if (!t.url.empty()) m["xesam:url"] = q(t.url);
  if (t.lengthUs > 0) m["mpris:length"] = qlonglong(t.lengthUs);
  m["xesam:trackNumber"] = t.trackNumber;
  m["xesam:album"] = q(t.album);
  if (!t.artUrl.empty()) m["mpris:artUrl"] = q(t.artUrl);
  return m;
}

QVariantMap Mpris::Metadata() const { return MetadataOf(State().track); }

qlonglong Mpris::Position() const { return PlayerPositionMs().value_or(0) * 1000; }

void Mpris::Update() {
  const MprisState now = State();
  if (announced_ && announce_.propertiesChanged) {
    const MprisState& was = *announced_;
    QVariantMap changed;
    if (now.status != was.status) changed["PlaybackStatus"] = now.status;
    if (now.loop != was.loop) changed["LoopStatus"] = now.loop;
    if (now.canGoNext != was.canGoNext) changed["CanGoNext"] = now.canGoNext;
    if (now.canGoPrevious != was.canGoPrevious) changed["CanGoPrevious"] = now.canGoPrevious;
    if (now.canPlay != was.canPlay) changed["CanPlay"] = now.canPlay;
    if (now.canPause != was.canPause) changed["CanPause"] = now.canPause;
    if (now.canSeek != was.canSeek) changed["CanSeek"] = now.canSeek;
    if (now.track != was.track) changed["Metadata"] = MetadataOf(now.track);
    if (!changed.isEmpty()) announce_.propertiesChanged(kPlayerInterface, changed);
  }
  announced_ = now;

  // A jump of the song in play: clients extrapolate the position and need to be told.
  const std::optional<std::int64_t> pos = PlayerPositionMs();
  const std::int64_t at = jb_.clock.nowMs();
  if (pos && now.track.row == seenRow_ && seenPositionMs_ >= 0 && now.status != "Stopped") {
    const std::int64_t ran =
        now.status == "Playing" && seenStatus_ == "Playing" ? at - seenAtMs_ : 0;
    const bool jumped = *pos < seenPositionMs_ - kJumpMs || *pos > seenPositionMs_ + ran + kJumpMs;
    if ((jumped || seekAsked_) && announce_.seeked) announce_.seeked(*pos * 1000);
  } else if (pos && seekAsked_ && announce_.seeked) {
    announce_.seeked(*pos * 1000);
  }
  seekAsked_ = false;
  seenRow_ = now.track.row;
  seenStatus_ = now.status;
  seenPositionMs_ = pos.value_or(-1);
  seenAtMs_ = at;
}

void Mpris::ReplyError(const QString& name, const QString& text) {
  // QtDBus gives the call's context to the object that owns the adaptors.
  if (calledFromDBus()) sendErrorReply(name, text);
}

bool Mpris::Busy() const { return !jb_.MayRunCommand() || (busy_ && busy_()); }

bool Mpris::Command(const std::function<void()>& command) {
  if (Busy()) return false;
  run_(command);
  return true;
}

bool Mpris::Raise() {
  // Allowed while a question is open: it brings the question into view.
  run_([this] { jb_.Request(WindowRequest::Restore()); });
  return true;
}

bool Mpris::Quit() {
  return Command([this] { jb_.Exit(); });
}

bool Mpris::PlayPause() {
  return Command([this] { jb_.TogglePause(); });
}

bool Mpris::Play() {
  return Command([this] {
    // Play on a song that plays would restart it from the selected song: nothing to do.
    if (!jb_.play().playing || jb_.play().paused) jb_.PlayOrResume();
  });
}

bool Mpris::Pause() {
  return Command([this] {
    if (jb_.play().playing && !jb_.play().paused) jb_.PauseOrStop();
  });
}

bool Mpris::Stop() {
  return Command([this] {
    // The stop button pauses first; its second press stops.
    if (jb_.play().playing && !jb_.play().paused) jb_.PauseOrStop();
    if (jb_.play().playing) jb_.PauseOrStop();
  });
}

bool Mpris::Next() {
  return Command([this] { jb_.NextSong(); });
}

bool Mpris::Previous() {
  return Command([this] { jb_.PreviousSong(); });
}

bool Mpris::Seek(qlonglong offsetUs) {
  if (Busy()) return false;
  const MprisState st = State();
  if (!st.canSeek) return true;
  const std::int64_t target = PlayerPositionMs().value_or(0) + offsetUs / 1000;
  if (target >= st.track.lengthUs / 1000) return Next();  // past the end: as Next
  seekAsked_ = true;
  run_([this, target] { jb_.playback().SeekTo(std::max<std::int64_t>(target, 0)); });
  return true;
}

bool Mpris::SetPosition(const QDBusObjectPath& track, qlonglong positionUs) {
  if (Busy()) return false;
  const MprisState st = State();
  // Meant for another song, or outside this one: ignored.
  if (!st.canSeek || track != TrackId(st.track.row) || positionUs < 0 ||
      positionUs > st.track.lengthUs)
    return true;
  seekAsked_ = true;
  run_([this, positionUs] { jb_.playback().SeekTo(positionUs / 1000); });
  return true;
}

bool Mpris::OpenUri(const QString& uri) {
  // A name from outside has the cassette's bound (percent escapes take three characters).
  if (static_cast<std::size_t>(uri.size()) > 3 * kMaxNameBytes + 16) return false;
  const QUrl url(uri);
  if (!url.isValid() || !url.isLocalFile()) return false;
  const std::string file = url.toLocalFile().toStdString();
  // One name a line in the hand-off: a name with a line break names nothing here either.
  if (file.empty() || file.front() != '/' || file.size() > kMaxNameBytes ||
      file.find_first_of("\r\n") != std::string::npos)
    return false;
  return Command([this, file] { jb_.files().OpenShellFiles({file}); });
}

QString Mpris::LoopOf(int playMethod, int notify) {
  switch (playMethod) {
    case 0:  // continuous: after the last song the tape starts again, unless it is changed
      return notify == 2 ? "None" : "Playlist";
    case 2:  // stop after one song
      return "None";
    default:  // repeat one song (a value from the display program repeats as well)
      return "Track";
  }
}

bool Mpris::SetLoopStatus(const QString& loop) {
  if (Busy()) return false;
  if (loop == State().loop) return true;
  if (loop == "Track") return Command([this] { jb_.RepeatOneSong(); });
  if (loop == "None") return Command([this] { jb_.StopAfterOneSong(); });
  // Continuous play comes back to the first song only when the settings say so.
  if (loop == "Playlist" && jb_.settings().notify != 2)
    return Command([this] { jb_.PlayContinuously(); });
  return false;
}

}  // namespace tovela

#include "Mpris.moc"
