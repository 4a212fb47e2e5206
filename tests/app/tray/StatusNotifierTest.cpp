// SPDX-License-Identifier: MIT
// The jukebox's icon as a StatusNotifierItem, the tray of today's panels: a private session bus
// (dbus-run-session) with a StatusNotifierWatcher of the test's own, the program on an Xvfb
// display without any XEmbed notification area. The icon registers with the watcher; the
// panel's view of its menu (com.canonical.dbusmenu, read and clicked with gdbus) holds PmTray's
// captions and runs its items; the item's activation brings the window back.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <memory>
#include <regex>

#include "CassetteWriter.h"
#include "Display.h"
#include "Fakes.h"
#include "Process.h"
#include "QtApp.h"
#include "SongWriters.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The panel's side: items register here, and the watcher says a host is present.
class Watcher : public QDBusVirtualObject {
 public:
  QStringList items;

  QString introspect(const QString&) const override {
    return R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface>)";
  }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.interface() == kWatcher && m.member() == "RegisterStatusNotifierItem") {
      // A service name, or an object path on the caller's connection.
      const QString id = m.arguments().value(0).toString();
      items << (id.startsWith('/') ? m.service() + id : id);
      return bus.send(m.createReply());
    }
    if (m.interface() == kWatcher && m.member() == "RegisterStatusNotifierHost")
      return bus.send(m.createReply());
    if (m.interface() == "org.freedesktop.DBus.Properties") {
      const QVariantMap all{{"RegisteredStatusNotifierItems", items},
                            {"IsStatusNotifierHostRegistered", true},
                            {"ProtocolVersion", 0}};
      if (m.member() == "GetAll") return bus.send(m.createReply(all));
      if (m.member() == "Get") {
        const QString name = m.arguments().value(1).toString();
        return bus.send(m.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
      }
    }
    return false;
  }
};

class StatusNotifierTray : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<VirtualDisplay> xvfb;
  std::unique_ptr<Child> bus;
  std::string address;
  std::optional<QDBusConnection> conn;
  Watcher watcher;

  void SetUp() override {
    TestApp();
    for (const char* tool : {"Xvfb", "xdotool", "dbus-run-session", "gdbus"})
      if (OnPath(tool).empty())
        GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    ASSERT_TRUE(fs::exists(binDir() + "/tovela"));
    xvfb = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(xvfb->name().empty()) << "Xvfb did not start";
    // The bus lives while its `cat` waits for input that never comes.
    bus = std::make_unique<Child>(
        std::vector<std::string>{OnPath("dbus-run-session"), "--", "/bin/sh", "-c",
                                 "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"},
        EnvironmentWith({{"DBUS_SESSION_BUS_ADDRESS", ""}}), Sink::Captured());
    bus->endsWithInput = true;
    ASSERT_TRUE(bus->readLine(address, 10s)) << "no private bus: " << bus->output();
    conn = QDBusConnection::connectToBus(QString::fromStdString(address), "sni-test");
    ASSERT_TRUE(conn->isConnected()) << conn->lastError().message().toStdString();
    ASSERT_TRUE(conn->registerVirtualObject("/StatusNotifierWatcher", &watcher));
    ASSERT_TRUE(conn->registerService(kWatcher));
  }
  void TearDown() override {
    if (conn) {
      conn->unregisterObject("/StatusNotifierWatcher");
      QDBusConnection::disconnectFromBus("sni-test");
    }
  }

  std::string trace() const { return dir.file("trace.txt"); }
  std::string traceText() const { return fs::readFile(trace()).value_or(""); }
  bool traced(const std::string& text) const { return traceText().find(text) != std::string::npos; }
  std::vector<unsigned long> mainWindows() {
    return VisibleWindows(xvfb->name(), "--name '^TOVELA - '");
  }
  // A call through gdbus, as a panel makes it; its output.
  std::string gdbus(const std::string& service, const std::string& path, const std::string& method,
                    const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{OnPath("gdbus"), "call", "--session", "--dest", service,
                                  "--object-path", path,   "--method",  method};
    argv.push_back("--");  // "-1" is an argument, not an option
    argv.insert(argv.end(), args.begin(), args.end());
    Child c(argv, EnvironmentWith({{"DBUS_SESSION_BUS_ADDRESS", address}}), Sink::Captured());
    EXPECT_EQ(c.wait(10s), 0) << method << ": " << c.output();
    return c.output();
  }
};

TEST_F(StatusNotifierTray, RegistersShowsItsMenuRunsItsItemsAndActivationRestores) {
  const std::string a = dir.write("m/一曲目.wav", WavSilence(40000));
  const std::string b = dir.write("m/two.wav", WavSilence(40000));
  const std::string cas = dir.file("テープ.cas");
  WriteCassette(cas, CassetteLines({a, b}, {"一曲目の歌", "二曲目"}));
  fs::makeDirs(dir.file("config/tovela"));
  Child app({binDir() + "/tovela", cas},
            EnvironmentWith({{"DISPLAY", xvfb->name()},
                             {"QT_QPA_PLATFORM", "xcb"},
                             {"DBUS_SESSION_BUS_ADDRESS", address},
                             {"XDG_CONFIG_HOME", dir.file("config")},
                             {"TOVELA_TRACE", "1"}}),
            Sink::Discarded(), Sink::ToFile(trace()));
  ASSERT_TRUE(app.started());

  // The cassette plays: the window goes to the tray, which is the panel's item here.
  ASSERT_TRUE(
      WaitWithEvents([&] { return !watcher.items.isEmpty() && traced("window in the tray"); }, 20s))
      << traceText();
  EXPECT_TRUE(traced("tray: StatusNotifierItem"));
  EXPECT_TRUE(mainWindows().empty());
  const QString item = watcher.items.front();
  const std::string service = item.section('/', 0, 0).toStdString();
  const std::string itemPath =
      item.contains('/') ? "/" + item.section('/', 1).toStdString() : "/StatusNotifierItem";
  EXPECT_NE(gdbus(service, itemPath, "org.freedesktop.DBus.Properties.Get",
                  {"org.kde.StatusNotifierItem", "ToolTip"})
                .find("一曲目の歌"),
            std::string::npos);

  // The menu as the panel reads it, with the captions of a song in play.
  std::string menuPath = gdbus(service, itemPath, "org.freedesktop.DBus.Properties.Get",
                               {"org.kde.StatusNotifierItem", "Menu"});
  std::smatch found;
  ASSERT_TRUE(std::regex_search(menuPath, found, std::regex("objectpath '([^']+)'"))) << menuPath;
  menuPath = found[1];
  gdbus(service, menuPath, "com.canonical.dbusmenu.AboutToShow", {"0"});
  const std::string layout =
      gdbus(service, menuPath, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
  for (const char* caption :
       {"ウィンドウ表示：テープ.cas", "前の曲へ：二曲目", "一時停止：一曲目の歌",
        "次の曲へ：二曲目", "セパレートシャッフル：ﾗｽﾄまでの1曲", "TOVELAの設定", "カセット交換",
        "TOVLA終了"})
    EXPECT_NE(layout.find(std::string("'label': <'") + caption + "'>"), std::string::npos)
        << caption << " in " << layout;

  // A click on 次の曲へ in the panel's menu: the next song plays and names the icon.
  ASSERT_TRUE(std::regex_search(layout, found,
                                std::regex("\\((\\d+), \\{[^}]*'label': <'次の曲へ：二曲目'>")))
      << layout;
  gdbus(service, menuPath, "com.canonical.dbusmenu.Event", {found[1], "clicked", "<0>", "0"});
  EXPECT_TRUE(WaitUntil([&] { return traced("tray tip: 二曲目"); }, 10s)) << traceText();

  // The item's activation (a click on it in the panel): the window is back.
  gdbus(service, itemPath, "org.kde.StatusNotifierItem.Activate", {"0", "0"});
  EXPECT_TRUE(WaitUntil([&] { return !mainWindows().empty(); }, 10s))
      << "the window did not come back\n"
      << traceText();

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(15s), 0);
}

}  // namespace
}  // namespace tovela::fakes
