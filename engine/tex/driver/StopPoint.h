#pragma once

#include "core/text/String.h"

#include <cstdint>

namespace zkt {

enum EStopPointKind : int32_t {
    stopPointKindLine = 0,
    stopPointKindPage = 1,
};

enum EStopPointAction : int32_t {
    stopPointActionStop = 0,
    stopPointActionSave = 1,
    stopPointActionSaveAndStop = 2,
};

// A point of a job at which its state is saved or the run stops: a 0-based
// line of a source file (of whose path only the last component counts) or the
// 0-based index of a shipped page.
struct StopPoint {
    uint64_t position = 0;
    zkc::String path;
    int32_t kind = stopPointKindLine;
    int32_t action = stopPointActionStop;

    StopPoint() = default;
    StopPoint(uint64_t position, const zkc::String &path, int32_t kind, int32_t action)
        : position(position), path(path), kind(kind), action(action)
    {}

    // By position, then kind, then (for two line points) path, then action;
    // page points that differ only in their path are equal.
    bool operator<(const StopPoint &other) const
    {
        if (position != other.position)
            return position < other.position;
        if (kind != other.kind)
            return kind < other.kind;
        if (kind == stopPointKindLine && path != other.path)
            return path < other.path;
        return action < other.action;
    }
    bool operator==(const StopPoint &other) const { return !(*this < other) && !(other < *this); }
    bool operator!=(const StopPoint &other) const { return !(*this == other); }
};

} // namespace zkt
