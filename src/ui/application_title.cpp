/*
 * Makes the title shown to the user out of the program file's path.
 */
#include "ui/application_title.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kestrawin {

QString ApplicationTitle(const QString& program_file) {
  QString name = QFileInfo(program_file).fileName();
  const qsizetype dot = name.indexOf(u'.');
  // A name without a dot is kept whole.
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

QString ProgramTitle() {
  return ApplicationTitle(QCoreApplication::applicationFilePath());
}

}  // namespace kestrawin
