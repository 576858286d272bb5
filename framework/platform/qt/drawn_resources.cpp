/*
 * Supplies icons and pictures by resource name. Two known names, compared without regard to case,
 * are drawn in code: a database drum and a blue gradient wallpaper. Any other name is tried as an
 * image file on disk. ResourceIcon and ResourcePicture check the same two names, each returning
 * its own kind for either one, and a name that gives no readable image yields a null result.
 */
#include "framework/platform/qt/drawn_resources.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/encoding.h"

namespace dbprobe::platform {
namespace {

constexpr std::string_view kDatabaseIcon = "DatabaseImport.ico";
constexpr std::string_view kBlueWallpaper = "back_blue.jpg";

// Each byte is read as one Latin-1 character before the case-insensitive comparison.
bool SameName(std::string_view a, std::string_view b) {
    return QString::fromLatin1(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromLatin1(b.data(), static_cast<qsizetype>(b.size())),
                        Qt::CaseInsensitive) == 0;
}

// A database drum: a shaded cylinder with two rims, readable down to 16 px.
QPixmap DrawDatabase(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // All geometry scales with size: at 16 px the margin is 1, the sides sit at 2 and 14, and each
    // cap ellipse is 4 px tall.
    const qreal margin = size / 16.0;
    const qreal left = margin * 2, right = size - margin * 2, width = right - left;
    const qreal capHeight = size / 4.0;
    const qreal top = margin, bottom = size - margin;

    QLinearGradient body(left, 0, right, 0);
    body.setColorAt(0.0, QColor(0x2f, 0x5f, 0x9e));
    body.setColorAt(0.45, QColor(0x8c, 0xb8, 0xea));
    body.setColorAt(1.0, QColor(0x24, 0x4a, 0x7c));
    const QPen outline(QColor(0x1a, 0x33, 0x55), qMax(1.0, size / 32.0));
    painter.setPen(outline);

    QPainterPath drum;
    drum.moveTo(left, top + capHeight / 2);
    drum.lineTo(left, bottom - capHeight / 2);
    // The lower half of the bottom cap, from the left side round to the right; the later arc over
    // the top cap closes the outline.
    drum.arcTo(QRectF(left, bottom - capHeight, width, capHeight), 180, 180);
    drum.lineTo(right, top + capHeight / 2);
    drum.arcTo(QRectF(left, top, width, capHeight), 0, 180);
    painter.setBrush(body);
    painter.drawPath(drum);

    // The rims between the stacked platters.
    painter.setBrush(Qt::NoBrush);
    const qreal span = bottom - top - capHeight;
    for (int rim = 1; rim <= 2; ++rim) {
        // The two rims split the body between the caps into thirds.
        const qreal y = top + span * rim / 3.0;
        // Unlike arcTo, drawArc takes sixteenths of a degree; this is the lower half of each
        // ellipse.
        painter.drawArc(QRectF(left, y, width, capHeight), 180 * 16, 180 * 16);
    }

    painter.setBrush(QColor(0xc6, 0xdd, 0xf7));
    // Drawn last so the lighter top face lies over the body's upper outline.
    painter.drawEllipse(QRectF(left, top, width, capHeight));
    return pixmap;
}

QIcon DatabaseIcon() {
    QIcon icon;
    // One drawing per size lets the icon offer a crisp pixmap at each size instead of scaling a
    // single one.
    for (const int size : {16, 24, 32, 48, 64}) icon.addPixmap(DrawDatabase(size));
    return icon;
}

// Soft enough to keep black text legible anywhere on it.
QPixmap BlueWallpaper() {
    QPixmap pixmap(64, 512);
    QPainter painter(&pixmap);
    QLinearGradient gradient(0, 0, 0, pixmap.height());
    gradient.setColorAt(0.0, QColor(0xe6, 0xf0, 0xfb));
    gradient.setColorAt(1.0, QColor(0x9e, 0xbf, 0xe6));
    painter.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

// The name as a file, when it names a readable image.
QString ImageFile(std::string_view w1250Name) {
    if (w1250Name.empty()) return {};
    const QString path = QString::fromStdString(ToUtf8(w1250Name));
    // Requires both an existing regular file and a format Qt can decode; the empty string tells
    // both callers to return a null result.
    if (!QFileInfo(path).isFile() || !QImageReader(path).canRead()) return {};
    return path;
}

}  // namespace

QIcon ResourceIcon(std::string_view w1250Name) {
    if (SameName(w1250Name, kDatabaseIcon)) return DatabaseIcon();
    if (SameName(w1250Name, kBlueWallpaper)) return QIcon(BlueWallpaper());
    const QString path = ImageFile(w1250Name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap ResourcePicture(std::string_view w1250Name) {
    if (SameName(w1250Name, kBlueWallpaper)) return BlueWallpaper();
    if (SameName(w1250Name, kDatabaseIcon)) return DrawDatabase(64);
    const QString path = ImageFile(w1250Name);
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

}  // namespace dbprobe::platform
