// The pictures of the mail list and the tray, drawn from the SVG files of
// ui/icons. A row's picture is composed once per (mark, new, attachment).
#pragma once

#include <QIcon>
#include <QPixmap>

#include <platform/ui_services.h>
#include <windows/mail_list.h>

namespace derur {

// The attachment picture on the left, the mark on the right with the new
// overlay over it: 32 by 16 at the scale given.
QPixmap RowPicture(const RowLook& look, qreal devicePixelRatio);
QIcon TrayIcon(TrayPicture picture);
void EnsureIconResources();

}  // namespace derur
