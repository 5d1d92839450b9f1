// What every system's folder does alike (the rest: posix/folder.cpp, windows/folder.cpp).
#include "platform/folder.h"

namespace kestrawin {

LinkEnd Folder::FollowLink(std::string_view name, std::string_view path) const {
  try {
    return FollowLinkOrRaise(name, path);
  } catch (const EInOutError& failure) {
    LinkEnd end;
    end.path.assign(path);
    end.failure = failure.ErrorCode();
    return end;
  }
}

}  // namespace kestrawin
