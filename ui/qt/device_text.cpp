#include "ui/qt/device_text.h"

#include <QByteArray>
#include <QStringDecoder>

namespace kv {

namespace {

// Strict: no overlong forms, no surrogates, nothing past U+10FFFF. Most code
// page 932 text fails here (its trail bytes are no UTF-8 continuation), while
// Latin and Japanese UTF-8 names pass.
bool IsValidUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  [[maybe_unused]] const QString decoded = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace

QString FromCodePageText(const char* text) {
  const QByteArray bytes(text ? text : "");
  if (IsValidUtf8(bytes)) {
    return QString::fromUtf8(bytes);
  }
  // "windows-31j" is code page 932 proper (Shift-JIS plus the NEC and IBM
  // rows); plain Shift_JIS is the fallback where the converter lacks it.
  for (const char* name : {"windows-31j", "Shift_JIS"}) {
    QStringDecoder decoder(name);
    if (decoder.isValid()) {
      return decoder.decode(bytes);  // bytes it cannot map show as U+FFFD
    }
  }
  return QString::fromUtf8(bytes);
}

}  // namespace kv
