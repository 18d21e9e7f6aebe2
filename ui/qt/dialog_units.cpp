/*
 * Converts dialog-template units to pixels from the font's base units, rounding each result to the
 * nearest pixel.
 */
#include "ui/qt/dialog_units.h"

#include <QFontMetrics>

namespace kv {

namespace {

// Computes value*numerator/denominator in 64 bits and rounds halves away from zero, e.g. 70/4
// gives 18 and -70/4 gives -18.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Uses the average width of the 52 letters, rounded: a total of 338 pixels gives (338+26)/52 =
  // 7.
  return DialogBaseUnits{(letters + 26) / 52, metrics.height()};
}

int DialogUnitsToPixelsX(const DialogBaseUnits& units, int du) { return MulDiv(du, units.x, 4); }

int DialogUnitsToPixelsY(const DialogBaseUnits& units, int du) { return MulDiv(du, units.y, 8); }

// Each of the four values is rounded on its own, so the right edge can differ by a pixel from
// converting x+width.
QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int width, int height) {
  return QRect(DialogUnitsToPixelsX(units, x), DialogUnitsToPixelsY(units, y),
               DialogUnitsToPixelsX(units, width), DialogUnitsToPixelsY(units, height));
}

}  // namespace kv
