#include "lorvex/trace.h"

namespace lorvex {
namespace {

// Outermost first, so that a step is a push and its end a pop.
thread_local std::vector<std::string> steps;

}  // namespace

Step::Step(std::string_view what, std::string_view arg) {
  std::string text(what);
  if (!arg.empty()) text.append(" ").append(arg);
  steps.push_back(std::move(text));
}

Step::~Step() { steps.pop_back(); }

std::vector<std::string> CurrentSteps() { return {steps.rbegin(), steps.rend()}; }

const std::vector<std::string>& StepsInProgress() { return steps; }

}  // namespace lorvex
