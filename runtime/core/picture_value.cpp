// FORMAT of typed values (kept apart so that users of pictures alone do not
// link the value classes).
#include "core/picture.h"
#include "core/value.h"

namespace pw {

std::string Format(const ValueRef& value, const Picture& picture) {
  if (picture.IsEmpty()) return value.GetText();
  switch (picture.kind) {
    case PictureKind::kDate:
      return FormatDate(value.GetLong(), picture);
    case PictureKind::kTime:
      return FormatTime(value.GetLong(), picture);
    case PictureKind::kNumber:
    case PictureKind::kScientific:
    case PictureKind::kPattern:
      return FormatNumber(value.GetDecimal(), picture);
    case PictureKind::kString:
    case PictureKind::kKeyIn:
      break;
  }
  return FormatText(value.GetText(), picture);
}

}  // namespace pw
