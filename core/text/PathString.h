#pragma once

#include "core/text/String.h"

#include <utility>
#include <vector>

// Operations on file paths held as plain strings. They work on the text
// alone: none of them looks at the file system or follows links. The
// separator is "/"; a component is a non-empty run of text between slashes;
// a path that begins with "/" is absolute. Each returns a new value and
// leaves its argument as it is (a result equal to the argument shares its
// storage).
namespace zkc {

class CharacterSet;

// The set that holds "/" alone, and the string "/".
const CharacterSet &pathSeparatorSet();
const String &slashString();

// The components, without empty ones: "/a//b/" gives a and b; "" and "/"
// give none.
std::vector<String> pathComponents(const String &path);

// The text after the last "/" (empty when the path ends with "/"), or the
// whole path when it holds no "/".
String lastPathComponent(const String &path);

// The text after the last "." of the last component; empty without a ".".
// A leading "." counts: the extension of ".latexmkrc" is "latexmkrc".
String pathExtension(const String &path);

// Joins with exactly one "/" (see String::appendPathComponent).
String stringByAppendingPathComponent(const String &path, const String &component);

// path + "." + extension, also for an empty extension.
String stringByAppendingPathExtension(const String &path, const String &extension);

// The text before the last "/"; empty when there is none or it is the first
// character. A trailing "/" is itself the last "/".
String stringByDeletingLastPathComponent(const String &path);

// The text before the last "." of the last component; unchanged when there
// is none or when that "." is the path's first character.
String stringByDeletingPathExtension(const String &path);

bool isAbsolutePath(const String &path);

// "~/rest" becomes the home folder joined with rest; anything else ("~"
// alone, "~user/...") is returned unchanged.
String stringByExpandingTildeInPath(const String &path);

// Without "." components and with "x/.." pairs removed; a leading "~" (alone
// or before "/") becomes the home folder. Leading ".." components stay, a
// trailing "/" survives, a relative path stays relative. Links are not
// resolved and nothing is made absolute against the current folder.
String stringByStandardizingPath(const String &path);

// `target` relative to `folder`, compared component by component as text:
// "../img/a.png" for the folder /p/sub and the target /p/img/a.png. With no
// common leading component the target is returned as it is; a target equal
// to the folder gives the empty string.
String relativePathTo(const String &folder, const String &target);

// A name that makes exactly one entry of the folder it is put in: not empty,
// not "." or "..", without "/" or NUL. Names that come from outside (a
// service, a file) become disk paths only through this test.
bool isPlainPathComponent(const String &name);

// The components of a relative path between its "/", when every one of them
// is plain (an empty path, "a//b", "/a", "a/../b" are not); false otherwise.
std::pair<std::vector<String>, bool> plainPathComponents(const String &path);

} // namespace zkc
