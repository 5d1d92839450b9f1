// The small pictures of the folder list (open folder, current folder, closed folder) and of the
// drive selector's volume kinds, drawn at a given size.
#pragma once

#include <QIcon>

#include "platform/volumes.h"

namespace kestrawin {

enum class FolderPicture { kOpen, kCurrent, kClosed };

QIcon FolderIcon(FolderPicture picture, int size);
QIcon VolumeIcon(VolumeKind kind, int size);

}  // namespace kestrawin
