#include "lorvex/trace.h"

namespace lorvex {
namespace {

// Outermost first, so that a step is a push and its end a pop.
thread_local std::vector<std::string> steps;
// The steps innermost first, made on demand; null after every change.
thread_local std::shared_ptr<const std::vector<std::string>> shared;

}  // namespace

Step::Step(std::string_view what, std::string_view arg) {
  std::string text(what);
  if (!arg.empty()) text.append(" ").append(arg);
  steps.push_back(std::move(text));
  shared.reset();
}

Step::~Step() {
  steps.pop_back();
  shared.reset();
}

std::vector<std::string> CurrentSteps() { return {steps.rbegin(), steps.rend()}; }

std::shared_ptr<const std::vector<std::string>> SharedSteps() {
  if (shared == nullptr) {
    shared = std::make_shared<const std::vector<std::string>>(steps.rbegin(), steps.rend());
  }
  return shared;
}

const std::vector<std::string>& StepsInProgress() { return steps; }

}  // namespace lorvex
