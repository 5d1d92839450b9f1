/*
 * Builds ever shorter forms of a path and picks the first that fits a pixel width.
 */
#include "ui/path_shortening.h"

#include "platform/path_delimiter.h"

namespace kestrawin {

// "/a/b/c" gives "/a/b/c", "/.../b/c", "/.../c", ".../c" and "c". A path without a delimiter, or
// with nothing after its root, gives only itself.
QStringList ShorteningSteps(const QString& path) {
  QStringList steps{path};
  // The root is all up to the first delimiter: "/", or a drive's "D:\".
  const QChar delimiter = QLatin1Char(PathDelimiter());
  const qsizetype root_end = path.indexOf(delimiter) + 1;
  if (root_end == 0) return steps;
  const QString root = path.left(root_end);
  const QStringList folders = path.mid(root_end).split(delimiter, Qt::SkipEmptyParts);
  if (folders.isEmpty()) return steps;
  const QString& last = folders.back();
  const QString ellipsis = QStringLiteral("...") + delimiter;
  const qsizetype middle = folders.size() - 1;
  for (qsizetype dropped = 1; dropped <= middle; ++dropped) {
    steps.append(root + ellipsis + folders.mid(dropped).join(delimiter));
  }
  if (middle > 0) steps.append(ellipsis + last);
  if (steps.back() != last) steps.append(last);
  return steps;
}

QString ShortenedPath(const QString& path, const QFontMetrics& metrics, int width) {
  const QStringList steps = ShorteningSteps(path);
  for (const QString& step : steps) {
    if (metrics.horizontalAdvance(step) <= width) return step;
  }
  // When nothing fits, the shortest form is returned although it is wider than `width`; the list
  // always holds at least the path.
  return steps.back();
}

}  // namespace kestrawin
