// SPDX-License-Identifier: MIT
// The smallest Qt 6 + GStreamer jukebox one would write: a widget window with a list of four
// songs and a progress bar, playing one file through playbin into the desktop's sound
// output. The whole-program benchmark sets it beside the jukebox as the floor of the two
// libraries together (see README.md, "BareQtWindow").
//
//   bare_qt_player FILE
//
// It is written the plain way: the Qt application first, then GStreamer with its full
// registry, the window, then playbin to PLAYING. It ends at the song's end or on an error.
#include <gst/gst.h>

#include <QApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_qt_player FILE\n");
    return 2;
  }
  QApplication app(argc, argv);
  gst_init(&argc, &argv);
  // The Japanese list font the jukebox shows its songs in.
  QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
  QFont listFont("ＭＳ Ｐゴシック");
  listFont.setPixelSize(12);

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* list = new QListWidget(&window);
  list->setFont(listFont);
  const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).fileName();
  list->addItems({name, QString::fromUtf8("二曲目.wav"), QString::fromUtf8("三曲目.mp3"),
                  QString::fromUtf8("四曲目.mid")});
  list->setCurrentRow(0);
  auto* progress = new QProgressBar(&window);
  progress->setRange(0, 1000);
  progress->setTextVisible(false);
  layout->addWidget(list, 1);
  layout->addWidget(progress);
  window.setGeometry(267, 145, 257, 385);
  window.show();

  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (!playbin) {
    std::fprintf(stderr, "no playbin\n");
    return 1;
  }
  const QByteArray uri =
      QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath())
          .toEncoded();
  g_object_set(playbin, "uri", uri.constData(), nullptr);
  gst_element_set_state(playbin, GST_STATE_PLAYING);

  int rc = 0;
  GstBus* bus = gst_element_get_bus(playbin);
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    while (GstMessage* msg = gst_bus_pop(bus)) {
      if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) rc = 1;
      if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
        QCoreApplication::quit();
      gst_message_unref(msg);
    }
    gint64 pos = 0, len = 0;
    if (gst_element_query_position(playbin, GST_FORMAT_TIME, &pos) &&
        gst_element_query_duration(playbin, GST_FORMAT_TIME, &len) && len > 0)
      progress->setValue(static_cast<int>(pos * 1000 / len));
  });
  tick.start(200);
  const int loop = QApplication::exec();
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(playbin);
  return rc ? rc : loop;
}
