#include <ui/list_icons.h>

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

// The pictures live in a static library: their resource needs asking for.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

namespace derur {

void EnsureIconResources() {
  static const bool done = (InitIconResources(), true);
  (void)done;
}

namespace {

const char* const kMarkFiles[] = {
    ":/icons/mark_header_only.svg", ":/icons/mark_unopened.svg", ":/icons/mark_opened.svg",
    ":/icons/mark_download.svg",    ":/icons/mark_delete.svg",   ":/icons/mark_sent.svg",
    ":/icons/mark_send.svg",
};

void Draw(QPainter& p, const char* file, const QRectF& where) {
  EnsureIconResources();
  QSvgRenderer renderer{QString::fromLatin1(file)};
  renderer.render(&p, where);
}

QPixmap Compose(const RowLook& look, qreal ratio) {
  QPixmap pm(QSize(32, 16) * ratio);
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (look.attachment) Draw(p, ":/icons/state_attachment.svg", QRectF(0, 0, 16, 16));
  const QRectF mark(16, 0, 16, 16);
  if (look.image == kStateSendFailed) {
    // Sending failed: the delete picture drawn over the sent one.
    Draw(p, kMarkFiles[kStateSent], mark);
    Draw(p, kMarkFiles[kMarkDelete], mark);
  } else if (look.image >= 0 && look.image < static_cast<int>(std::size(kMarkFiles))) {
    Draw(p, kMarkFiles[look.image], mark);
  }
  if (look.newOverlay) Draw(p, ":/icons/overlay_new.svg", mark);
  return pm;
}

}  // namespace

QPixmap RowPicture(const RowLook& look, qreal ratio) {
  static QHash<quint64, QPixmap> cache;
  const quint64 key = (static_cast<quint64>(look.image & 0xff) << 8) | (look.newOverlay ? 1 : 0) |
                      (look.attachment ? 2 : 0) | (static_cast<quint64>(ratio * 100) << 16);
  auto found = cache.constFind(key);
  if (found != cache.constEnd()) return *found;
  QPixmap pm = Compose(look, ratio);
  cache.insert(key, pm);
  return pm;
}

QIcon TrayIcon(TrayPicture picture) {
  const char* file = picture == TrayPicture::Session   ? ":/icons/tray_busy.svg"
                     : picture == TrayPicture::NewMail ? ":/icons/tray_new_mail.svg"
                                                       : ":/icons/tray_normal.svg";
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Draw(p, file, QRectF(0, 0, size, size));
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace derur
