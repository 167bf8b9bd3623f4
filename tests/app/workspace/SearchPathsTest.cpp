// The record of a project's include folders: which folders answer each
// include kind, the widening of image folders, and merging without
// duplicates.
#include "app/filesystem/FileSystemItem.h"
#include "app/workspace/SearchPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qd::FileSystemItem;
using qd::SearchPaths;

std::shared_ptr<FileSystemItem> folder(const std::string &path, const std::string &fileSystem = "local")
{
    return std::make_shared<FileSystemItem>(zkc::String(path.c_str()), zkc::String(fileSystem.c_str()));
}

std::vector<std::string> descriptions(const std::vector<std::shared_ptr<FileSystemItem>> &items)
{
    std::vector<std::string> out;
    for (const auto &item : items) {
        out.push_back(item->description().stdString());
    }
    return out;
}

TEST(SearchPaths, TexFolderAnswersTheKindsOfSourcesAndImagesButNotBibliographies)
{
    auto paths = SearchPaths::make();
    paths->addPaths(folder("home/texmf"));
    for (long long kind : {0, 3, 4, 6, 7, 8, 9}) {
        EXPECT_EQ(descriptions(paths->pathsForKind(kind)), std::vector<std::string>{"[local]/home/texmf"})
            << "kind " << kind;
    }
    for (long long kind : {1, 2, 5, 10, -1}) {
        EXPECT_TRUE(paths->pathsForKind(kind).empty()) << "kind " << kind;
    }
}

TEST(SearchPaths, ImageFoldersAreWidenedBySubfoldersInOrder)
{
    auto paths = SearchPaths::make();
    paths->addPathForAllKinds(folder("p"));
    paths->addPathForKind(folder("q"), 8);
    paths->setSubfolderPaths({zkc::String("figures"), zkc::String("img/")});
    EXPECT_EQ(descriptions(paths->foldersForIncludeFileType(qd::EQDDocumentIncludeFileTypeImage)),
              (std::vector<std::string>{"[local]/p", "[local]/p/figures", "[local]/p/img/", "[local]/q",
                                        "[local]/q/figures", "[local]/q/img/"}));
    // Other kinds ignore the sub-folders.
    EXPECT_EQ(descriptions(paths->pathsForKind(0)), std::vector<std::string>{"[local]/p"});
}

TEST(SearchPaths, MergeLeavesOutDuplicatesButAddingKeepsThem)
{
    auto platform = SearchPaths::make();
    platform->addPathForAllKinds(folder("shared"));
    platform->addPathForKind(folder("bib"), 1);
    platform->setSubfolderPaths({zkc::String("figures")});

    auto other = SearchPaths::make();
    other->addPathForAllKinds(folder("shared", "cloud")); // same path, other file system
    other->addPathForKind(folder("bib", "cloud"), 1);
    other->addPathForKind(folder("bib"), 1);

    auto merged = SearchPaths::make();
    merged->merge(platform);
    merged->merge(platform);
    merged->merge(other);
    merged->merge(nullptr);
    // All-kinds folders compare by path, per-kind folders by description.
    EXPECT_EQ(descriptions(merged->allKindsPaths()), std::vector<std::string>{"[local]/shared"});
    EXPECT_EQ(descriptions(merged->pathsForKind(1)),
              (std::vector<std::string>{"[local]/shared", "[local]/bib", "[cloud]/bib"}));
    EXPECT_EQ(merged->subfolderPaths().size(), 1u);

    auto twice = SearchPaths::make();
    twice->addPathForKind(folder("x"), 3);
    twice->addPathForKind(folder("x"), 3);
    EXPECT_EQ(twice->pathsForKind(3).size(), 2u);
}

} // namespace
