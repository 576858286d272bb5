/*
 * Builds a QFont from a Font and converts dialog units to pixels: one horizontal unit is a quarter
 * of the font's average letter width, one vertical unit an eighth of its line height.
 */
#include "framework/platform/qt/dialog_units.h"

#include <QFontMetrics>
#include <cmath>

#include "platform/encoding.h"

namespace dbprobe::platform {

QFont MakeFont(const Font& font) {
    QFont made(QString::fromStdString(ToUtf8(font.face)));
    made.setStyleHint(QFont::SansSerif);
    if (font.points > 0) made.setPointSize(font.points);
    made.setBold(font.bold);
    return made;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Rounded to nearest: an advance of 338 px gives (338 + 26) / 52 = 7.
    averageWidth_ = (metrics.horizontalAdvance(kAlphabet) + 26) / 52;
    height_ = metrics.height();
}

int DialogUnits::X(int units) const {
    return static_cast<int>(std::lround(units * averageWidth_ / 4.0));
}

int DialogUnits::Y(int units) const { return static_cast<int>(std::lround(units * height_ / 8.0)); }

}  // namespace dbprobe::platform
