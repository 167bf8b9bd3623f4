// The effective project list: 50 projects of 400 files each, under 200
// pending mutations (folder and file creations, moves, renames and
// deletions), replayed from the service's projects as the project cache does
// after every change to its queue.

#include <benchmark/benchmark.h>

#include "cloud/MutationQueue.h"

namespace {

struct Workload {
    std::vector<std::shared_ptr<qdw::Project>> projects;
    qdw::MutationQueue queue;
};

Workload makeWorkload()
{
    Workload work;
    int64_t ids = 0;
    for (int p = 0; p < 50; ++p) {
        auto project = std::make_shared<qdw::Project>();
        project->pubId = zkc::String("project-" + std::to_string(p));
        project->rootFolder = std::make_shared<qdw::Folder>();
        project->rootFolder->pubId = zkc::String("root-" + std::to_string(p));
        project->rootFolder->id = ++ids;
        for (int f = 0; f < 20; ++f) {
            auto folder = std::make_shared<qdw::Folder>();
            folder->pubId = zkc::String("folder-" + std::to_string(p) + "-" + std::to_string(f));
            folder->name = zkc::String("chapter" + std::to_string(f));
            folder->id = ++ids;
            for (int n = 0; n < 20; ++n) {
                auto file = std::make_shared<qdw::File>();
                file->pubId = zkc::String("file-" + std::to_string(ids) + "-" + std::to_string(n));
                file->name = zkc::String("section" + std::to_string(n) + ".tex");
                file->id = ++ids;
                folder->files.push_back(file);
            }
            project->rootFolder->folders.push_back(folder);
        }
        work.projects.push_back(project);
    }
    // 200 changes spread over ten projects: a new folder with files in it,
    // renamed and moved, and changes to existing files.
    for (int m = 0; m < 200; m += 10) {
        auto project = work.projects[m / 10 % 10];
        auto effective = work.queue.applyToProjects({project});
        auto root = effective[0]->rootFolder;
        std::string name = "new" + std::to_string(m);
        auto folder = qdw::Mutation::folderCreateMutation(effective[0], root, zkc::String(name)).first;
        work.queue.add(folder);
        auto created = std::make_shared<qdw::Folder>();
        created->pubId = folder->objectPubId;
        for (int f = 0; f < 5; ++f) {
            work.queue.add(qdw::Mutation::fileCreateMutation(effective[0], created, qdw::EFileType::sync,
                                                             zkc::String(name + "/f" + std::to_string(f) + ".tex"), "")
                               .first);
        }
        auto target = root->folders[m % 20];
        work.queue.add(qdw::Mutation::folderMoveMutation(created, target, zkc::String(name + "moved")).first);
        auto file = root->folders[(m + 1) % 20]->files[m % 20];
        work.queue.add(qdw::Mutation::fileUpdateMutation(file, zkc::String("renamed.tex"), "").first);
        work.queue.add(
            qdw::Mutation::fileMoveMutation(root->folders[(m + 2) % 20]->files[1], target, zkc::String("moved.tex"))
                .first);
        work.queue.add(qdw::Mutation::fileDeleteMutation(root->folders[(m + 3) % 20]->files[2]).first);
    }
    return work;
}

void ReplayOfPendingMutations(benchmark::State &state)
{
    Workload work = makeWorkload();
    size_t files = 0;
    for (auto _ : state) {
        auto effective = work.queue.applyToProjects(work.projects);
        files = effective.size();
        benchmark::DoNotOptimize(effective);
    }
    state.counters["mutations"] = static_cast<double>(work.queue.mutations().size());
    state.counters["projects"] = static_cast<double>(files);
}
BENCHMARK(ReplayOfPendingMutations)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
