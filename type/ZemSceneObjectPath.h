/**
 * The way down of a walk over a scene tree, for the walks of the scene object, the layers
 * and the renderer.
 *
 * Objects form trees by reference, so a group can hold itself or one of its ancestors, once
 * or several times. A walk that meets a group already on its own way down (from the root to
 * where it is) does not enter it again: it stops there and goes on with the next sibling. So
 * a tree that contains itself is walked once through each of its objects' places in time
 * linear in that number of places, however often the groups hold themselves (cutting at a
 * depth alone would still follow every one of the exponentially many ways round). An object
 * that sits under several parents without being its own ancestor is walked once under each.
 *
 * Only groups with children can be on a way down, so walks look up nothing else.
 *
 * Threads: each walk keeps its own; not shared.
 */
#pragma once

#include "type/ZemSceneObject.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zem::scene {

/// The way down of a depth-first walk: the groups entered and not yet left, in order.
class WayDown {
public:
    /// Whether `object` is on the way down already (entering it would go round).
    bool contains(ZemSceneObject object) const
    {
        return std::find(groups.begin(), groups.end(), object) != groups.end();
    }
    void enter(ZemSceneObject group) { groups.push_back(group); }
    void leave() { groups.pop_back(); }
    /// The way itself, from the root.
    const std::vector<ZemSceneObject> &objects() const { return groups; }

private:
    std::vector<ZemSceneObject> groups;
};

/// The ways down of a walk that keeps a work list (siblings before descendants): every group
/// entered, each with the place it was entered from. A place is an index; `top` stands for
/// the root's parent.
class WaysDown {
public:
    static constexpr int64_t top = -1;
    /// Enters `group` from `from`; answers the new place.
    int64_t enter(ZemSceneObject group, int64_t from)
    {
        places.push_back(Place{group, from});
        return static_cast<int64_t>(places.size()) - 1;
    }
    /// Whether `object` is on the way down to `at` (`at` included).
    bool contains(int64_t at, ZemSceneObject object) const
    {
        for (; at != top; at = places[static_cast<size_t>(at)].from)
            if (places[static_cast<size_t>(at)].group == object)
                return true;
        return false;
    }

private:
    struct Place {
        ZemSceneObject group;
        int64_t from;
    };
    std::vector<Place> places;
};

}  // namespace zem::scene
