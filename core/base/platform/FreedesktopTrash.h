#pragma once

#include <ctime>
#include <optional>
#include <string>

// The freedesktop.org Trash: a trash folder holds files/ with the trashed
// items and info/ with one "<name>.trashinfo" per item that records the
// original path (percent-encoded) and the deletion date.
namespace zkc::platform {

// The original path as the Path= key writes it: every byte outside the
// unreserved URI characters (letters, digits, "-", "_", ".", "~") and "/"
// becomes "%" and two upper-case hexadecimal digits.
std::string encodeTrashPath(const std::string &path);

// The name an item takes in the trash on the n-th attempt (n from 1): the
// name itself, then the number inserted before the first "." ("a.2.tar.gz",
// ".2.hidden") or appended ("name.2") when the name has no ".".
std::string trashNameCandidate(const std::string &name, int attempt);

// The text of an info file.
std::string trashInfoText(const std::string &encodedPath, std::time_t deletionTime);

// Moves one item into the given trash folder (files/ and info/ are made
// when missing, private to the user). pathInInfo is what Path= records: the
// absolute path for the home trash, the path relative to the top folder of
// the mount for a top-folder trash. False with errorText on failure; the
// item is then left where it was.
bool moveIntoTrashFolder(const std::string &path, const std::string &trashFolder, const std::string &pathInInfo,
                         std::string &trashedName, std::string &errorText);

// The trash folder of a mount's top folder for the user: "$topdir/.Trash/$uid"
// when "$topdir/.Trash" is a real folder (not a link) with the sticky bit,
// otherwise "$topdir/.Trash-$uid", made when missing. Empty when neither can
// be used safely (a link, or a folder owned by someone else).
std::string topFolderTrash(const std::string &topFolder, unsigned uid);

// Moves an item to the user's trash: the home trash ($XDG_DATA_HOME/Trash,
// by default ~/.local/share/Trash) when the item lies on the same file system,
// otherwise the trash of the top folder of the item's mount.
bool moveToTrash(const std::string &path, std::string &errorText);

} // namespace zkc::platform
