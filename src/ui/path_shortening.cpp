#include "ui/path_shortening.h"

namespace kestrawin {

QStringList ShorteningSteps(const QString& path) {
  QStringList steps{path};
  const QStringList folders = path.split(u'/', Qt::SkipEmptyParts);
  if (folders.isEmpty()) return steps;
  const QString& last = folders.back();
  const qsizetype middle = folders.size() - 1;
  for (qsizetype dropped = 1; dropped <= middle; ++dropped) {
    QStringList kept = folders.mid(dropped);
    steps.append(QStringLiteral("/.../") + kept.join(u'/'));
  }
  if (middle > 0) steps.append(QStringLiteral(".../") + last);
  if (steps.back() != last) steps.append(last);
  return steps;
}

QString ShortenedPath(const QString& path, const QFontMetrics& metrics, int width) {
  const QStringList steps = ShorteningSteps(path);
  for (const QString& step : steps) {
    if (metrics.horizontalAdvance(step) <= width) return step;
  }
  return steps.back();
}

}  // namespace kestrawin
