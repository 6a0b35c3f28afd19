// The visit moving from one stage to the next, as the screens are shown.
#pragma once

#include "door/base/door.h"
#include "door/base/visit_stage.h"

namespace pegola {

// The visit is now at stage; the time is taken only when the stage changes.
inline void enter_stage(Door& door, VisitStage stage)
{
    if (door.stage == stage) return;
    door.stage = stage;
    door.stage_since = door.clock.local_now();
}

// A screen shown from another (the instructions from the game, the scores from the menu or the exit path):
// its stage while it shows, the one before it once it returns.
class StageWhileShown {
public:
    StageWhileShown(Door& door, VisitStage stage) : door_(door), before_(door.stage) { enter_stage(door, stage); }
    ~StageWhileShown() { enter_stage(door_, before_); }
    StageWhileShown(const StageWhileShown&) = delete;
    StageWhileShown& operator=(const StageWhileShown&) = delete;

private:
    Door& door_;
    VisitStage before_;
};

} // namespace pegola
