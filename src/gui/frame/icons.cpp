/*
 * Makes the program's icons: named SVG pictures from the resource file that is linked in, and
 * small badges drawn at run time. CommandIcon registers the resources on its first call, so no
 * caller needs to register them first.
 */
#include "gui/frame/icons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

// Resources of a static library are registered by name, outside any namespace.
static void initFrameResources() { Q_INIT_RESOURCE(icons); }

namespace gui {

QIcon CommandIcon(const QString& name) {
    // The comma expression runs the registration once, while this static is first initialised.
    // Later calls skip it.
    static const bool registered = (initFrameResources(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
}

QIcon BadgeIcon(const QString& text, const QColor& colour) {
    QIcon icon;
    // One pixmap for each of the three sizes, so QIcon can pick the closest size for a menu, a
    // button or a toolbar.
    for (int size : {16, 24, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(colour.darker(160));
        p.setBrush(colour);
        // The half-pixel inset keeps the one-pixel outline inside the pixmap and on pixel centres.
        // The corner radius is a fifth of the size, 3.2 px at size 16.
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), size / 5.0, size / 5.0);
        QFont f;
        f.setBold(true);
        // Short texts get the larger font. At size 16, "QC" is drawn 16*9/16 = 9 px high and "ABC"
        // 16*7/16 = 7 px. At size 24 the two heights are 13 px and 10 px.
        f.setPixelSize(text.size() <= 2 ? size * 9 / 16 : size * 7 / 16);
        p.setFont(f);
        // Black text goes on light colours (lightness above 150) and white on dark ones, so the
        // letters stand out.
        p.setPen(colour.lightness() > 150 ? Qt::black : Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace gui
