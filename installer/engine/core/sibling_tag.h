// The names of the setup's own folders beside an installation (staging,
// backup, parking) and the tag that marks each as the setup's own. The folders
// themselves (making, judging, clearing, removing them) are engine/ops's
// (siblings.h); the folder check needs these two pieces as well, to recognise
// the backup an update cut short leaves beside the installation.
//
// sibling is portable; is_tagged_sibling is the Windows build.
#pragma once

#include <string>
#include <string_view>

namespace kes {

// The path in the same parent folder named like `install_dir` followed by
// `suffix`: C:\Apps\Kestrune + ".~kesetup-new" -> C:\Apps\Kestrune.~kesetup-new.
std::string sibling(std::string_view install_dir, std::string_view suffix);

// True when `path` is a real folder (not a link) that holds the staging tag
// (STAGING_TAG) as a file: the setup tags each folder it makes beside an
// installation before anything goes in, so such a folder is its own whatever
// an interruption left in it.
bool is_tagged_sibling(const std::string& path);

}  // namespace kes
