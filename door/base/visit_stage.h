// Where the visit is, and since when: what the sysop's "who" shows for a node.
#pragma once

#include <string_view>

namespace pegola {

// Starting runs from the door's start to the title screen; saving from the exit path to the end.
enum class VisitStage { starting, title, menu, game, instructions, scores, saving };

constexpr std::string_view stage_name(VisitStage stage)
{
    switch (stage) {
    case VisitStage::starting: return "starting";
    case VisitStage::title: return "title";
    case VisitStage::menu: return "menu";
    case VisitStage::game: return "game";
    case VisitStage::instructions: return "instructions";
    case VisitStage::scores: return "scores";
    case VisitStage::saving: return "saving";
    }
    return "starting";
}

} // namespace pegola
